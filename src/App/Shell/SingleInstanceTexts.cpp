// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a launch and the app tell the student: why a launch neither opened the app nor reached it,
// what became of its addresses, and what the student should know of the data folder.
#include "App/Shell/SingleInstance.h"

#include "App/Shell/LaunchSocket.h"
#include "Platform/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Builds the texts a later launch and the serving app show the student, from the state that
// claimOrHandOver() and the FileLock leave behind. heading(), reason() and message() turn a
// SingleInstanceError into wording. For cannotLock and unreachable, reason() draws on whyNoLock(),
// which reads the lock's recorded problem step and errno, and on whyUnreachable(), which reads the
// chosen OutOfReach. m_gaveUpWhileStarting picks between start and answer wording and limits.
// message() appends addressNote() and the shown addresses. warnOfLockProblems() and warnOfRival()
// run in the serving app; they log and emit warning() rather than return text.
VEMPARISTO_LOG_CATEGORY(lcSingleInstanceTexts, "com.vemparisto.app", "SingleInstance")

QString SingleInstance::shownPath(const QString &path)
{
    const QString home = QDir::homePath();
    // The "/" after home keeps a sibling such as "/home/u2" from matching a home of "/home/u".
    // With home "/home/u", the path "/home/u/data" becomes "~/data", and "/home/u" itself becomes
    // "~".
    if (path == home || path.startsWith(home + QLatin1Char('/')))
        return QDir::toNativeSeparators(QStringLiteral("~") + path.mid(home.size()));
    return QDir::toNativeSeparators(path);
}

QString SingleInstance::processOfHolder() const
{
    const auto holder = m_lock.holder();
    // The leading space lets callers put %1 straight after "Vemparisto" with no gap logic of their
    // own. It is empty when the lock records no holder, so the sentence still reads whole.
    return holder ? QStringLiteral(" (process %1)").arg(holder->process) : QString();
}

QString SingleInstance::addressNote() const
{
    // Without addresses the note is empty, so message() falls back to reason() alone.
    if (m_addresses.isEmpty())
        return {};
    const bool one = m_addresses.size() == 1;
    // While it started, the app takes what it was handed once its start is over; an app that has
    // started, once it answers again.
    const QString once = m_gaveUpWhileStarting || !m_lock.holder() || !m_lock.holder()->started
        ? QStringLiteral("once it has started")
        : QStringLiteral("once it answers again");
    switch (m_handed) {
    // yes and maybe both name the holder's process and when it opens the addresses; only no says
    // they were dropped.
    case Handed::yes:
        return (one ? QStringLiteral("Vemparisto%1 has this launch's address and opens it %2")
                    : QStringLiteral("Vemparisto%1 has this launch's addresses and opens them %2"))
            .arg(processOfHolder(), once);
    case Handed::maybe:
        return (one ? QStringLiteral("This launch sent its address to Vemparisto%1, which may still open it %2")
                    : QStringLiteral("This launch sent its addresses to Vemparisto%1, which may still open them %2"))
            .arg(processOfHolder(), once);
    case Handed::no:
        break;
    }
    // Reached for Handed::no, which covers both a launch that sent nothing and one whose app let
    // go of what it was sent.
    return one ? QStringLiteral("This launch's address was not opened") : QStringLiteral("This launch's addresses were not opened");
}

QString SingleInstance::whyUnreachable() const
{
    switch (m_outOfReach) {
    case OutOfReach::otherSocket:
        return QStringLiteral("it takes launches on %1, but this launch, which has another runtime folder "
                              "($XDG_RUNTIME_DIR, as in another login session: ssh, su, sudo), looks for it on %2. "
                              "Switch to its window; to hand it an address, start Vemparisto with it from the session "
                              "Vemparisto was opened in")
            .arg(shownPath(m_lock.holder() ? m_lock.holder()->socket : QString()), shownPath(m_socketPath));
    case OutOfReach::noSocketThere:
        return QStringLiteral("it has no launch socket (it could not make one when it started). Switch to its window");
    case OutOfReach::noSocketHere:
        break;
    }
    // noSocketHere with a path means socketPathFor() found a place, but the socket's folder is not
    // private to this user.
    if (!m_socketPath.isEmpty()) {
        return QStringLiteral("the folder its launch socket would be in (%1) is not yours alone. Switch to its "
                              "window; to have later launches reach it, make that folder yours alone (chmod 700) and "
                              "start Vemparisto again")
            .arg(shownPath(QFileInfo(m_socketPath).absolutePath()));
    }
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // No socket path and no private runtime folder: the text reports that the data folder's path
    // was too long for a socket address.
    if (!LaunchSocket::isPrivateFolder(runtime)) {
        return QStringLiteral("there is no runtime folder of yours alone ($XDG_RUNTIME_DIR) to reach it through, and "
                              "the path of its data folder (%1) is too long for one. Switch to its window; to have "
                              "later launches reach it, start Vemparisto from your desktop session")
            .arg(shownPath(m_dataFolder));
    }
    // The runtime folder is private, yet no path fitted in either folder: both are too long.
    return QStringLiteral("the paths of the runtime folder (%1) and of the data folder (%2) are too long for the "
                          "address it would be reached by. Switch to its window")
        .arg(shownPath(runtime), shownPath(m_dataFolder));
}

