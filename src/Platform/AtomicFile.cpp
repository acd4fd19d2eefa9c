// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/AtomicFile.h"

#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

VEMPARISTO_LOG_CATEGORY(lcAtomicFile, "com.vemparisto.platform", "Storage")

namespace AtomicFile {

namespace {

std::mutex &injectorMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<int(const QString &)> &injectorSlot()
{
    static std::function<int(const QString &)> injector;
    return injector;
}

int injectedFailure(const QString &path)
{
    std::lock_guard lock(injectorMutex());
    const auto &injector = injectorSlot();
    return injector ? injector(path) : 0;
}

mode_t modeOf(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH},
    };
    for (const auto &[permission, bit] : bits) {
        if (permissions.testFlag(permission))
            mode |= bit;
    }
    return mode;
}

bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

StorageResult failed(int errorNumber, const QString &path, const char *step)
{
    const StorageError error = storageErrorFromErrno(errorNumber);
    qCWarning(lcAtomicFile).noquote() << "⚠️ [Storage] Could not" << step << QFileInfo(path).fileName() + QLatin1Char(':')
                                      << QString::fromLocal8Bit(std::strerror(errorNumber));
    return std::unexpected(error);
}

} // namespace

QString message(StorageError error)
{
    return storageErrorMessage(error);
}

StorageResult write(const QString &path, const QByteArray &contents, QFileDevice::Permissions permissions,
                    const QByteArray &temporaryTag)
{
    const QFileInfo info(path);
    if (auto folder = Paths::makePrivatePath(info.absolutePath()); !folder) {
        qCWarning(lcAtomicFile).noquote() << "⚠️ [Storage] Could not create the folder of" << info.fileName();
        return folder;
    }
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray temporary = target + temporaryTag + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failed(errno, path, "create a temporary copy of");

    int errorNumber = 0;
    const char *step = nullptr;
    // Set before any byte is written so a secret never sits in a readable temporary file.
    if (::fchmod(fd, modeOf(permissions)) != 0) {
        errorNumber = errno;
        step = "set the permissions of";
    } else if (const int injected = injectedFailure(path); injected != 0) {
        errorNumber = injected;
        step = "write";
    } else if (!writeAll(fd, contents.constData(), contents.size())) {
        errorNumber = errno;
        step = "write";
    } else if (::fsync(fd) != 0) {
        errorNumber = errno;
        step = "flush";
    }
    if (::close(fd) != 0 && errorNumber == 0) {
        errorNumber = errno;
        step = "close";
    }
    if (errorNumber == 0 && ::rename(temporary.constData(), target.constData()) != 0) {
        errorNumber = errno;
        step = "replace";
    }
    if (errorNumber != 0) {
        ::unlink(temporary.constData());
        return failed(errorNumber, path, step);
    }
    return {};
}

StorageResult remove(const QString &path)
{
    if (const int injected = injectedFailure(path); injected != 0)
        return failed(injected, path, "remove");
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return failed(errno, path, "remove");
    return {};
}

void setFailureInjectorForTesting(std::function<int(const QString &path)> injector)
{
    std::lock_guard lock(injectorMutex());
    injectorSlot() = std::move(injector);
}

} // namespace AtomicFile
