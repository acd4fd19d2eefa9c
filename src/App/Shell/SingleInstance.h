// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

// One running app per data folder. The first launch listens on a local socket in the user's
// runtime folder; a later launch (a desktop-entry "%u" start with an address, or a plain one)
// hands its command line to it and exits, so the running window handles the address as it would
// at launch. The socket's file is the user's alone, so no other account can hand anything over.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role { Primary, Secondary };

    // `socketPath` defaults to socketPathFor(the data folder).
    explicit SingleInstance(QString socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or hands `arguments` (the program first, as in main's
    // arguments) to the one already running. A socket left behind by a crashed run is taken over.
    // When no socket can be made at all the app still starts, on its own.
    Role claimOrHandOver(const QStringList &arguments);

    QString socketPath() const { return m_socketPath; }

    // The socket in the user's runtime folder for one data folder.
    static QString socketPathFor(const QString &dataFolder);

signals:
    // A later launch's command line, the program first.
    void argumentsReceived(const QStringList &arguments);

private:
    bool listen();
    bool handOver(const QStringList &arguments) const;
    void readConnection();

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};
