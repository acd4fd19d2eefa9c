// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

namespace PlainFile {

// The bytes of a plain file (or of one a link leads to), at most `limit` of them (all with a
// negative limit); the errno otherwise, EINVAL for what is no plain file. A FIFO or a device in
// a plain file's place is never waited on: its open does not block, and it is not read (its read
// could block for good, or never end).
std::expected<QByteArray, int> read(const QString &path, qint64 limit = -1);

} // namespace PlainFile
