// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace Paths {

namespace {
QString rootFrom(const char *overrideVariable, QStandardPaths::StandardLocation location,
                 const char *xdgVariable, const char *homeFallback)
{
    const QString overridden = qEnvironmentVariable(overrideVariable);
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    QString base = qEnvironmentVariable(xdgVariable);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        base = QDir::homePath() + QLatin1String(homeFallback);
    return QDir::cleanPath(base + QStringLiteral("/Vemparisto"));
}

QString joined(const QString &root, const QString &relative)
{
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + relative);
    (void)makePrivatePath(QFileInfo(path).absolutePath()); // a failure shows in the write that follows
    return path;
}
} // namespace

QString dataDir()
{
    return rootFrom("VEMPARISTO_DATA_DIR", QStandardPaths::GenericDataLocation, "XDG_DATA_HOME",
                    "/.local/share");
}

QString configDir()
{
    return rootFrom("VEMPARISTO_CONFIG_DIR", QStandardPaths::GenericConfigLocation, "XDG_CONFIG_HOME",
                    "/.config");
}

QString cacheDir()
{
    // No override of its own: Qt writes its graphics caches below the standard location.
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(base + QStringLiteral("/Vemparisto"));
}

QString dataPath(const QString &relative)
{
    return joined(dataDir(), relative);
}

QString configPath(const QString &relative)
{
    // Not made here: a store that only reads would make the folder again after a deletion
    // removed it. The writes make it (AtomicFile).
    return QDir::cleanPath(configDir() + QLatin1Char('/') + relative);
}

StorageResult makePrivatePath(const QString &folder)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    // The missing folders, deepest first, up to the first one that exists.
    QStringList missing;
    QString probe = absolute;
    struct stat info{};
    while (::stat(QFile::encodeName(probe).constData(), &info) != 0) {
        if (errno != ENOENT)
            return std::unexpected(storageErrorFromErrno(errno));
        missing.prepend(probe);
        const QString parent = QFileInfo(probe).path();
        if (parent == probe)
            break;
        probe = parent;
    }
    if (missing.isEmpty() && !S_ISDIR(info.st_mode))
        return std::unexpected(StorageError::other);
    for (const QString &path : std::as_const(missing)) {
        // Another thread or process may make the same folder at the same moment.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(storageErrorFromErrno(errno));
    }
    return {};
}

std::optional<QString> safeFileName(const QString &outsideName)
{
    QString name = outsideName;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.remove(QChar(u'\0'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    return name;
}

} // namespace Paths
