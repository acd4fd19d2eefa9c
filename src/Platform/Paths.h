// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/StorageError.h"

#include <QString>
#include <optional>

// Where the application keeps its files.
//   data root:   $VEMPARISTO_DATA_DIR, else $XDG_DATA_HOME/Vemparisto (~/.local/share/Vemparisto).
//                Course caches, ingestion store, embeddings and histories live here.
//   config root: $VEMPARISTO_CONFIG_DIR, else $XDG_CONFIG_HOME/Vemparisto (~/.config/Vemparisto).
//                The settings file and the secrets fallback file live here.
//   cache:       $XDG_CACHE_HOME/Vemparisto (~/.cache/Vemparisto), where Qt keeps the window's
//                compiled graphics shaders (the application's name is "Vemparisto").
// The environment is read on every call, so tests can point a process at a temporary folder.
namespace Paths {

QString dataDir();
QString configDir();
QString cacheDir();

// dataDir() + "/" + relative, creating the parent folders of the result (not the result itself),
// owner-only.
QString dataPath(const QString &relative);
// configDir() + "/" + relative, making no folder: the config root's files make it as they are
// written, so nothing that only reads them leaves a config root behind.
QString configPath(const QString &relative);

// Creates `folder` and every missing folder above it owner-only (0700): everything under the data
// and config roots is the student's alone. Folders that exist keep their modes (the start-up tidy
// mends those).
StorageResult makePrivatePath(const QString &folder);

// A file or folder name made from an outside name (a Canvas file name, a course name):
// every "/" becomes "_"; "", "." and ".." are refused.
std::optional<QString> safeFileName(const QString &outsideName);

} // namespace Paths
