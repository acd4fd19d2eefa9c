// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/StorageError.h"

#include <cerrno>

QString storageErrorMessage(StorageError error)
{
    switch (error) {
    case StorageError::diskFull:
        return QStringLiteral("The disk is full, so the change could not be saved. Free up some space and try again.");
    case StorageError::permissionDenied:
        return QStringLiteral("Vemparisto is not allowed to write to its data folder, so the change could not be "
                              "saved. Check the folder's permissions.");
    case StorageError::readOnly:
        return QStringLiteral("The disk is read-only, so the change could not be saved.");
    case StorageError::other:
        return QStringLiteral("The change could not be saved to disk. Please try again.");
    }
    return {};
}

StorageError storageErrorFromErrno(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return StorageError::diskFull;
    case EACCES:
    case EPERM:
        return StorageError::permissionDenied;
    case EROFS:
        return StorageError::readOnly;
    default:
        return StorageError::other;
    }
}
