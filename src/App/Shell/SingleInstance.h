// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/FileLock.h"
#include "Platform/WindowActivation.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <chrono>
#include <expected>
#include <optional>

class LaunchListener;
namespace LaunchWire {
struct Launch;
}

// Why a launch neither opened the app nor reached the one already open on its data folder.
enum class SingleInstanceError {
    notAnswering,      // the app holding the data folder did not take the launch in time
    closing,           // the app holding the data folder was quitting and did not take the launch
    openElsewhere,     // the data folder is held by an app on another computer
    cannotLock,        // no lock can be had on the data folder, so a second app cannot be ruled out
    unreachable,       // the app holding the data folder takes no launch from here: no socket reaches it
    stoppedWaiting,    // the student stopped waiting for an app that was still starting
};

// One running app per data folder. Who runs is decided by an exclusive lock on a file in the
// data folder, held for the app's life: the first launch to take it serves, and nothing a later
// launch sees or fails to see can replace it. The running app listens on a local socket in a
// folder of the user's alone: the runtime folder, else the data folder; where neither will do it
// runs without one. A later launch (a desktop-entry "%u" start with an address, or a plain one)
// hands its command line and launch token over it, waits until the app has taken them and exits.
//
// A later launch tells an app that is still starting from one that does not answer. An app is
// starting from the moment it holds the lock until it calls markStarted(): its process runs, and
// it either listens not yet or says "starting" when it is handed a launch. Such an app is waited
// for up to startTimeout; an app that has started, or whose process is stopped, has answerTimeout
// to take the launch, and a launch it does not take in that time says so. The app answers from a
// thread of its own, so a busy window does not keep a launch from learning that it is there. An
// app that quits lets go of launches it has not taken, and such a launch takes its place once it
// has gone; so does a launch whose app ends while it waits (one of the launches waiting takes its
// place, and the others go to it). The app says in its lock's stand-in when its start is over and
// where it listens: a launch that cannot reach an app that has started (it looks for the socket
// in another runtime folder: another session) says so at once. A launch that waits for an app
// still starting says so (stillStarting), and can be told to stop waiting. Every launch that
// neither serves nor is taken says why (message), and what became of the addresses it carried.
//
// Where the data folder cannot be written at all, the app starts without the lock (nothing there
// can change), but a launch still goes to an app that listens on the data folder's socket.
// The app that serves keeps its lock's stand-in fresh from the socket's thread, so a busy window
// never lets it look abandoned to another computer.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role { Primary, Secondary };

    // How long a later launch waits for an app that has started to take its command line.
    static constexpr std::chrono::milliseconds answerTimeout{5000};
    // How long a later launch waits for an app that is still starting, counted from the launch:
    // many times what a start takes on a loaded machine (up to a minute on two cores busy many
    // times over), so that it ends only for an app that hangs while starting. How much CPU time
    // the app gets tells nothing here: a starting app waits on its web engine's helpers for
    // seconds at a time on such a machine.
    static constexpr std::chrono::milliseconds startTimeout{300000};

    // `dataFolder` defaults to the data root, `socketPath` to socketPathFor(the data folder), found
    // once the folder exists.
    explicit SingleInstance(QString dataFolder = {}, QString socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or hands `arguments` (the program first, as in main's
    // arguments) and `token` to the one already running. When the data folder cannot be written
    // at all the app starts on its own (nothing of it can be changed) unless an app already open
    // on it takes the launch; when no socket can be made, it runs without one, and a later launch
    // says at once that it cannot reach it. May run on a thread of its own.
    std::expected<Role, SingleInstanceError> claimOrHandOver(const QStringList &arguments,
                                                            const WindowActivation::LaunchToken &token = {});

    // A launch waiting in claimOrHandOver() (on another thread) stops waiting soon and says so.
    void stopWaiting() { m_stopWaiting = true; }

    // The running instance has started: from now on a launch it does not take within
    // answerTimeout says it does not answer. Called once the app's start-up is over, before its
    // event loop runs.
    void markStarted();

    // Tests wait less than a student would.
    void setPatienceForTesting(std::chrono::milliseconds answer, std::chrono::milliseconds start);

    // The heading and sentences a launch shows for `error`: what happened, what to do, and what
    // became of the addresses the launch carried (addressNote(), the addresses after it).
    QString heading(SingleInstanceError error) const;
    QString message(SingleInstanceError error) const;
    // The same without the addresses, for a window that shows them apart.
    QString reason(SingleInstanceError error) const;
    // What became of the addresses this launch carried, once it has given up ("This launch's
    // address was not opened", or that the app has it); empty without addresses.
    QString addressNote() const;
    // The addresses this launch carried, as they may be shown (without the parts that may carry
    // codes or tokens).
    QStringList addresses() const { return m_addresses; }
    // What a launch shows while it waits for an app that is still starting.
    QString waitingHeading() const;
    QString waitingMessage() const;

    // Tests touch the lock's stand-in more often than a student's app does.
    void setRefreshPeriodForTesting(std::chrono::milliseconds period) { m_refreshPeriod = period; }

    // Known once claimOrHandOver() has run.
    QString socketPath() const { return m_socketPath; }
    QString lockPath() const { return m_lock.path(); }

    // Stops taking launches: one that arrives from now on, or has not been taken yet, waits for
    // this app to go and then starts in its place. Done when the application is about to quit.
    void stopServing();

    // The socket for one data folder: in the user's runtime folder, else in the data folder
    // itself; empty when neither is a folder of the user's alone with room for a socket's address.
    // One folder has one socket whichever path (through links) names it.
    static QString socketPathFor(const QString &dataFolder);
    // The file whose lock decides which app serves a data folder.
    static QString lockPathFor(const QString &dataFolder);

signals:
    // A later launch's command line, the program first, and its launch token.
    void launchReceived(const QStringList &arguments, const WindowActivation::LaunchToken &token);
    // This launch waits for an app that is still starting: past the time an app that has started
    // has to answer. Emitted once, from the thread that claims, with what the launch tells the
    // student meanwhile (waitingHeading(), waitingMessage()).
    void stillStarting(const QString &heading, const QString &message);
    // What the student should know of the data folder this app serves: it started on a full disk
    // or a folder it cannot write (or a runtime folder with no room), or another app has taken the
    // folder since. Emitted from whichever thread finds it.
    void warning(const QString &title, const QString &message);

private:
    enum class HandOver {
        delivered,
        silent,      // connected, but the app did not greet or take the command line in time
        letGo,       // the app closed the connection without taking the command line: it is quitting
        unreachable, // nobody (of this user's) listens on the socket
        holderGone,  // the app's process ended meanwhile
    };
    // How the app that holds the data folder is, as far as this computer can tell.
    enum class HolderState {
        unnamed, // it has not named itself yet: it has only just taken the lock
        running,
        stopped,
        gone,
    };
    // Why a launch cannot reach the app.
    enum class OutOfReach {
        noSocketHere,   // no socket this launch could look for
        otherSocket,    // the app listens on a socket this launch does not look for
        noSocketThere,  // the app has started without a socket
    };
    // Whether the app has this launch's command line: it said so, it was sent and not answered yet,
    // or nothing was sent (or the app let go of it).
    enum class Handed { no, maybe, yes };

    class Patience;

    void serve();
    void take(const LaunchWire::Launch &launch, quint64 ticket);
    HandOver handOver(const QByteArray &message, Patience &patience);
    void noteStillStarting(const Patience &patience);
    void warnOfLockProblems(bool readOnly);
    void keepLockFresh();
    void warnOfRival();
    bool socketCanExist() const;
    HolderState holderState() const;
    std::optional<OutOfReach> startedOutOfReach() const;
    void noteHolderEnded() const;
    QString processOfHolder() const;
    QString whyUnreachable() const;
    QString whyNoLock() const;
    // A path as the student reads it: "~" for the home folder.
    static QString shownPath(const QString &path);

    QString m_dataFolder;
    QString m_socketPath;
    FileLock m_lock;
    std::chrono::milliseconds m_answerLimit = answerTimeout;
    std::chrono::milliseconds m_startLimit = startTimeout;
    // Whether the last launch gave up on an app still starting (after m_startLimit) or on one that
    // had started (after m_answerLimit), for its message.
    bool m_gaveUpWhileStarting = false;
    bool m_notedStarting = false;
    OutOfReach m_outOfReach = OutOfReach::noSocketHere;
    Handed m_handed = Handed::no;
    std::atomic<bool> m_stopWaiting = false;
    // The addresses the launch carried, as they may be shown.
    QStringList m_addresses;
    std::chrono::milliseconds m_refreshPeriod = FileLock::refreshPeriod;
    QThread m_thread;
    LaunchListener *m_listener = nullptr;
    bool m_serving = false;
    bool m_listening = false;
};
