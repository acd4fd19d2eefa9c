// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/FolderRemoval.h"

#include <QString>

#include <memory>

// The folders a test program writes in, of its own, however it was started (by the test runner, by
// ctest, by hand): one folder, made in the temporary folder the program was given when it starts,
// holds its HOME, TMPDIR and XDG config, data, cache, state and runtime folders (so no socket of a
// test meets one of the student's own app). So what Qt, Mesa, fontconfig
// and the web engine keep there (the QML disk cache, shader caches, the engine's certificate store)
// and what the tests write goes with the program: the folder is removed when it ends, after the
// application object, and the web engine with it, has gone, and when a stop signal ends it
// (FolderRemoval). Nothing is left in the home folder of whoever runs the tests, nor in /tmp.
// Without a session bus the program runs with none (libdbus would otherwise start one that
// outlives it).
//
// The folder is named <program>-<pid>-<start>-XXXXXX, by the process that owns it and the time it
// started: a program killed outright (past ctest's limit) leaves its folder, and the next run of the
// same program removes each folder of the program whose process is gone. Another run that still
// goes on keeps its own: a pid another process took since has another start time.
//
// Made first thing in main(), before the application object and any thread. A test program that a
// test starts again (a child run of the same program) keeps the folders its parent gave it.
class TestProgramFolders
{
public:
    // programPath: argv[0], which names the folder.
    explicit TestProgramFolders(const char *programPath);
    ~TestProgramFolders();
    TestProgramFolders(const TestProgramFolders &) = delete;
    TestProgramFolders &operator=(const TestProgramFolders &) = delete;

    // Keeps each test's own folders until the program ends, where the web engine keeps a profile
    // for the whole run: it writes into the profile's folders until it shuts down, which is after
    // the last test (a folder removed at a test's end would be made again and left behind).
    static void keepTestFoldersToTheEnd() { s_testFoldersKept = true; }
    static bool testFoldersKeptToTheEnd() { return s_testFoldersKept; }

private:
    static inline bool s_testFoldersKept = false;
    QString m_root; // none in a child run
    std::unique_ptr<FolderRemoval> m_removal;
};
