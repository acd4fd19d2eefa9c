// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A session bus of the test's own: a dbus-daemon whose socket is in a short folder, so that its
// path fits a socket's address whatever TMPDIR is. The daemon ends with this object, and with the
// test process even when a crash or a time-out kills it. Needs dbus-daemon (`available()`).

#include "support/HangTimeout.h"
#include "support/ShortFolder.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>

class PrivateBus
{
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
    ~PrivateBus() { stop(); }

    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty(); }

    // The bus's address, or empty when the daemon did not come up.
    QString start(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        if (!m_sockets.isValid())
            return {};
        m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_daemon.setProcessEnvironment(environment);
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                        QStringLiteral("--address=unix:path=") + m_sockets.filePath(QStringLiteral("bus"))});
        if (!m_daemon.waitForStarted(hangTimeoutMs))
            return {};
        // The address is a whole line; a read may hand over part of it.
        const QDeadlineTimer deadline(hangTimeoutMs);
        while (!m_daemon.canReadLine()) {
            if (m_daemon.state() != QProcess::Running || deadline.hasExpired())
                return {};
            m_daemon.waitForReadyRead(int(deadline.remainingTime()));
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return m_address;
    }

    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(hangTimeoutMs)) {
            m_daemon.kill();
            m_daemon.waitForFinished(hangTimeoutMs);
        }
    }

    QString address() const { return m_address; }

    // A path in the bus's short folder, for other sockets of the test's (a runtime folder).
    QString shortPath(const QString &name) const { return m_sockets.filePath(name); }

private:
    ShortFolder m_sockets;
    QProcess m_daemon;
    QString m_address;
};
