// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

// The text of one Office XML part: the characters of its text-run elements, one line break at
// the end of each paragraph. Element names are compared as written ("w:t", "a:p"); namespaces
// are not resolved. Malformed XML gives the text read before the error.
namespace OfficeXmlText {

// Word: runs are "w:t" (or "*:t" with a "w" in the name), paragraphs "w:p" likewise.
QString wordText(const QByteArray &xml);
// PowerPoint/DrawingML: runs "a:t", paragraphs "a:p" (or the same with an "a" in the name).
QString drawingText(const QByteArray &xml);

} // namespace OfficeXmlText
