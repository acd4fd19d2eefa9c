// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/FileLock.h"

#include "Platform/LocalProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileLock::LockCall lockFileCall = nullptr;

int takeKernelLock(int descriptor)
{
    return lockFileCall ? lockFileCall(descriptor, LOCK_EX | LOCK_NB) : ::flock(descriptor, LOCK_EX | LOCK_NB);
}

QString lockErrorText(int cause)
{
    return QString::fromLocal8Bit(std::strerror(cause));
}

bool meansRefused(int cause)
{
    return cause == EACCES || cause == EPERM;
}

// The folder of `path` as given, so that a relative path stays relative.
QByteArray lockFolderOf(const QString &path)
{
    return QFile::encodeName(QFileInfo(path).path());
}

// Whether this process may make and remove files in the folder of `path`.
bool lockFolderWritable(const QString &path)
{
    return ::faccessat(AT_FDCWD, lockFolderOf(path).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// What a holder writes into the lock file and the stand-in: its process, application, computer,
// machine and boot, as QLockFile writes them (so that a reader of that format names it too), then
// when its process started and whether it holds the kernel's lock as well.
struct HolderRecord
{
    qint64 pid = 0;
    QString host;
    QByteArray machineId;
    QByteArray bootId;
    std::optional<quint64> startTicks;
    bool withKernelLock = false;
};

constexpr qsizetype maxRecordBytes = 4096;
constexpr char kernelMark[] = "kernel";

QByteArray oneLine(QByteArray text)
{
    text.replace('\n', ' ');
    return text;
}

QByteArray encodeRecord(const HolderRecord &record)
{
    return QByteArray::number(record.pid) + '\n' + oneLine(QCoreApplication::applicationName().toUtf8()) + '\n'
        + oneLine(record.host.toUtf8()) + '\n' + oneLine(record.machineId) + '\n' + oneLine(record.bootId) + '\n'
        + (record.startTicks ? QByteArray::number(*record.startTicks) : QByteArray()) + '\n'
        + (record.withKernelLock ? QByteArray(kernelMark) : QByteArray("stand-in")) + '\n';
}

// A whole record (its last line ended) naming a process; none for anything else.
std::optional<HolderRecord> decodeRecord(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > maxRecordBytes || !text.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> lines = text.first(text.size() - 1).split('\n');
    const auto line = [&lines](qsizetype index) { return index < lines.size() ? lines.at(index).trimmed() : QByteArray(); };
    HolderRecord record;
    bool ok = false;
    record.pid = line(0).toLongLong(&ok);
    if (!ok || record.pid <= 0)
        return std::nullopt;
    record.host = QString::fromUtf8(line(2));
    record.machineId = line(3);
    record.bootId = line(4);
    if (const quint64 ticks = line(5).toULongLong(&ok); ok)
        record.startTicks = ticks;
    record.withKernelLock = line(6) == kernelMark;
    return record;
}

HolderRecord ownRecord(bool withKernelLock)
{
    HolderRecord record;
    record.pid = QCoreApplication::applicationPid();
    record.host = FileLock::thisHost();
    record.machineId = QSysInfo::machineUniqueId();
    record.bootId = QSysInfo::bootUniqueId();
    record.startTicks = LocalProcess::startTicks(record.pid);
    record.withKernelLock = withKernelLock;
    return record;
}

// A record names this computer when its name is this computer's and, where both are known, so is
// its machine: a renamed or cloned computer is another one.
bool namesThisHost(const HolderRecord &record)
{
    if (record.host != FileLock::thisHost())
        return false;
    const QByteArray machine = QSysInfo::machineUniqueId();
    return record.machineId.isEmpty() || machine.isEmpty() || record.machineId == machine;
}

// A holder of this computer that is gone: its computer has started again since, or its process
// has ended (or its number is another process's now).
bool goneFromThisHost(const HolderRecord &record)
{
    const QByteArray boot = QSysInfo::bootUniqueId();
    if (!record.bootId.isEmpty() && !boot.isEmpty() && record.bootId != boot)
        return true;
    return LocalProcess::state(record.pid, record.startTicks) == LocalProcess::State::gone;
}

FileLock::Holder holderOf(const HolderRecord &record)
{
    FileLock::Holder holder;
    holder.process = record.pid;
    holder.host = record.host;
    holder.onThisHost = namesThisHost(record);
    holder.startTicks = record.startTicks;
    return holder;
}

// The holder a record names, when it may still hold the lock.
std::optional<FileLock::Holder> liveHolderOf(const std::optional<HolderRecord> &record)
{
    if (!record || (namesThisHost(*record) && goneFromThisHost(*record)))
        return std::nullopt;
    return holderOf(*record);
}

bool writeWhole(int descriptor, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t now = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (now < 0 && errno == EINTR)
            continue;
        if (now <= 0)
            return false;
        written += now;
    }
    return true;
}

struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

FileIdentity identityOf(const struct stat &info)
{
    return {quint64(info.st_dev), quint64(info.st_ino)};
}

struct Made
{
    int error = 0; // 0 when made; EEXIST when something is there already
    FileIdentity identity;
};

// Makes `path` holding `bytes`, only where nothing is: written under a name of its own first and
// then linked into place, so that nobody ever reads it empty or half written (an empty stand-in is
// taken over). Where the file system has no hard links, it is made exclusively and written.
Made makeWhole(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray draft = target + ".new-" + QByteArray::number(QCoreApplication::applicationPid()) + '-'
        + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    const int descriptor = ::open(draft.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return {errno, {}};
    struct stat info{};
    const bool written = writeWhole(descriptor, bytes) && ::fstat(descriptor, &info) == 0;
    const int writeError = errno;
    ::close(descriptor);
    if (!written) {
        ::unlink(draft.constData());
        return {writeError ? writeError : EIO, {}};
    }
    Made made{0, identityOf(info)};
    if (::link(draft.constData(), target.constData()) != 0) {
        made.error = errno;
        struct stat after{};
        // A network file system may lose the answer of a link it made: the draft's count says.
        if (made.error != EEXIST && ::stat(draft.constData(), &after) == 0 && after.st_nlink == 2)
            made.error = 0;
    }
    ::unlink(draft.constData());
    if (made.error == EPERM || made.error == EOPNOTSUPP || made.error == ENOSYS) {
        const int direct = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (direct < 0)
            return {errno, {}};
        const bool whole = writeWhole(direct, bytes) && ::fstat(direct, &info) == 0;
        ::close(direct);
        if (!whole) {
            ::unlink(target.constData());
            return {EIO, {}};
        }
        return {0, identityOf(info)};
    }
    return made;
}

struct Found
{
    enum class Kind {
        record,     // a holder's record
        noRecord,   // something that names no holder: empty, garbled, a link, no plain file
        vanished,   // nothing is there any more
        unreadable, // this user may not read it (see error)
    };
    Kind kind = Kind::noRecord;
    HolderRecord record;
    FileIdentity identity;
    int error = 0;
};

// What the lock file or its stand-in at `path` says of its holder, read without following a link.
Found readHolderFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    Found found;
    const int descriptor = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        found.error = errno;
        struct stat info{};
        if (found.error == ENOENT) {
            found.kind = Found::Kind::vanished;
        } else if (found.error == ELOOP && ::lstat(native.constData(), &info) == 0) {
            found.kind = Found::Kind::noRecord; // a link: never followed, and no record
            found.identity = identityOf(info);
        } else {
            found.kind = Found::Kind::unreadable;
        }
        return found;
    }
    struct stat info{};
    if (::fstat(descriptor, &info) != 0) {
        found.error = errno;
        found.kind = Found::Kind::unreadable;
        ::close(descriptor);
        return found;
    }
    found.identity = identityOf(info);
    QByteArray text;
    if (S_ISREG(info.st_mode)) {
        char buffer[maxRecordBytes + 1];
        ssize_t size = 0;
        while (text.size() <= maxRecordBytes && (size = ::read(descriptor, buffer, sizeof buffer)) > 0)
            text.append(buffer, size);
    }
    ::close(descriptor);
    const auto record = S_ISREG(info.st_mode) ? decodeRecord(text) : std::nullopt;
    found.kind = record ? Found::Kind::record : Found::Kind::noRecord;
    if (record)
        found.record = *record;
    return found;
}

