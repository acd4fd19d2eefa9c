// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <expected>

// Files are written whole and atomically (a temporary file renamed over the old one), so quitting
// at any moment leaves either the old or the new content.
namespace AtomicFile {

enum class WriteError { CannotOpen, CannotWrite, CannotCommit };
QString message(WriteError error);

// Writes `contents` to `path`, creating parent folders. `permissions` applies to the new file
// (owner-only for settings and secrets).
std::expected<void, WriteError> write(const QString &path, const QByteArray &contents,
                                      QFileDevice::Permissions permissions =
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ReadOther);

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace AtomicFile
