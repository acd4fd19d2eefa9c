// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace AtomicFile {

QString message(WriteError error)
{
    switch (error) {
    case WriteError::CannotOpen: return QStringLiteral("The file could not be opened for writing.");
    case WriteError::CannotWrite: return QStringLiteral("The file could not be written.");
    case WriteError::CannotCommit: return QStringLiteral("The file could not be saved.");
    }
    return {};
}

std::expected<void, WriteError> write(const QString &path, const QByteArray &contents,
                                      QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(WriteError::CannotOpen);
    // Set before any byte is written so a secret never sits in a readable temporary file.
    file.setPermissions(permissions);
    if (file.write(contents) != contents.size())
        return std::unexpected(WriteError::CannotWrite);
    if (!file.commit())
        return std::unexpected(WriteError::CannotCommit);
    return {};
}

} // namespace AtomicFile
