// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/FileLock.h"

#include "Platform/LocalProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<FileLock::LockCall> lockFileCall = nullptr;
std::atomic<qint64> turnWaitMs = FileLock::turnWait.count();

std::mutex &makeFailureMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<int(const QString &)> &makeFailure()
{
    static std::function<int(const QString &)> failure;
    return failure;
}

// The error number a test makes the exclusive making of `path` fail with; 0 as a rule.
int injectedMakeFailure(const QString &path)
{
    std::lock_guard lock(makeFailureMutex());
    return makeFailure() ? makeFailure()(path) : 0;
}

int lockCall(int descriptor, int operation)
{
    const FileLock::LockCall call = lockFileCall.load();
    return call ? call(descriptor, operation) : ::flock(descriptor, operation);
}

int takeKernelLock(int descriptor)
{
    return lockCall(descriptor, LOCK_EX | LOCK_NB);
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

// This application's key of a system identifier (a machine or boot id: 32 hexadecimal digits,
// dashes allowed), as machine-id(5) asks applications to keep one: HMAC-SHA256 keyed by the
// identifier over the application's own identifier, cut to 128 bits and marked as a version 4
// UUID, as systemd's sd_id128_get_machine_app_specific() makes it. Empty for no identifier.
QByteArray applicationKeyOf(const QByteArray &systemId)
{
    const QByteArray raw = QByteArray::fromHex(QByteArray(systemId).replace('-', QByteArray()));
    if (raw.size() != 16)
        return {};
    static const QByteArray applicationId = QByteArray::fromHex("ed03e449e7194660bc0245739d4a1765");
    QByteArray key = QMessageAuthenticationCode::hash(applicationId, raw, QCryptographicHash::Sha256).first(16);
    key[6] = char((key[6] & 0x0F) | 0x40);
    key[8] = char((key[8] & 0x3F) | 0x80);
    return key.toHex();
}

// What a holder writes into the lock file and the stand-in, one item a line:
//   0 its process, 1 the application, 2 the computer's host name (as QLockFile writes them, so
//   that a reader of that format names it too), 3 and 4 left empty (earlier versions wrote the
//   system's machine and boot identifiers there, which they read back), 5 when its process
//   started, 6 whether it holds the kernel's lock as well, 7 how often it touches the stand-in in
//   seconds (empty: never, as earlier versions), 8 and 9 this application's keys of the machine
//   and the boot.
struct HolderRecord
{
    qint64 pid = 0;
    QString host;
    QByteArray machineKey;
    QByteArray bootKey;
    // The system's own identifiers, as earlier versions wrote them: read, never written.
    QByteArray legacyMachineId;
    QByteArray legacyBootId;
    std::optional<quint64> startTicks;
    bool withKernelLock = false;
    qint64 touchPeriodSeconds = 0;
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
        + oneLine(record.host.toUtf8()) + "\n\n\n"
        + (record.startTicks ? QByteArray::number(*record.startTicks) : QByteArray()) + '\n'
        + (record.withKernelLock ? QByteArray(kernelMark) : QByteArray("stand-in")) + '\n'
        + (record.touchPeriodSeconds > 0 ? QByteArray::number(record.touchPeriodSeconds) : QByteArray()) + '\n'
        + oneLine(record.machineKey) + '\n' + oneLine(record.bootKey) + '\n';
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
    record.legacyMachineId = line(3);
    record.legacyBootId = line(4);
    if (const quint64 ticks = line(5).toULongLong(&ok); ok)
        record.startTicks = ticks;
    record.withKernelLock = line(6) == kernelMark;
    if (const qint64 period = line(7).toLongLong(&ok); ok && period > 0 && period <= 24 * 3600)
        record.touchPeriodSeconds = period;
    record.machineKey = line(8);
    record.bootKey = line(9);
    return record;
}

HolderRecord ownRecord(bool withKernelLock)
{
    HolderRecord record;
    record.pid = QCoreApplication::applicationPid();
    record.host = FileLock::thisHost();
    record.machineKey = FileLock::thisMachineKey();
    record.bootKey = FileLock::thisBootKey();
    record.startTicks = LocalProcess::startTicks(record.pid);
    record.withKernelLock = withKernelLock;
    record.touchPeriodSeconds = FileLock::refreshPeriod.count();
    return record;
}

// Whether a record's key (or an earlier version's raw identifier) and this computer's differ;
// not when either is unknown.
bool differs(const QByteArray &key, const QByteArray &legacyId, const QByteArray &ownKey, const QByteArray &ownId)
{
    if (!key.isEmpty() && !ownKey.isEmpty())
        return key != ownKey;
    if (!legacyId.isEmpty() && !ownId.isEmpty())
        return legacyId != ownId;
    return false;
}

// A record names this computer when its name is this computer's and, where both are known, so is
// its machine: a renamed or cloned computer is another one.
bool namesThisHost(const HolderRecord &record)
{
    if (record.host != FileLock::thisHost())
        return false;
    return !differs(record.machineKey, record.legacyMachineId, FileLock::thisMachineKey(), QSysInfo::machineUniqueId());
}

// A holder of this computer that is gone: its computer has started again since, or its process
// has ended (or its number is another process's now).
bool goneFromThisHost(const HolderRecord &record)
{
    if (differs(record.bootKey, record.legacyBootId, FileLock::thisBootKey(), QSysInfo::bootUniqueId()))
        return true;
    return LocalProcess::state(record.pid, record.startTicks) == LocalProcess::State::gone;
}

// A record this process wrote: its number, its start and this computer.
bool namesThisProcess(const HolderRecord &record)
{
    const qint64 pid = QCoreApplication::applicationPid();
    if (record.pid != pid)
        return false;
    const std::optional<quint64> ownTicks = LocalProcess::startTicks(pid);
    return namesThisHost(record)
        && (!record.startTicks || !ownTicks || record.startTicks == ownTicks);
}

FileLock::Holder holderOf(const HolderRecord &record)
{
    FileLock::Holder holder;
    holder.process = record.pid;
    holder.host = record.host;
    holder.onThisHost = namesThisHost(record);
    holder.startTicks = record.startTicks;
    holder.touchesStandIn = record.touchPeriodSeconds > 0;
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

// A file as found: its device and inode say which file it is; its change time, in addition, that
// nobody has touched, rewritten or replaced it since (an inode number may be given again at once).
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 changedNs = 0;
    bool sameFile(const FileIdentity &other) const { return device == other.device && inode == other.inode; }
    bool unchangedSince(const FileIdentity &other) const { return sameFile(other) && changedNs == other.changedNs; }
};

FileIdentity identityOf(const struct stat &info)
{
    return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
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
    if (const int injected = injectedMakeFailure(path))
        return {injected, {}};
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
        const int directError = errno;
        ::close(direct);
        if (!whole) {
            ::unlink(target.constData());
            return {directError ? directError : EIO, {}};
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
    // When it was last written or touched, in milliseconds of the epoch.
    qint64 modifiedMs = 0;
    int error = 0;
};

qint64 millisecondsOf(const timespec &time)
{
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// What the lock file, its stand-in or a turn file at `path` says of its holder, read without
// following a link.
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
    found.modifiedMs = millisecondsOf(info.st_mtim);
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

// Whether the holder a stand-in names may still hold it: one of this computer while its process
// runs; one of another computer while it touches the stand-in (earlier versions never did: theirs
// is held until someone removes it).
bool mayStillHold(const Found &found)
{
    if (namesThisHost(found.record))
        return !goneFromThisHost(found.record);
    if (found.record.touchPeriodSeconds <= 0)
        return true;
    const qint64 untouchedMs = QDateTime::currentMSecsSinceEpoch() - found.modifiedMs;
    return untouchedMs <= found.record.touchPeriodSeconds * 1000 * FileLock::stalePeriods;
}

// Removes `path` if it is still the file that was judged abandoned, untouched since; true when it
// is gone (or has been replaced or touched, which the next look will judge).
bool removeIfStill(const QString &path, const FileIdentity &judged, int *error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info{};
    if (::lstat(native.constData(), &info) != 0) {
        *error = errno;
        return *error == ENOENT;
    }
    if (!identityOf(info).unchangedSince(judged))
        return true;
    if (::unlink(native.constData()) == 0 || errno == ENOENT)
        return true;
    *error = errno;
    return false;
}

// One launch of this computer at a time replaces an abandoned stand-in, so that two never both
// replace it. The turn is taken in the user's runtime folder, which is local (a network file
// system's missing locks do not matter), for the folder the stand-in is in: the kernel's lock on
// a file there, or, where the kernel refuses locks there too, a file made exclusively that names
// its holder (one whose holder has gone is taken over). Another launch holds it only for the
// moment its replacement takes, so a launch waits for it a few seconds at most.
class TakeoverTurn
{
public:
    explicit TakeoverTurn(const QString &standIn)
    {
        const QString base = FileLock::takeoverTurnFor(standIn);
        if (base.isEmpty()) {
            m_why = QStringLiteral("there is no runtime folder to take turns in");
            return;
        }
        const QDeadlineTimer deadline{std::chrono::milliseconds(turnWaitMs.load())};
        const QByteArray lockFile = QFile::encodeName(base + QStringLiteral(".lock"));
        m_descriptor = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_descriptor >= 0) {
            for (int round = 0;; ++round) {
                if (lockCall(m_descriptor, LOCK_EX | LOCK_NB) == 0)
                    return;
                const int cause = errno;
                if (cause == EINTR)
                    continue;
                if (cause != EWOULDBLOCK)
                    break; // refused: the file made exclusively serves
                if (deadline.hasExpired()) {
                    m_why = busyText();
                    release();
                    return;
                }
                pause(round);
            }
            release();
        }
        takeTurnFile(base + QStringLiteral(".turn"), deadline);
    }
    ~TakeoverTurn() { release(); }
    TakeoverTurn(const TakeoverTurn &) = delete;
    TakeoverTurn &operator=(const TakeoverTurn &) = delete;

    bool isHeld() const { return m_descriptor >= 0 || m_turnFile.has_value(); }
    // Why the turn could not be had.
    QString whyNot() const { return m_why; }

private:
    static QString busyText()
    {
        return QStringLiteral("another launch of Vemparisto on this computer was replacing it and did not finish "
                              "within %1 seconds")
            .arg(std::chrono::ceil<std::chrono::seconds>(std::chrono::milliseconds(turnWaitMs.load())).count());
    }

    // Short pauses first: the turn is held for moments.
    static void pause(int round) { QThread::msleep(std::min(2 << std::min(round, 4), 25)); }

    void takeTurnFile(const QString &path, const QDeadlineTimer &deadline)
    {
        const QByteArray record = encodeRecord(ownRecord(false));
        for (int round = 0;; ++round) {
            const Made made = makeWhole(path, record);
            if (made.error == 0) {
                m_turnFile = made.identity;
                m_turnPath = path;
                return;
            }
            if (made.error != EEXIST) {
                m_why = QStringLiteral("%1 cannot be made: %2").arg(path, lockErrorText(made.error));
                return;
            }
            const Found found = readHolderFile(path);
            if (found.kind == Found::Kind::unreadable) {
                m_why = QStringLiteral("%1 cannot be read: %2").arg(path, lockErrorText(found.error));
                return;
            }
            const bool holderRuns = found.kind == Found::Kind::record && namesThisHost(found.record)
                && !goneFromThisHost(found.record);
            if (!holderRuns && found.kind != Found::Kind::vanished) {
                // Left by a launch that has gone: taken over, unless it changed meanwhile.
                if (int error = 0; !removeIfStill(path, found.identity, &error)) {
                    m_why = QStringLiteral("%1 cannot be removed: %2").arg(path, lockErrorText(error));
                    return;
                }
            }
            if (deadline.hasExpired()) {
                m_why = busyText();
                return;
            }
            if (holderRuns)
                pause(round);
        }
    }

    void release()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = -1;
        if (m_turnFile) {
            const QByteArray native = QFile::encodeName(m_turnPath);
            struct stat info{};
            if (::lstat(native.constData(), &info) == 0 && identityOf(info).sameFile(*m_turnFile))
                ::unlink(native.constData());
            m_turnFile.reset();
        }
    }

    int m_descriptor = -1;
    std::optional<FileIdentity> m_turnFile;
    QString m_turnPath;
    QString m_why;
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

QString FileLock::takeoverTurnFor(const QString &path)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    struct stat folder{};
    if (runtime.isEmpty() || ::stat(lockFolderOf(path).constData(), &folder) != 0)
        return {};
    return runtime + QStringLiteral("/vemparisto-takeover-%1-%2").arg(quint64(folder.st_dev)).arg(quint64(folder.st_ino));
}

QString FileLock::thisHost()
{
    return QSysInfo::machineHostName();
}

QByteArray FileLock::thisMachineKey()
{
    static const QByteArray key = applicationKeyOf(QSysInfo::machineUniqueId());
    return key;
}

QByteArray FileLock::thisBootKey()
{
    static const QByteArray key = applicationKeyOf(QSysInfo::bootUniqueId());
    return key;
}

bool FileLock::eraseHolderNames(const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return errno == ENOENT;
    struct stat info{};
    const bool erased = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(descriptor, 0) == 0;
    ::close(descriptor);
    return erased;
}

void FileLock::setLockCallForTesting(LockCall call)
{
    lockFileCall = call;
}

void FileLock::setMakeFailureForTesting(std::function<int(const QString &path)> failure)
{
    std::lock_guard lock(makeFailureMutex());
    makeFailure() = std::move(failure);
}

void FileLock::setTurnWaitForTesting(std::chrono::milliseconds wait)
{
    turnWaitMs = wait.count();
}

FileLock::Outcome FileLock::tryLock()
{
    if (m_locked)
        return Outcome::acquired;
    m_holder.reset();
    m_error.clear();
    m_standInError = 0;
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
    if (const Outcome standIn = takeStandIn(true, {}); standIn != Outcome::acquired) {
        ::close(descriptor);
        return standIn;
    }
    m_descriptor = descriptor;
    m_locked = true;
    // Only names for messages: losing them loses nothing of the lock.
    const QByteArray text = encodeRecord(ownRecord(true));
    if (::pwrite(m_descriptor, text.constData(), size_t(text.size()), 0) == text.size())
        (void)::ftruncate(m_descriptor, text.size());
    return Outcome::acquired;
}

FileLock::Outcome FileLock::goOnWithoutStandIn(int cause, const QString &why)
{
    // The kernel's lock keeps launches of this computer off. Nobody elsewhere can rely on a
    // stand-in that cannot be made (or read) here either; refresh() makes it once it can.
    m_standInError = cause ? cause : EIO;
    m_error = why;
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
            if (made.error == EEXIST)
                continue; // another launch made it meanwhile: judge theirs
            const QString why = QStringLiteral("%1 cannot be made: %2").arg(standIn, lockErrorText(made.error));
            if (withKernelLock)
                return goOnWithoutStandIn(made.error, why);
            return fail(why);
        }
        case Found::Kind::unreadable: {
            const QString why = QStringLiteral("%1 cannot be read: %2").arg(standIn, lockErrorText(found.error));
            // Its holder, were it one of this computer's, would hold the kernel's lock as well.
            if (withKernelLock)
                return goOnWithoutStandIn(found.error, why);
            return fail(why);
        }
        case Found::Kind::record:
            if (mayStillHold(found)) {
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
                                           "safely here: %2")
                                .arg(standIn, turn->whyNot()));
            continue; // look again, now that no other launch here can replace it meanwhile
        }
        if (int error = 0; !removeIfStill(standIn, found.identity, &error)) {
            const QString why = QStringLiteral("%1 cannot be removed: %2").arg(standIn, lockErrorText(error));
            if (withKernelLock)
                return goOnWithoutStandIn(error, why);
            return fail(why);
        }
    }
    return fail(QStringLiteral("%1 kept changing").arg(standIn));
}

