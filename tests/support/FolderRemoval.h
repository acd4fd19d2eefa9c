// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

#include <thread>

// Removes a test program's folder however the program ends: at its own end (removeNow, after the
// application object and the web engine have gone), or at SIGINT, SIGTERM or SIGHUP (ctest's
// interruption, Ctrl-C, a closed terminal), after which the program ends by that signal, as it
// would have without this.
//
// At a signal, the handler only wakes a thread of this object's own, which removes the folder off
// the signal's path. The program's other threads (the tests', the web engine's) would write into
// the folder meanwhile, and the engine makes a missing folder again: they are held still first, each
// parked in a handler of a real-time signal nothing else uses, so nothing is written once the
// folder has gone. A signal the program was started with ignored (nohup, a shell's background job)
// stays ignored. A process forked from the program ends by the signal as it would have.
//
// A program killed outright (SIGKILL: ctest's limit) runs nothing: the next run of the same program
// removes what it left (see TestProgramFolders).
class FolderRemoval
{
public:
    // Made first thing in main(), before any other thread: `folder` is absolute.
    explicit FolderRemoval(QByteArray folder);
    // Same as removeNow().
    ~FolderRemoval();
    FolderRemoval(const FolderRemoval &) = delete;
    FolderRemoval &operator=(const FolderRemoval &) = delete;

    // Removes the folder now, at the program's own end; a stop signal that came meanwhile ends the
    // program afterwards. False when something could not be removed.
    bool removeNow();

    // Removes `path` and everything in it, whatever modes the tests left on it, without following
    // a link. Safe in a signal's path: system calls only, no allocation and no lock. True when
    // `path` is gone.
    static bool removeTree(const char *path);

private:
    QByteArray m_folder;
    std::thread m_watcher;
    bool m_removed = false;
};
