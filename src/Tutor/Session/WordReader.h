// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>
#include <optional>

// The text of a Word document the tutor downloaded: its text runs in document order, read from
// "word/document.xml" inside the archive in memory (no unzip tool, no temporary folder).
namespace WordReader {

inline constexpr qsizetype textCap = 30000; // characters

// Runs joined by a blank, long white space folded to a blank line, cut to the cap; nothing when
// the archive has no document part or the document no text.
std::optional<QString> extractDocxText(const QByteArray &bytes, const QString &fileName);

// The same on a worker thread, so a large document never stalls the window.
QCoro::Task<std::optional<QString>> readDocx(QByteArray bytes, QString fileName);

} // namespace WordReader
