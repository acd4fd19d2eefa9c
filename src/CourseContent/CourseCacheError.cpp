// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/CourseCacheError.h"

// refusedName has its own text. The disk cases reuse storageErrorMessage, so they read the same as
// other storage failures.
QString courseCacheErrorMessage(CourseCacheError error)
{
    switch (error) {
    case CourseCacheError::refusedName:
        return QStringLiteral("Canvas sent a name that cannot be used as a file name.");
    case CourseCacheError::diskFull:
        return storageErrorMessage(StorageError::diskFull);
    case CourseCacheError::permissionDenied:
        return storageErrorMessage(StorageError::permissionDenied);
    case CourseCacheError::readOnly:
        return storageErrorMessage(StorageError::readOnly);
    case CourseCacheError::other:
        return storageErrorMessage(StorageError::other);
    }
    // Reached only by a value outside the enumerators, which gets empty text.
    return {};
}

CourseCacheError courseCacheError(StorageError error)
{
    switch (error) {
    case StorageError::diskFull:
        return CourseCacheError::diskFull;
    case StorageError::permissionDenied:
        return CourseCacheError::permissionDenied;
    case StorageError::readOnly:
        return CourseCacheError::readOnly;
    case StorageError::other:
        return CourseCacheError::other;
    }
    // The same fallback for an out-of-range value, which maps to other.
    return CourseCacheError::other;
}
