// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/GraphicsCache.h"

#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

VEMPARISTO_LOG_CATEGORY(lcGraphicsCache, "com.vemparisto.platform", "Storage")

namespace GraphicsCache {

QString pipelineCacheFile()
{
    return Paths::cacheDir() + QStringLiteral("/pipelines.bin");
}

void keepInAppFolder()
{
    // Qt's shared program binary cache is read and written only while this is unset.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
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
    qputenv("QSG_RHI_PIPELINE_CACHE_SAVE", file);
}

} // namespace GraphicsCache
