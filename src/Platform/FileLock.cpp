// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/FileLock.h"

#include "Platform/KernelLocks.h"
#include "Platform/LocalProcess.h"
#include "Platform/StandInWatch.h"

#include <QCoreApplication>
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
//   and the boot, 10 whether its start is over ("started"; empty while it starts, and from earlier
//   versions), 11 the socket later launches reach it by (empty: none, or not known yet).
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
    bool started = false;
    QString socket;
};

constexpr qsizetype maxRecordBytes = 4096;
constexpr char kernelMark[] = "kernel";
constexpr char startedMark[] = "started";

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
        + oneLine(record.machineKey) + '\n' + oneLine(record.bootKey) + '\n'
        + (record.started ? QByteArray(startedMark) : QByteArray()) + '\n' + oneLine(record.socket.toUtf8()) + '\n';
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
    record.started = line(10) == startedMark;
    record.socket = QString::fromUtf8(line(11));
    return record;
}

HolderRecord ownRecord(bool withKernelLock, bool started = false, const QString &socket = {})
{
    HolderRecord record;
    record.pid = QCoreApplication::applicationPid();
    record.host = FileLock::thisHost();
    record.machineKey = FileLock::thisMachineKey();
    record.bootKey = FileLock::thisBootKey();
    record.startTicks = LocalProcess::startTicks(record.pid);
    record.withKernelLock = withKernelLock;
    record.touchPeriodSeconds = FileLock::refreshPeriod.count();
    record.started = started;
    record.socket = socket;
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
    holder.touchPeriod = std::chrono::seconds(record.touchPeriodSeconds);
    holder.started = record.started;
    holder.socket = record.socket;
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

qint64 nanosecondsOf(const timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileIdentity identityOf(const struct stat &info)
{
    return {quint64(info.st_dev), quint64(info.st_ino), nanosecondsOf(info.st_ctim)};
}

struct Made
{
    int error = 0; // 0 when made; EEXIST when something is there already
    FileIdentity identity;
};

// A name of its own beside `target`, for a file written whole before it takes its place.
QByteArray draftNameFor(const QByteArray &target)
{
    return target + ".new-" + QByteArray::number(QCoreApplication::applicationPid()) + '-'
        + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

// Makes `path` (made exclusively, never followed) holding `bytes`; removed again when it cannot
// be written whole.
Made writeNewFile(const QByteArray &path, const QByteArray &bytes)
{
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return {errno, {}};
    struct stat info{};
    const bool written = writeWhole(descriptor, bytes) && ::fstat(descriptor, &info) == 0;
    const int writeError = errno;
    ::close(descriptor);
    if (!written) {
        ::unlink(path.constData());
        return {writeError ? writeError : EIO, {}};
    }
    return {0, identityOf(info)};
}

// Makes `path` holding `bytes`, only where nothing is: written under a name of its own first and
// then linked into place, so that nobody ever reads it empty or half written (an empty stand-in is
// taken over). Where the file system has no hard links, it is made exclusively and written.
Made makeWhole(const QString &path, const QByteArray &bytes)
{
    if (const int injected = injectedMakeFailure(path))
        return {injected, {}};
    const QByteArray target = QFile::encodeName(path);
    const QByteArray draft = draftNameFor(target);
    Made made = writeNewFile(draft, bytes);
    if (made.error != 0)
        return made;
    if (::link(draft.constData(), target.constData()) != 0) {
        made.error = errno;
        struct stat after{};
        // A network file system may lose the answer of a link it made: the draft's count says.
        if (made.error != EEXIST && ::stat(draft.constData(), &after) == 0 && after.st_nlink == 2)
            made.error = 0;
    }
    ::unlink(draft.constData());
    if (made.error == EPERM || made.error == EOPNOTSUPP || made.error == ENOSYS)
        return writeNewFile(target, bytes);
    return made;
}

// Puts a file holding `bytes` in the place of `path`, whole in one step: a reader finds the one
// before or this one.
Made replaceWhole(const QString &path, const QByteArray &bytes)
{
    if (const int injected = injectedMakeFailure(path))
        return {injected, {}};
    const QByteArray target = QFile::encodeName(path);
    const QByteArray draft = draftNameFor(target);
    const Made made = writeNewFile(draft, bytes);
    if (made.error != 0)
        return made;
    if (::rename(draft.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(draft.constData());
        return {error, {}};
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
    // What a change of it changes: whether another computer's holder still touches it.
    StandInWatch::Look look;
    int error = 0;

    FileIdentity identity() const { return {look.device, look.inode, look.changedNs}; }
};

StandInWatch::Look lookOf(const struct stat &info)
{
    return {quint64(info.st_dev), quint64(info.st_ino), nanosecondsOf(info.st_mtim), nanosecondsOf(info.st_ctim),
            qint64(info.st_size)};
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
            found.look = lookOf(info);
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
    found.look = lookOf(info);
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

// Whether `found` is still the stand-in this process made as the file of `device` and `inode`: a
// file of another holder may have been given the same inode since.
bool isStandInMadeAs(const Found &found, quint64 device, quint64 inode)
{
    return found.kind == Found::Kind::record && found.look.device == device && found.look.inode == inode
        && namesThisProcess(found.record);
}

std::optional<HolderRecord> readRecordFile(const QString &path)
{
    const Found found = readHolderFile(path);
    return found.kind == Found::Kind::record ? std::optional(found.record) : std::nullopt;
}

// Whether the holder a stand-in names may still hold it: one of this computer while its process
// runs; one of another computer until this computer has seen its stand-in untouched for a few of
// its periods (earlier versions never touched it: theirs is held until someone removes it); and
// the holder as it then names itself, with how long it has been seen untouched.
struct Judgement
{
    bool mayStillHold = true;
    FileLock::Holder holder;
};

Judgement judge(const Found &found, const QString &path)
{
    Judgement judgement{true, holderOf(found.record)};
    if (judgement.holder.onThisHost) {
        judgement.mayStillHold = !goneFromThisHost(found.record);
        return judgement;
    }
    if (found.record.touchPeriodSeconds <= 0)
        return judgement;
    // Without notes of its looks this computer cannot tell: held.
    judgement.holder.seenUntouchedFor = StandInWatch::unchangedFor(path, found.look, FileLock::thisBootKey());
    judgement.mayStillHold = !judgement.holder.seenUntouchedFor
        || *judgement.holder.seenUntouchedFor < judgement.holder.touchPeriod * FileLock::stalePeriods;
    return judgement;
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
    using Problem = FileLock::Problem;

    explicit TakeoverTurn(const QString &standIn)
    {
        const QString base = FileLock::takeoverTurnFor(standIn);
        if (base.isEmpty()) {
            m_problem = {Problem::Step::noRuntimeFolder, ENOENT, standIn, 0, {}};
            return;
        }
        const QDeadlineTimer deadline{std::chrono::milliseconds(turnWaitMs.load())};
        const QByteArray lockFile = QFile::encodeName(base + QStringLiteral(".lock"));
        if (const int injected = injectedMakeFailure(base + QStringLiteral(".lock")))
            errno = injected;
        else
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
                    // The launch in the way, as the kernel names it.
                    struct stat info{};
                    const qint64 holder = ::fstat(m_descriptor, &info) == 0
                        ? KernelLocks::holderOf(quint64(info.st_dev), quint64(info.st_ino)).value_or(0)
                        : 0;
                    m_problem = {Problem::Step::turnBusy, EWOULDBLOCK, base + QStringLiteral(".lock"), holder, {}};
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
    Problem whyNot() const { return m_problem; }

private:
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
                m_problem = {Problem::Step::turnNotMade, made.error, path, 0, {}};
                return;
            }
            const Found found = readHolderFile(path);
            if (found.kind == Found::Kind::unreadable) {
                m_problem = {Problem::Step::turnNotRead, found.error, path, 0, {}};
                return;
            }
            const bool holderRuns = found.kind == Found::Kind::record && namesThisHost(found.record)
                && !goneFromThisHost(found.record);
            if (!holderRuns && found.kind != Found::Kind::vanished) {
                // Left by a launch that has gone: taken over, unless it changed meanwhile.
                if (int error = 0; !removeIfStill(path, found.identity(), &error)) {
                    m_problem = {Problem::Step::turnNotRemoved, error, path, 0, {}};
                    return;
                }
            }
            if (deadline.hasExpired()) {
                m_problem = {Problem::Step::turnBusy, EWOULDBLOCK, path, holderRuns ? found.record.pid : 0, {}};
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
    Problem m_problem;
};

// What went wrong, for the log: the file and the system's word for it.
QString describe(const FileLock::Problem &problem)
{
    using Step = FileLock::Problem::Step;
    const QString error = lockErrorText(problem.error);
    QString text;
    switch (problem.step) {
    case Step::none:
        return problem.kernelLockNote;
    case Step::standInNotMade:
    case Step::turnNotMade:
        text = QStringLiteral("%1 cannot be made: %2").arg(problem.path, error);
        break;
    case Step::standInNotRead:
    case Step::turnNotRead:
        text = QStringLiteral("%1 cannot be read: %2").arg(problem.path, error);
        break;
    case Step::standInNotRemoved:
    case Step::turnNotRemoved:
        text = QStringLiteral("%1 cannot be removed: %2").arg(problem.path, error);
        break;
    case Step::standInKeptChanging:
        text = QStringLiteral("%1 kept changing").arg(problem.path);
        break;
    case Step::noRuntimeFolder:
        text = QStringLiteral("%1 was left by an app that is no longer running, and there is no runtime folder to take "
                              "turns in to replace it")
                   .arg(problem.path);
        break;
    case Step::turnBusy:
        text = QStringLiteral("another launch of Vemparisto on this computer%1 held %2 for over %3 seconds")
                   .arg(problem.process > 0 ? QStringLiteral(" (process %1)").arg(problem.process) : QString(), problem.path)
                   .arg(std::chrono::ceil<std::chrono::seconds>(std::chrono::milliseconds(turnWaitMs.load())).count());
        break;
    }
    return problem.kernelLockNote.isEmpty() ? text : problem.kernelLockNote + QStringLiteral("; ") + text;
}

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

void FileLock::setClockOffsetForTesting(std::chrono::milliseconds offset)
{
    StandInWatch::setClockOffsetForTesting(offset);
}

FileLock::Outcome FileLock::tryLock()
{
    if (m_locked)
        return Outcome::acquired;
    m_holder.reset();
    m_error.clear();
    m_problem = {};
    m_kernelLockNote.clear();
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
        m_kernelLockNote = QStringLiteral("%1 cannot be opened: %2").arg(m_path, lockErrorText(cause));
        return takeStandIn(false);
    }
    struct stat info{};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        m_kernelLockNote = QStringLiteral("%1 is not a plain file").arg(m_path);
        return takeStandIn(false);
    }
    if (takeKernelLock(descriptor) != 0) {
        const int cause = errno;
        ::close(descriptor);
        // Another process of this computer holds the kernel's lock: the lock call says so, or,
        // where it gives no answer (ENOLCK), the kernel's table of locks does. Such a holder holds
        // the data folder even while it has no stand-in (it started on a full disk).
        const std::optional<qint64> shown = cause == EWOULDBLOCK
            ? std::optional<qint64>(0)
            : KernelLocks::holderOf(quint64(info.st_dev), quint64(info.st_ino));
        if (shown) {
            m_holder = namedHolder();
            if (!m_holder && *shown > 0) {
                Holder holder;
                holder.process = *shown;
                holder.host = thisHost();
                holder.onThisHost = true;
                holder.startTicks = LocalProcess::startTicks(*shown);
                m_holder = holder;
            }
            return Outcome::heldElsewhere;
        }
        m_kernelLockNote = QStringLiteral("%1 cannot be locked: %2").arg(m_path, lockErrorText(cause));
        return takeStandIn(false);
    }
    if (const Outcome standIn = takeStandIn(true); standIn != Outcome::acquired) {
        ::close(descriptor);
        return standIn;
    }
    m_descriptor = descriptor;
    m_locked = true;
    // Only names for messages: losing them loses nothing of the lock.
    const QByteArray text = ownRecordText(true);
    if (::pwrite(m_descriptor, text.constData(), size_t(text.size()), 0) == text.size())
        (void)::ftruncate(m_descriptor, text.size());
    return Outcome::acquired;
}

int FileLock::standInError() const
{
    // Only a holder of the kernel's lock goes on without a stand-in; m_problem says why it has none.
    if (m_descriptor < 0 || m_problem.step == Problem::Step::none)
        return 0;
    return m_problem.error ? m_problem.error : EIO;
}

std::optional<FileLock::Holder> FileLock::namedHolder() const
{
    // It names itself in the lock file, and in the stand-in it made, which also says what it has
    // told since (announce()): written whole, it is read as such.
    const std::optional<HolderRecord> inFile = readRecordFile(m_path);
    const std::optional<HolderRecord> inStandIn = readRecordFile(standInPathFor(m_path));
    if (inFile && inStandIn && inFile->pid == inStandIn->pid && inFile->host == inStandIn->host
        && inFile->startTicks == inStandIn->startTicks)
        return liveHolderOf(inStandIn);
    if (std::optional<Holder> holder = liveHolderOf(inFile))
        return holder;
    return liveHolderOf(inStandIn);
}

QByteArray FileLock::ownRecordText(bool withKernelLock) const
{
    return encodeRecord(ownRecord(withKernelLock, m_started, m_socket));
}

FileLock::Outcome FileLock::goOnWithoutStandIn(const Problem &problem)
{
    // The kernel's lock keeps launches of this computer off. Nobody elsewhere can rely on a
    // stand-in that cannot be made (or read) here either; refresh() makes it once it can.
    m_problem = problem;
    m_error = describe(m_problem);
    return Outcome::acquired;
}

FileLock::Outcome FileLock::fail(const Problem &problem)
{
    m_problem = problem;
    m_problem.kernelLockNote = m_kernelLockNote;
    m_error = describe(m_problem);
    return Outcome::failed;
}

FileLock::Outcome FileLock::takeStandIn(bool withKernelLock)
{
    using Step = Problem::Step;
    const QString standIn = standInPathFor(m_path);
    const QByteArray record = ownRecordText(withKernelLock);
    // With the kernel's lock, that lock alone serves where the stand-in cannot be had; without
    // it, nothing rules out a holder the stand-in would name.
    const auto cannot = [&](const Problem &problem) {
        return withKernelLock ? goOnWithoutStandIn(problem) : fail(problem);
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
                m_problem = {};
                m_error.clear();
                if (!withKernelLock)
                    m_locked = true;
                return Outcome::acquired;
            }
            if (made.error == EEXIST)
                continue; // another launch made it meanwhile: judge theirs
            return cannot({Step::standInNotMade, made.error, standIn, 0, {}});
        }
        case Found::Kind::unreadable:
            // Its holder, were it one of this computer's, would hold the kernel's lock as well.
            return cannot({Step::standInNotRead, found.error, standIn, 0, {}});
        case Found::Kind::record:
            if (Judgement judgement = judge(found, standIn); judgement.mayStillHold) {
                m_holder = std::move(judgement.holder);
                return Outcome::heldElsewhere;
            }
            break;
        case Found::Kind::noRecord:
            break;
        }
        if (!turn) {
            turn.emplace(standIn);
            if (!turn->isHeld())
                return cannot(turn->whyNot());
            continue; // look again, now that no other launch here can replace it meanwhile
        }
        if (int error = 0; !removeIfStill(standIn, found.identity(), &error))
            return cannot({Step::standInNotRemoved, error, standIn, 0, {}});
    }
    return cannot({Step::standInKeptChanging, 0, standIn, 0, {}});
}

bool FileLock::refresh()
{
    if (!m_locked)
        return true;
    const QString standIn = standInPathFor(m_path);
    const Found found = readHolderFile(standIn);
    if (found.kind == Found::Kind::record && namesThisProcess(found.record)) {
        // Touched without following a link; the change tells another computer it still runs.
        (void)::utimensat(AT_FDCWD, QFile::encodeName(standIn).constData(), nullptr, AT_SYMLINK_NOFOLLOW);
        m_standIn = StandIn{found.look.device, found.look.inode};
        return true;
    }
    m_standIn.reset();
    // Missing (it could not be made at first, or someone removed it) or left by an app that has
    // gone: made as at the start. Another holder's, which it may still hold, takes this one's place.
    return takeStandIn(m_descriptor >= 0) != Outcome::heldElsewhere;
}

void FileLock::announce(bool started, const QString &socket)
{
    m_started = started;
    m_socket = socket;
    if (!m_standIn)
        return; // said in the stand-in once it is made
    const QString standIn = standInPathFor(m_path);
    if (!isStandInMadeAs(readHolderFile(standIn), m_standIn->device, m_standIn->inode))
        return;
    // On a full disk the stand-in keeps what it said: later launches wait for a start still.
    const Made made = replaceWhole(standIn, ownRecordText(m_descriptor >= 0));
    if (made.error == 0)
        m_standIn = StandIn{made.identity.device, made.identity.inode};
}

void FileLock::releaseStandIn()
{
    if (!m_standIn)
        return;
    const QString standIn = standInPathFor(m_path);
    // Only its own.
    if (isStandInMadeAs(readHolderFile(standIn), m_standIn->device, m_standIn->inode))
        ::unlink(QFile::encodeName(standIn).constData());
    m_standIn.reset();
}
