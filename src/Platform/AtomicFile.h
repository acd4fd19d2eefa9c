// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/StorageError.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <expected>
#include <functional>

// Files are written whole and atomically: a temporary copy "name.XXXXXX" beside the file, flushed
// to disk, then renamed over the old one, so quitting at any moment leaves either the old or the
// new content. A failed write removes its temporary copy and leaves the old file as it was; a kill
// between the copy and the rename can leave the copy behind, which the start-up tidy clears.
namespace AtomicFile {

// Owner read and write (0600): the default, since everything the application writes is the
// student's alone.
constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Kept so older callers read as before; the causes are StorageError's.
using WriteError = StorageError;
QString message(StorageError error);

// Writes `contents` to `path`, creating missing parent folders owner-only. `permissions` applies
// to the new file from before its first byte. A `temporaryTag` (".partial") goes between the name
// and the six characters of the temporary copy, for folders whose readers must tell such copies
// from files whose own names end in a dot and six letters.
StorageResult write(const QString &path, const QByteArray &contents, QFileDevice::Permissions permissions = OwnerOnly,
                    const QByteArray &temporaryTag = {});

// Removes the file at `path` (a missing one is no failure); the injector below applies to it too.
StorageResult remove(const QString &path);

// Tests make writes fail as a full or read-only disk would: the injector sees each path about to
// be written and answers an errno value to fail it with, or 0 to let it through. An empty
// function removes the injector.
void setFailureInjectorForTesting(std::function<int(const QString &path)> injector);

} // namespace AtomicFile
