// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/KernelLocks.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sys/sysmacros.h>

namespace KernelLocks {

std::optional<qint64> holderOf(quint64 device, quint64 inode)
{
    QFile table(QStringLiteral("/proc/locks"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The file as the table names it: "<major>:<minor>:<inode>", the numbers of the device in
    // hexadecimal.
    const QByteArray wanted = QByteArray::number(::major(device), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(::minor(device), 16).rightJustified(2, '0') + ':' + QByteArray::number(inode);
    // Each line: "<n>: [-> ]<kind> <mode> <access> <pid> <file> <start> <end>"; "->" marks a
    // process waiting for the lock of the line before.
    // Read whole: the table has no size to say where it ends.
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) == "->")
            continue;
        if (fields.at(5) != wanted)
            continue;
        bool ok = false;
        const qint64 pid = fields.at(4).toLongLong(&ok);
        return ok && pid > 0 ? pid : 0;
    }
    return std::nullopt;
}

} // namespace KernelLocks