QString SingleInstance::whyNoLock() const
{
    using Step = FileLock::Problem::Step;
    const FileLock::Problem problem = m_lock.problem();
    const QString file = shownPath(problem.path);
    const QString standIn = shownPath(FileLock::standInPathFor(m_lock.path()));
    const QString error = QString::fromLocal8Bit(std::strerror(problem.error));
    // EDQUOT (quota exhausted) is worded the same as a full disk.
    const bool noRoom = problem.error == ENOSPC || problem.error == EDQUOT;
    switch (problem.step) {
    case Step::standInNotMade:
        if (noRoom)
            return QStringLiteral("the disk that holds it has no room for its lock file (%1). Free up some space, then "
                                  "start Vemparisto again.")
                .arg(file);
        return QStringLiteral("its lock file (%1) cannot be made: %2. Check that the data folder can be written, then "
                              "start Vemparisto again.")
            .arg(file, error);
    case Step::standInNotRead:
        return QStringLiteral("its lock file (%1) cannot be read: %2. It may belong to another user: remove it, then "
                              "start Vemparisto again.")
            .arg(file, error);
    case Step::standInNotRemoved:
        return QStringLiteral("its lock file (%1), which an app that is no longer running left, cannot be removed: %2. "
                              "Remove it%3, then start Vemparisto again.")
            .arg(file, error,
                 problem.error == EPERM ? QStringLiteral(" (it may be marked immutable: \"chattr -i\" takes that away)")
                                        : QString());
    case Step::standInKeptChanging:
        return QStringLiteral("its lock file (%1) kept changing while this launch looked at it: another launch may have "
                              "started at the same moment. Start Vemparisto again.")
            .arg(file);
    case Step::noRuntimeFolder:
        return QStringLiteral("its lock file (%1) was left by an app that is no longer running, and without a runtime "
                              "folder of yours alone ($XDG_RUNTIME_DIR) this launch cannot replace it safely. Remove "
                              "that file, then start Vemparisto again.")
            .arg(standIn);
    case Step::turnNotMade:
        // Only a full runtime folder gets its own text here; any other failure to make the turn
        // file falls through to the common turn wording with strerror.
        if (noRoom)
            return QStringLiteral("your runtime folder (%1) has no room for a new file, which this launch needs to "
                                  "replace the lock file an app that is no longer running left (%2). Free up room in "
                                  "%1, then start Vemparisto again.")
                .arg(shownPath(QFileInfo(problem.path).path()), standIn);
        [[fallthrough]];
    case Step::turnNotRead:
    case Step::turnNotRemoved:
        return QStringLiteral("%1 in your runtime folder, which launches use to take turns replacing the lock file an "
                              "app that is no longer running left (%2), cannot be used: %3. Remove %1, then start "
                              "Vemparisto again.")
            .arg(file, standIn, error);
    case Step::turnBusy:
        // A positive process number means the launch holding the turn is known, so the text can
        // name it and offer "kill". The seconds come from FileLock::turnWait, truncated to whole
        // seconds.
        if (problem.process > 0)
            return QStringLiteral("another launch of Vemparisto on this computer (process %1) has been replacing its "
                                  "lock file (%2) for over %3 seconds. If it is stuck, end that process (kill %1), then "
                                  "start Vemparisto again.")
                .arg(problem.process)
                .arg(standIn)
                .arg(std::chrono::duration_cast<std::chrono::seconds>(FileLock::turnWait).count());
        return QStringLiteral("another launch of Vemparisto on this computer has been replacing its lock file (%1) for "
                              "over %2 seconds. If one is stuck, end it, then start Vemparisto again.")
            .arg(standIn)
            .arg(std::chrono::duration_cast<std::chrono::seconds>(FileLock::turnWait).count());
    case Step::none:
        break;
    }
    // Reached for Step::none, where the lock failed without a recorded step; its own error string
    // is the only detail left.
    return QStringLiteral("%1. Start Vemparisto again.").arg(m_lock.errorString());
}