bool FileLock::refresh()
{
    if (!m_locked)
        return true;
    const QString standIn = standInPathFor(m_path);
    // A few rounds: another launch may make or remove one between two looks.
    for (int round = 0; round < 3; ++round) {
        const Found found = readHolderFile(standIn);
        if (found.kind == Found::Kind::record && namesThisProcess(found.record)) {
            // Touched without following a link; its time says its holder still runs.
            (void)::utimensat(AT_FDCWD, QFile::encodeName(standIn).constData(), nullptr, AT_SYMLINK_NOFOLLOW);
            m_standIn = StandIn{found.identity.device, found.identity.inode};
            return true;
        }
        m_standIn.reset();
        if (found.kind != Found::Kind::vanished) {
            // Another holder's, who may still run: this holder is no longer the only one.
            return !(found.kind == Found::Kind::record && mayStillHold(found));
        }
        // Missing (it could not be made at first, or someone removed it): made again.
        const Made made = makeWhole(standIn, encodeRecord(ownRecord(m_descriptor >= 0)));
        if (made.error == 0) {
            m_standIn = StandIn{made.identity.device, made.identity.inode};
            m_standInError = 0;
            return true;
        }
        if (made.error != EEXIST)
            return true; // a full disk still: the kernel's lock serves meanwhile
    }
    return true;
}

void FileLock::releaseStandIn()
{
    if (!m_standIn)
        return;
    const QString standIn = standInPathFor(m_path);
    // Only its own: a file of another holder may have been given the same inode since.
    const Found found = readHolderFile(standIn);
    if (found.kind == Found::Kind::record && found.identity.device == m_standIn->device
        && found.identity.inode == m_standIn->inode && namesThisProcess(found.record))
        ::unlink(QFile::encodeName(standIn).constData());
    m_standIn.reset();
}
