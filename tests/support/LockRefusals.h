// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

#include <cerrno>

#include <sys/file.h>
#include <unistd.h>

// Stand-ins for flock(2) (FileLock::setLockCallForTesting) that meet a lock service as a network
// file system's can be: away for every file (NFS without its lock service), or away for the data
// folder's lock file while the runtime folder, where launches take turns to replace an abandoned
// stand-in, is local and gives locks.
namespace LockRefusals {

// The lock service is away (ENOLCK) for every lock.
inline int refuseAll(int, int)
{
    errno = ENOLCK;
    return -1;
}

// The lock service is away (ENOLCK) for every lock but a takeover turn's.
inline int refuseAllButTheTurn(int descriptor, int operation)
{
    char target[4096] = {};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(descriptor);
    if (::readlink(link.constData(), target, sizeof target - 1) > 0 && QByteArray(target).contains("/vemparisto-takeover-"))
        return ::flock(descriptor, operation);
    errno = ENOLCK;
    return -1;
}

} // namespace LockRefusals