std::optional<HolderRecord> readRecordFile(const QString &path)
{
    const Found found = readHolderFile(path);
    return found.kind == Found::Kind::record ? std::optional(found.record) : std::nullopt;
}

// Removes `path` if it is still the file that was judged abandoned; true when it is gone (or has
// been replaced, which the next look will judge).
bool removeIfStill(const QString &path, const FileIdentity &judged, int *error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info{};
    if (::lstat(native.constData(), &info) != 0) {
        *error = errno;
        return *error == ENOENT;
    }
    if (!(identityOf(info) == judged))
        return true;
    if (::unlink(native.constData()) == 0 || errno == ENOENT)
        return true;
    *error = errno;
    return false;
}

// One launch of this computer at a time replaces an abandoned stand-in, so that two never both
// replace it: taken in turn on a file in the user's runtime folder, which is local (a network
// file system's missing locks do not matter), for the folder the stand-in is in.
class TakeoverTurn
{
public:
    explicit TakeoverTurn(const QString &standIn)
    {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        struct stat folder{};
        if (runtime.isEmpty() || ::stat(lockFolderOf(standIn).constData(), &folder) != 0)
            return;
        const QByteArray turnFile = QFile::encodeName(runtime) + "/vemparisto-takeover-"
            + QByteArray::number(quint64(folder.st_dev)) + '-' + QByteArray::number(quint64(folder.st_ino)) + ".lock";
        m_descriptor = ::open(turnFile.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_descriptor < 0)
            return;
        // Held by another launch only for the moment its replacement takes.
        while (::flock(m_descriptor, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_descriptor);
                m_descriptor = -1;
                return;
            }
        }
    }
    ~TakeoverTurn()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    TakeoverTurn(const TakeoverTurn &) = delete;
    TakeoverTurn &operator=(const TakeoverTurn &) = delete;

    bool isHeld() const { return m_descriptor >= 0; }

