// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QTemporaryDir>

// Points the process at a fresh temporary data and config root for the life of the object:
// VEMPARISTO_DATA_DIR / VEMPARISTO_CONFIG_DIR are set, the standard DefaultsStore is a new store in
// that folder, and the shared SecretStore keeps secrets in memory. Restores the previous state
// when destroyed, the shared CrashReporter stopped, and removes the folder (in a web test program
// it goes with the program's own, after the web engine: see TestProgramFolders). Use one per test (a
// fixture member).
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment &) = delete;
    TestEnvironment &operator=(const TestEnvironment &) = delete;

    QString root() const { return m_dir.path(); }
    QString dataDir() const;
    QString configDir() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previousData;
    QByteArray m_previousConfig;
};
