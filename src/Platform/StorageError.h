// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <expected>

// Why a write to the student's files failed, one cause per user-facing message. Every store that
// writes to disk (AtomicFile, DefaultsStore, SecretStore, the course cache) reports this type, so a
// screen shows the same sentence for the same cause whichever store failed.
enum class StorageError {
    diskFull,         // no space or quota left
    permissionDenied, // the folder or file may not be written by this user
    readOnly,         // the file system is mounted read-only
    other,
};

QString storageErrorMessage(StorageError error);

// The cause behind an errno value from a failed file operation.
StorageError storageErrorFromErrno(int errorNumber);

using StorageResult = std::expected<void, StorageError>;
