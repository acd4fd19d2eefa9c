// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/FileLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileLock::LockCall lockCall = nullptr;

int takeKernelLock(int descriptor)
{
    return lockCall ? lockCall(descriptor, LOCK_EX | LOCK_NB) : ::flock(descriptor, LOCK_EX | LOCK_NB);
}

QString describeErrno(int cause)
{
    return QString::fromLocal8Bit(std::strerror(cause));
}

bool meansUnwritable(int cause)
{
    return cause == EACCES || cause == EPERM || cause == EROFS;
}

} // namespace

FileLock::FileLock(QString path)
    : m_path(std::move(path))
{
}

FileLock::~FileLock()
{
    // Closing the file releases the kernel's lock; the file stays, so that a later holder locks the
    // same one. The stand-in removes its file when it is let go.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

QString FileLock::standInPathFor(const QString &path)
{
    return path + QStringLiteral(".host");
}

QString FileLock::thisHost()
{
    return QSysInfo::machineHostName();
}

void FileLock::setLockCallForTesting(LockCall call)
{
    lockCall = call;
}

FileLock::Outcome FileLock::tryLock()
{
    if (m_locked)
        return Outcome::acquired;
    // O_NONBLOCK: a FIFO put in the file's place must not stall the launch.
    const int descriptor =
        ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (descriptor < 0) {
        const int cause = errno;
        if (meansUnwritable(cause)) {
            m_error = describeErrno(cause);
            return Outcome::readOnly;
        }
        // ELOOP: a symbolic link, never followed.
        return tryStandIn(describeErrno(cause));
    }
    struct stat info{};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return tryStandIn(QStringLiteral("the lock file is not a plain file"));
    }
    if (takeKernelLock(descriptor) != 0) {
        const int cause = errno;
        ::close(descriptor);
        if (cause == EWOULDBLOCK) {
            m_heldKind = Kind::kernel;
            return Outcome::heldElsewhere;
        }
        return tryStandIn(describeErrno(cause));
    }
    // A holder that met no kernel lock here (the lock service was away) holds the stand-in only.
    if (QFileInfo::exists(standInPathFor(m_path)) && standInHeldElsewhere()) {
        ::close(descriptor);
        m_heldKind = Kind::standIn;
        return Outcome::heldElsewhere;
    }
    m_descriptor = descriptor;
    m_locked = true;
    writeHolder();
    return Outcome::acquired;
}

bool FileLock::standInHeldElsewhere()
{
    m_standIn = std::make_unique<QLockFile>(standInPathFor(m_path));
    m_standIn->setStaleLockTime(0);
    if (m_standIn->tryLock(0)) {
        // A crashed holder's: gone with it.
        m_standIn->unlock();
        return false;
    }
    return m_standIn->error() == QLockFile::LockFailedError;
}

FileLock::Outcome FileLock::tryStandIn(const QString &why)
{
    if (!m_standIn) {
        m_standIn = std::make_unique<QLockFile>(standInPathFor(m_path));
        // Held for the app's life: only a holder gone from this host makes it stale, never its age.
        m_standIn->setStaleLockTime(0);
    }
    if (m_standIn->tryLock(0)) {
        QFile::setPermissions(standInPathFor(m_path), QFile::ReadOwner | QFile::WriteOwner);
        m_locked = true;
        return Outcome::acquired;
    }
    switch (m_standIn->error()) {
    case QLockFile::LockFailedError:
        m_heldKind = Kind::standIn;
        return Outcome::heldElsewhere;
    case QLockFile::PermissionError:
        m_error = why;
        return Outcome::readOnly;
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    m_error = why;
    return Outcome::failed;
}

void FileLock::writeHolder()
{
    // Only names for messages: losing them loses nothing of the lock.
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n' + thisHost().toUtf8() + '\n';
    if (::pwrite(m_descriptor, text.constData(), size_t(text.size()), 0) == text.size())
        (void)::ftruncate(m_descriptor, text.size());
}

std::optional<FileLock::Holder> FileLock::holder() const
{
    Holder found;
    if (m_heldKind == Kind::standIn) {
        QString application;
        if (!m_standIn || !m_standIn->getLockInfo(&found.process, &found.host, &application))
            return std::nullopt;
    } else {
        const int descriptor = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0)
            return std::nullopt;
        QFile file;
        if (!file.open(descriptor, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
            ::close(descriptor);
            return std::nullopt;
        }
        bool ok = false;
        found.process = file.readLine(32).trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        found.host = QString::fromUtf8(file.readLine(256).trimmed());
    }
    if (found.process <= 0)
        return std::nullopt;
    return found;
}
