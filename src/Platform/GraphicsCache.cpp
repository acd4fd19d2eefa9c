// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/GraphicsCache.h"

#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <vector>

VEMPARISTO_LOG_CATEGORY(lcGraphicsCache, "com.vemparisto.platform", "Storage")

namespace GraphicsCache {

namespace {

// The room a shader cache needs: Mesa's index alone takes over a megabyte at once, and the shaders
// of one start a few more.
constexpr qint64 roomForShaders = 16 * 1024 * 1024;

QString homeOfThisUser()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return QFile::decodeName(found->pw_dir);
}

// The folder the graphics driver (Mesa) keeps its compiled shaders below, as Mesa finds it:
// MESA_SHADER_CACHE_DIR (or its older name MESA_GLSL_CACHE_DIR), else XDG_CACHE_HOME, else the
// ".cache" folder of the home folder the password database gives (not $HOME).
QString driverCacheFolder()
{
    for (const char *variable : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "XDG_CACHE_HOME"}) {
        if (!qEnvironmentVariableIsEmpty(variable))
            return qEnvironmentVariable(variable);
    }
    const QString home = homeOfThisUser();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.cache");
}

// Whether the disk that holds `folder` (or, while it does not exist, the nearest folder above it)
// has less room left than a shader cache needs.
bool lacksRoom(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    QString existing = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    while (!QFileInfo(existing).isDir() && existing != QDir::rootPath())
        existing = QFileInfo(existing).path();
    struct statvfs disk{};
    if (::statvfs(QFile::encodeName(existing).constData(), &disk) != 0)
        return false;
    return qint64(disk.f_bavail) * qint64(disk.f_frsize) < roomForShaders;
}

} // namespace

QString pipelineCacheFile()
{
    return Paths::cacheDir() + QStringLiteral("/pipelines.bin");
}

void keepInAppFolder()
{
    // Qt's shared program binary cache is read and written only while this is unset.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    const bool noRoom = lacksRoom(driverCacheFolder()) || lacksRoom(Paths::cacheDir());
    if (noRoom) {
        qCWarning(lcGraphicsCache).noquote() << "⚠️ [Storage] The disk has no room for compiled shaders: no shader"
                                                " cache this run";
        if (!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DISABLE"))
            qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    }
    if (!qEnvironmentVariableIsEmpty("QSG_RHI_PIPELINE_CACHE_SAVE") || !qEnvironmentVariableIsEmpty("QSG_RHI_PIPELINE_CACHE_LOAD"))
        return;
    // Qt writes the file when the window goes, but does not make its folder.
    if (const auto made = Paths::makePrivatePath(Paths::cacheDir()); !made) {
        qCWarning(lcGraphicsCache).noquote() << "⚠️ [Storage] No cache folder for the window's graphics:"
                                             << storageErrorMessage(made.error());
        return;
    }
    const QByteArray file = QFile::encodeName(pipelineCacheFile());
    // Read only when there is one: Qt warns about a missing file.
    if (QFileInfo(pipelineCacheFile()).isFile())
        qputenv("QSG_RHI_PIPELINE_CACHE_LOAD", file);
    if (!noRoom)
        qputenv("QSG_RHI_PIPELINE_CACHE_SAVE", file);
}

} // namespace GraphicsCache
