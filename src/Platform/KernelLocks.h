// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

#include <optional>

// What this computer's kernel shows of the locks on a file, from its table of every lock taken
// (/proc/locks). The table answers also where a lock call of one's own gets none (ENOLCK: a
// network file system's lock service that went away after another process took its lock).
namespace KernelLocks {

// The process this computer's kernel shows holding a lock (flock, POSIX or open-file) on the file
// of `device` and `inode`: its number, or 0 where the table names none; none when no lock is shown
// on it, or there is no table to read. A process waiting for the lock does not hold it.
std::optional<qint64> holderOf(quint64 device, quint64 inode);

} // namespace KernelLocks
