// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/SaveLocation.h"

#include <QDir>
#include <QFileInfo>

namespace SaveLocation {

QUrl startFolder(const QUrl &sourceFile)
{
    if (const auto source = localPath(sourceFile)) {
        const QFileInfo folder(QFileInfo(*source).absolutePath());
        if (folder.isDir())
            return QUrl::fromLocalFile(folder.absoluteFilePath());
    }
    return QUrl::fromLocalFile(QDir::homePath());
}

std::optional<QString> localPath(const QUrl &chosen)
{
    if (chosen.isLocalFile())
        return chosen.toLocalFile();
    if (chosen.scheme().isEmpty() && chosen.host().isEmpty() && QDir::isAbsolutePath(chosen.path()))
        return QDir::cleanPath(chosen.path());
    return std::nullopt;
}

} // namespace SaveLocation
