// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QTemporaryDir>

// A data and config root for the web tests whose credentials live in an owner-only file, so that
// a second process started on the same root finds the stored session (the shared test
// environment keeps secrets in memory). With `existingRoot` the root is taken over, not made. The
// root goes with the program's own folder, after the web engine has shut down (TestProgramFolders).
class WebTestEnvironment
{
public:
    explicit WebTestEnvironment(const QString &existingRoot = QString());
    ~WebTestEnvironment();
    WebTestEnvironment(const WebTestEnvironment &) = delete;
    WebTestEnvironment &operator=(const WebTestEnvironment &) = delete;

    QString root() const { return m_root; }
    QString configDir() const { return m_root + QStringLiteral("/config"); }
    QString dataDir() const { return m_root + QStringLiteral("/data"); }
    QString settingsFile() const { return configDir() + QStringLiteral("/settings.json"); }

private:
    QTemporaryDir m_dir;
    QString m_root;
};
