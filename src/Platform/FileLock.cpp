// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/FileLock.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <sys/file.h>

FileLock::FileLock(QString path)
    : m_path(std::move(path))
    , m_file(m_path)
{
}

FileLock::~FileLock()
{
    // Closing the file releases the lock; the file stays, so that a later holder locks the same one.
    m_file.close();
}

FileLock::Outcome FileLock::tryLock()
{
    if (m_locked)
        return Outcome::acquired;
    if (!m_file.isOpen() && !m_file.open(QIODevice::ReadWrite, QFile::ReadOwner | QFile::WriteOwner)) {
        m_error = m_file.errorString();
        return Outcome::failed;
    }
    if (::flock(m_file.handle(), LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        m_file.close();
        if (cause == EWOULDBLOCK)
            return Outcome::heldElsewhere;
        m_error = QString::fromLocal8Bit(std::strerror(cause));
        return Outcome::failed;
    }
    m_locked = true;
    // Only a name for messages: losing it loses nothing of the lock.
    m_file.resize(0);
    m_file.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    m_file.flush();
    return Outcome::acquired;
}

std::optional<qint64> FileLock::holderProcess(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 pid = file.readLine(32).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    return pid;
}
