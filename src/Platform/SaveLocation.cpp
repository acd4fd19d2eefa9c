// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/SaveLocation.h"

#include "Platform/DefaultsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace SaveLocation {

namespace {

// The stored key of a kind's last folder.
QString lastFolderKey(const QString &kind)
{
    return QStringLiteral("fileDialog_lastFolder_") + kind;
}

} // namespace

QUrl startFolder(const QString &kind)
{
    if (const auto last = DefaultsStore::standard().string(lastFolderKey(kind)); last && QFileInfo(*last).isDir())
        return QUrl::fromLocalFile(*last);
    // Qt names a Documents folder even where the desktop has none; only one that is there counts.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return QUrl::fromLocalFile(documents);
    return QUrl::fromLocalFile(QDir::homePath());
}

void rememberFolder(const QString &kind, const QUrl &chosen)
{
    const auto path = localPath(chosen);
    if (!path)
        return;
    const QFileInfo folder(QFileInfo(*path).absolutePath());
    if (folder.isDir())
        (void)DefaultsStore::standard().setString(lastFolderKey(kind), folder.absoluteFilePath());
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
