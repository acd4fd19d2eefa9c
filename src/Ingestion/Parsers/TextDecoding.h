// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

// Bytes of a text file as students get them: UTF-8 from most tools, UTF-16 with a byte-order mark
// from Windows' "Unicode" saves, Windows-1252 from older Windows programs and web pages.
namespace TextDecoding {

// A byte-order mark decides (UTF-8, UTF-16LE, UTF-16BE; broken sequences become U+FFFD);
// without one, valid UTF-8 is UTF-8 and anything else is Windows-1252. Never fails.
QString decode(const QByteArray &data);

// Windows-1252: Latin-1 except 0x80–0x9F, which hold €, curly quotes, dashes and the like.
// The five bytes that code page leaves undefined map to the control character of the same value.
QString fromWindows1252(QByteArrayView bytes);
char16_t windows1252(uchar byte);

// "\r\n" and a lone "\r" become "\n".
QString normaliseLineBreaks(QString text);

} // namespace TextDecoding