QString SingleInstance::heading(SingleInstanceError error) const
{
    switch (error) {
    case SingleInstanceError::notAnswering:
        // The heading follows the same flag as reason(), so both describe the same limit.
        return m_gaveUpWhileStarting ? QStringLiteral("Vemparisto did not finish starting")
                                     : QStringLiteral("Vemparisto is not answering");
    case SingleInstanceError::closing:
        return QStringLiteral("Vemparisto was closing");
    case SingleInstanceError::openElsewhere:
        return QStringLiteral("Vemparisto is open on another computer");
    case SingleInstanceError::cannotLock:
        return QStringLiteral("Vemparisto cannot lock its data folder");
    case SingleInstanceError::unreachable:
        return QStringLiteral("Vemparisto is already open");
    case SingleInstanceError::stoppedWaiting:
        return QStringLiteral("Stopped waiting for Vemparisto");
    }
    // Only reachable for a value outside the enum; the caller then gets an empty heading.
    return {};
}

QString SingleInstance::message(SingleInstanceError error) const
{
    const QString note = addressNote();
    // For example, reason + "\n\nThis launch's address was not opened: a, b". The blank line
    // separates the address part for a dialog.
    return note.isEmpty() ? reason(error)
                          : reason(error) + QStringLiteral("\n\n%1: %2").arg(note, m_addresses.join(QStringLiteral(", ")));
}

QString SingleInstance::reason(SingleInstanceError error) const
{
    // The limit matches the wait that ended: 300000 ms shows as 300 and 5000 ms as 5. A test limit
    // under a second shows as 0.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(m_gaveUpWhileStarting ? m_startLimit : m_answerLimit).count();
    switch (error) {
    case SingleInstanceError::notAnswering:
        if (m_gaveUpWhileStarting) {
            return QStringLiteral("Vemparisto has been starting on this data folder%1 for %2 seconds and has not "
                                  "finished. It may be stuck: quit it (or end that process), then start Vemparisto "
                                  "again.")
                .arg(processOfHolder())
                .arg(seconds);
        }
        return QStringLiteral("Vemparisto is already open on this data folder%1 but did not answer within %2 "
                              "seconds. Switch to its window, or quit it and start Vemparisto again.")
            .arg(processOfHolder())
            .arg(seconds);
    case SingleInstanceError::closing:
        return QStringLiteral("Vemparisto was closing on this data folder and could not take this launch. "
                              "Start Vemparisto again once it has closed.");
    case SingleInstanceError::openElsewhere: {
        const auto holder = m_lock.holder();
        QString text = QStringLiteral("Vemparisto is already open on this data folder on another computer%1. "
                                      "Quit it there, then start Vemparisto again.")
                           .arg(holder ? QStringLiteral(" (%1)").arg(holder->host) : QString());
        if (holder && holder->touchesStandIn && holder->seenUntouchedFor) {
            // Free once this computer has seen its lock file untouched for long enough.
            const auto left = holder->touchPeriod * FileLock::stalePeriods - *holder->seenUntouchedFor;
            const auto minutes = std::max<qint64>(1, std::chrono::ceil<std::chrono::minutes>(left).count());
            text += (minutes == 1 ? QStringLiteral(" If that computer stopped without quitting it, the data folder is "
                                                   "free again in %1 minute.")
                                  : QStringLiteral(" If that computer stopped without quitting it, the data folder is "
                                                   "free again in %1 minutes."))
                        .arg(minutes);
        } else if (holder) {
            text += QStringLiteral(" If it is not open there any more, remove %1, then start Vemparisto again.")
                        .arg(shownPath(FileLock::standInPathFor(m_lock.path())));
        }
        return text;
    }
    case SingleInstanceError::cannotLock:
        return QStringLiteral("Vemparisto cannot lock its data folder (%1), so it cannot make sure it is open only "
                              "once on it: %2")
            .arg(shownPath(m_dataFolder), whyNoLock());
    case SingleInstanceError::unreachable:
        return QStringLiteral("Vemparisto is already open on this data folder%1, but this launch cannot reach it: %2.")
            .arg(processOfHolder(), whyUnreachable());
    case SingleInstanceError::stoppedWaiting: {
        const QString stopped = QStringLiteral("This launch stopped waiting for Vemparisto to finish starting.");
        // Without addresses, what the app has of this launch is its turn to the front.
        if (!m_addresses.isEmpty() || m_handed == Handed::no)
            return stopped;
        return stopped
            + (m_handed == Handed::yes ? QStringLiteral(" Vemparisto%1 has this launch and comes to the front once it has started.")
                                       : QStringLiteral(" Vemparisto%1 may still come to the front once it has started."))
                  .arg(processOfHolder());
    }
    }
    return {};
}

QString SingleInstance::waitingHeading() const
{
    return QStringLiteral("Vemparisto is still starting");
}

QString SingleInstance::waitingMessage() const
{
    // The promise matches what the launch carries: its addresses, joined by ", ", or just raising
    // the window.
    const QString then = m_addresses.isEmpty()
        ? QStringLiteral("its window comes to the front")
        : QStringLiteral("this launch hands it %1").arg(m_addresses.join(QStringLiteral(", ")));
    return QStringLiteral("Vemparisto is opening on this data folder%1 and is taking longer than usual. Once it has "
                          "started, %2.")
        .arg(processOfHolder(), then);
}