private:
    int m_descriptor = -1;
};

} // namespace

FileLock::FileLock(QString path)
    : m_path(std::move(path))
{
}

FileLock::~FileLock()
{
    // The stand-in goes first, so that nobody who then takes the kernel's lock meets it. Closing
    // the file releases the kernel's lock; the file stays, so that a later holder locks the same one.
    releaseStandIn();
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
    lockFileCall = call;
}

FileLock::Outcome FileLock::tryLock()
{
    if (m_locked)
        return Outcome::acquired;
    m_holder.reset();
    m_error.clear();
    const QByteArray native = QFile::encodeName(m_path);
    // O_NONBLOCK: a FIFO put in the file's place must not stall the launch.
    const int descriptor = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (descriptor < 0) {
        const int cause = errno;
        // Only a folder that cannot be written is read-only: a lock file this user may not open
        // (another user's) in a folder they may write leaves the stand-in.
        if (cause == EROFS || (meansRefused(cause) && !lockFolderWritable(m_path))) {
            m_error = QStringLiteral("%1: %2").arg(m_path, lockErrorText(cause));
            return Outcome::readOnly;
        }
        // ELOOP: a symbolic link, never followed.
        return takeStandIn(false, QStringLiteral("%1 cannot be opened: %2").arg(m_path, lockErrorText(cause)));
    }
    struct stat info{};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return takeStandIn(false, QStringLiteral("%1 is not a plain file").arg(m_path));
    }
    if (takeKernelLock(descriptor) != 0) {
        const int cause = errno;
        ::close(descriptor);
        if (cause == EWOULDBLOCK) {
            // Its holder names itself in the file; until it has, in the stand-in it made.
            m_holder = liveHolderOf(readRecordFile(m_path));
            if (!m_holder)
                m_holder = liveHolderOf(readRecordFile(standInPathFor(m_path)));
            return Outcome::heldElsewhere;
        }
        return takeStandIn(false, QStringLiteral("%1 cannot be locked: %2").arg(m_path, lockErrorText(cause)));
    }
    switch (takeStandIn(true, {})) {
    case Outcome::acquired:
        break;
    case Outcome::heldElsewhere:
        ::close(descriptor);
        return Outcome::heldElsewhere;
    case Outcome::readOnly:
    case Outcome::failed:
        if (lockFolderWritable(m_path)) {
            ::close(descriptor);
            return Outcome::failed;
        }
        // Nobody can make a stand-in in a folder that cannot be written, so nobody relies on one.
        m_error.clear();
        break;
    }
    m_descriptor = descriptor;
    m_locked = true;
    // Only names for messages: losing them loses nothing of the lock.
    const QByteArray text = encodeRecord(ownRecord(true));
    if (::pwrite(m_descriptor, text.constData(), size_t(text.size()), 0) == text.size())
        (void)::ftruncate(m_descriptor, text.size());
    return Outcome::acquired;
}

