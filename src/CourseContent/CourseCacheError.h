// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/StorageError.h"

#include <QString>
#include <expected>

// Why the course cache did not store something: a name from Canvas that cannot be a file name,
// or the disk's own refusal. One user-facing message per case.
enum class CourseCacheError {
    refusedName,      // "", "." or ".." (after "/" became "_")
    diskFull,
    permissionDenied,
    readOnly,
    other,
};

QString courseCacheErrorMessage(CourseCacheError error);
CourseCacheError courseCacheError(StorageError error);

using CourseCacheResult = std::expected<void, CourseCacheError>;