void SingleInstance::warnOfLockProblems(bool readOnly)
{
    using Step = FileLock::Problem::Step;
    const int cause = m_lock.standInError();
    const FileLock::Problem problem = m_lock.problem();
    const QString folder = shownPath(m_dataFolder);
    const bool noRoom = cause == ENOSPC || cause == EDQUOT;
    // The stand-in is replaced only by the launch whose turn it is, taken in the runtime folder.
    const bool inRuntimeFolder = problem.step == Step::turnNotMade || problem.step == Step::turnNotRead
        || problem.step == Step::turnNotRemoved;
    // This check must come before the plain noRoom case. The full folder here is the runtime
    // folder, and the data disk may be fine.
    if (noRoom && inRuntimeFolder) {
        const QString runtime = shownPath(QFileInfo(problem.path).path());
        qCWarning(lcSingleInstanceTexts).noquote() << "⚠️ [SingleInstance] The runtime folder has no room; running on the"
                                                 " kernel's lock alone:" << m_lock.errorString();
        emit warning(QStringLiteral("The runtime folder is full"),
                     QStringLiteral("Your runtime folder (%1) has no room for a new file, so Vemparisto could not "
                                    "replace the lock file an app that is no longer running left in its data folder "
                                    "(%2). Vemparisto has started, but until there is room in %1, Vemparisto on "
                                    "another computer could open this data folder too.")
                         .arg(runtime, shownPath(FileLock::standInPathFor(m_lock.path()))));
        return;
    }
    // A full data disk also means later saves may fail, so the warning says so rather than only
    // mentioning the lock.
    if (noRoom) {
        qCWarning(lcSingleInstanceTexts).noquote() << "⚠️ [SingleInstance] The disk is full; running on the kernel's lock alone";
        emit warning(QStringLiteral("The disk is full"),
                     QStringLiteral("The disk that holds Vemparisto's data folder (%1) is full. Vemparisto has "
                                    "started, but what you change may not be saved until you free up some space.")
                         .arg(folder));
        return;
    }
    // readOnly alone is enough. Otherwise EROFS, or EACCES and EPERM confirmed by the folder not
    // being writable, count only when the failure was not in the runtime folder.
    if (readOnly || (!inRuntimeFolder
                     && (cause == EROFS || ((cause == EACCES || cause == EPERM) && !QFileInfo(m_dataFolder).isWritable())))) {
        qCWarning(lcSingleInstanceTexts).noquote() << "⚠️ [SingleInstance] The data folder cannot be written";
        emit warning(QStringLiteral("The data folder cannot be written"),
                     QStringLiteral("Vemparisto cannot write to its data folder (%1). It has started, but nothing you "
                                    "change can be saved there. Check the folder's permissions, then start Vemparisto "
                                    "again.")
                         .arg(folder));
        return;
    }
    // Any other nonzero errno is only logged. The app still runs on the kernel lock, with no
    // warning to the student; a zero cause logs nothing.
    if (cause != 0)
        qCWarning(lcSingleInstanceTexts).noquote() << "⚠️ [SingleInstance] Running on the kernel's lock alone:"
                                              << m_lock.errorString();
}

void SingleInstance::warnOfRival()
{
    // Called when another app has taken the lock this app held. The holder now recorded is that
    // rival, and it may be unknown.
    const auto rival = m_lock.holder();
    qCWarning(lcSingleInstanceTexts).noquote() << "⚠️ [SingleInstance] Another app has taken the data folder's lock"
                                          << (rival ? QStringLiteral("(process %1 on %2)").arg(rival->process).arg(rival->host)
                                                    : QString());
    // On this computer the rival has a process the student can find, so the text names it.
    // Otherwise only the host, when known, is given.
    if (rival && rival->onThisHost) {
        emit warning(QStringLiteral("Vemparisto is open twice on this data folder"),
                     QStringLiteral("Vemparisto has been opened a second time on this data folder (%1) on this "
                                    "computer (process %2) while it was open here. Quit one of them: changes made in "
                                    "both may overwrite each other.")
                         .arg(shownPath(m_dataFolder))
                         .arg(rival->process));
        return;
    }
    emit warning(QStringLiteral("Vemparisto is open twice on this data folder"),
                 QStringLiteral("Vemparisto has been opened on this data folder (%1) on another computer%2 while it "
                                "was open here, perhaps while this computer was asleep. Quit Vemparisto here or "
                                "there: changes made in both may overwrite each other.")
                     .arg(shownPath(m_dataFolder), rival ? QStringLiteral(" (%1)").arg(rival->host) : QString()));
}

