// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SmallDisk.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace SmallDisk {

namespace {

QString &reason()
{
    static QString why = QStringLiteral("the test program's main() did not enter a mount namespace of its own");
    return why;
}

QString lastError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeProcFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

QByteArray options(qint64 bytes)
{
    return QByteArrayLiteral("size=") + QByteArray::number(bytes) + QByteArrayLiteral(",mode=0700,uid=")
        + QByteArray::number(::getuid()) + QByteArrayLiteral(",gid=") + QByteArray::number(::getgid());
}

} // namespace

void enterPrivateMountNamespace()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // Root with the right to mount enters a mount namespace directly; another user, or root in a
    // container that withholds that right, through a user namespace of its own.
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) {
        const QString asRoot = ::geteuid() == 0 ? lastError("no mount namespace of its own (unshare)") : QString();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            const QString asUser = lastError("no user namespace of its own (unshare)");
            reason() = QStringLiteral("this machine gives the test program ")
                + (asRoot.isEmpty() ? asUser : asRoot + QStringLiteral(", and ") + asUser);
            return;
        }
        // The same ids inside as outside: files keep their owner.
        writeProcFile("/proc/self/setgroups", "deny");
        if (!writeProcFile("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1")
            || !writeProcFile("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1")) {
            reason() = lastError("the test program's user namespace takes no id map");
            return;
        }
    }
    // Nothing mounted here reaches the namespace it came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        reason() = lastError("the test program's mounts could not be made its own (mount)");
        return;
    }
    reason().clear();
}

QString unavailableReason()
{
    return reason();
}

std::expected<void, QString> mount(const QString &folder, qint64 bytes)
{
    if (!reason().isEmpty())
        return std::unexpected(reason());
    const QByteArray path = QFile::encodeName(folder);
    if (::mount("vemparisto-small-disk", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options(bytes).constData())
        != 0)
        return std::unexpected(lastError("mount tmpfs"));
    return {};
}

std::expected<void, QString> resize(const QString &folder, qint64 bytes)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mount(nullptr, path.constData(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, options(bytes).constData()) != 0)
        return std::unexpected(lastError("remount tmpfs"));
    return {};
}

qint64 usedBytes(const QString &folder)
{
    struct statvfs disk{};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return -1;
    return qint64(disk.f_blocks - disk.f_bfree) * qint64(disk.f_frsize);
}

void unmount(const QString &folder)
{
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

} // namespace SmallDisk
