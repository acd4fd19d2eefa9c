// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Where the window keeps the graphics pipelines (compiled shaders) it built, between runs: in the
// app's own cache folder (Paths::cacheDir), which Delete Account removes.
//
// Left alone, Qt writes them to a cache shared by every Qt program, "qtshadercache-<abi>" beside
// the app's folder in ~/.cache, which no deletion of the app's data may touch. Qt Quick's own
// pipeline cache takes its place: it is read at the first window from one file and written back
// when the window goes.
//
// On a disk with no room the shader caches are off, the graphics driver's (Mesa's) too: Mesa maps
// its cache's index file into memory and fills it as it compiles, and a page the disk has no room
// for ends the process (SIGBUS) before the window shows.
namespace GraphicsCache {

// The pipeline cache file in the app's cache folder.
QString pipelineCacheFile();

// Before the application object is made: Qt Quick reads its graphics settings once, the graphics
// driver its own when it loads, and the browser engine's start has both read with the application
// object. A pipeline cache already chosen in the environment (QSG_RHI_PIPELINE_CACHE_SAVE,
// QSG_RHI_PIPELINE_CACHE_LOAD) is kept, and so is a choice of the driver's cache
// (MESA_SHADER_CACHE_DISABLE).
void keepInAppFolder();

} // namespace GraphicsCache