FileLock::Outcome FileLock::takeStandIn(bool withKernelLock, const QString &whyNotKernel)
{
    const QString standIn = standInPathFor(m_path);
    const QByteArray record = encodeRecord(ownRecord(withKernelLock));
    const auto fail = [&](const QString &why) {
        m_error = whyNotKernel.isEmpty() ? why : whyNotKernel + QStringLiteral("; ") + why;
        return Outcome::failed;
    };
    std::optional<TakeoverTurn> turn;
    // A few rounds: another launch may take or give up the stand-in between two looks.
    for (int round = 0; round < 8; ++round) {
        const Found found = readHolderFile(standIn);
        switch (found.kind) {
        case Found::Kind::vanished: {
            const Made made = makeWhole(standIn, record);
            if (made.error == 0) {
                m_standIn = StandIn{made.identity.device, made.identity.inode};
                if (!withKernelLock)
                    m_locked = true;
                return Outcome::acquired;
            }
            if (made.error != EEXIST)
                return fail(QStringLiteral("%1 cannot be made: %2").arg(standIn, lockErrorText(made.error)));
            continue; // another launch made it meanwhile: judge theirs
        }
        case Found::Kind::unreadable:
            return fail(QStringLiteral("%1 cannot be read: %2").arg(standIn, lockErrorText(found.error)));
        case Found::Kind::record:
            if (namesThisHost(found.record) ? !goneFromThisHost(found.record)
                                            : !(withKernelLock && found.record.withKernelLock)) {
                // Its holder may still run (on another computer nobody here can tell); one that
                // held the kernel's lock too would still hold it, and this launch has it.
                m_holder = holderOf(found.record);
                return Outcome::heldElsewhere;
            }
            break;
        case Found::Kind::noRecord:
            break;
        }
        if (!turn) {
            turn.emplace(standIn);
            if (!turn->isHeld())
                return fail(QStringLiteral("%1 was left by an app that is no longer running and cannot be replaced "
                                           "safely here").arg(standIn));
            continue; // look again, now that no other launch here can replace it meanwhile
        }
        if (int error = 0; !removeIfStill(standIn, found.identity, &error))
            return fail(QStringLiteral("%1 cannot be removed: %2").arg(standIn, lockErrorText(error)));
    }
    return fail(QStringLiteral("%1 kept changing").arg(standIn));
}

void FileLock::releaseStandIn()
{
    if (!m_standIn)
        return;
    const QByteArray native = QFile::encodeName(standInPathFor(m_path));
    struct stat info{};
    if (::lstat(native.constData(), &info) == 0 && quint64(info.st_dev) == m_standIn->device
        && quint64(info.st_ino) == m_standIn->inode)
        ::unlink(native.constData());
    m_standIn.reset();
}
