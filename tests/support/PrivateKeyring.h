// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A real Secret Service for tests: a private session bus and an unlocked gnome-keyring in a
// temporary home, so no one's own keyring is touched. A process keeps its first session-bus
// connection for life, so what talks to this keyring runs in a child process started with
// `environment()`. The keyring can be paused (it then never answers), and locked as a screen lock
// locks it (its items stay, and only a prompt would open them; the bus has no display to show
// a prompt on). Needs dbus-daemon and gnome-keyring-daemon (`available()`);
// links Qt6::DBus.

#include "support/HangTimeout.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

class PrivateKeyring
{
public:
    // Set in the children's environment to the private bus's address: a scenario that must not
    // reach anyone's own keyring checks it against DBUS_SESSION_BUS_ADDRESS.
    static constexpr const char *privateBusVariable = "VEMPARISTO_TEST_PRIVATE_BUS";

    PrivateKeyring() = default;
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;
    ~PrivateKeyring()
    {
        QDBusConnection::disconnectFromBus(probeName());
        resume();
        if (m_keyring.state() != QProcess::NotRunning) {
            m_keyring.kill();
            m_keyring.waitForFinished(2000);
        }
        m_bus.stop();
    }

    static bool available()
    {
        return PrivateBus::available() && !QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty();
    }

    // The bus address, or empty when the service did not come up.
    QString start()
    {
        // The keyring ends with this process, even when a crash or a time-out kills it.
        m_keyring.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // What the bus starts has no display (nor has the keyring): an unlock prompt cannot show,
        // nor wait for ever for someone to answer it.
        QProcessEnvironment busEnvironment = QProcessEnvironment::systemEnvironment();
        busEnvironment.remove(QStringLiteral("DISPLAY"));
        busEnvironment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (m_bus.start(busEnvironment).isEmpty())
            return {};
        return startKeyring() ? m_bus.address() : QString();
    }

    // Locks the default collection through the Secret Service's own call, as a screen lock does.
    bool lock()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), probeName());
        const QDBusReply<QDBusObjectPath> collection = bus.call(QDBusMessage::createMethodCall(
            secretsName(), secretsPath(), QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"))
            << QStringLiteral("default"));
        if (!collection.isValid() || collection.value().path() == QLatin1String("/"))
            return false;
        const QDBusMessage locked = bus.call(QDBusMessage::createMethodCall(secretsName(), secretsPath(),
                                                                            QStringLiteral("org.freedesktop.Secret.Service"),
                                                                            QStringLiteral("Lock"))
                                             << QVariant::fromValue(QList<QDBusObjectPath>{collection.value()}));
        return locked.type() == QDBusMessage::ReplyMessage
            && qdbus_cast<QList<QDBusObjectPath>>(locked.arguments().value(0)).contains(collection.value());
    }

    // Unlocks it again, as the next login does: the daemon starts anew with the password.
    bool unlock()
    {
        if (m_keyring.state() != QProcess::NotRunning) {
            resume();
            m_keyring.terminate();
            if (!m_keyring.waitForFinished(hangTimeoutMs))
                return false;
        }
        // Gone from the bus before the new one comes, so that the wait below sees the new one.
        QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), probeName());
        QDeadlineTimer gone(hangTimeoutMs);
        while (!gone.hasExpired() && bus.interface()->isServiceRegistered(secretsName()))
            QThread::msleep(20);
        return startKeyring();
    }

    // A keyring that does not answer until `resume`: the daemon is stopped (SIGSTOP).
    bool pause() { return signal(SIGSTOP); }
    bool resume() { return signal(SIGCONT); }

    // What a child needs to reach this keyring only: the bus, and a home of its own.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        environment.insert(QString::fromLatin1(privateBusVariable), m_bus.address());
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path() + QStringLiteral("/cache"));
        // The keyring's control socket is made in the runtime folder.
        const QString runtime = m_bus.shortPath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        return environment;
    }

    // In a child: whether this process talks to a private keyring's bus.
    static bool onPrivateBus()
    {
        const QByteArray privateBus = qgetenv(privateBusVariable);
        return !privateBus.isEmpty() && privateBus == qgetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    static QString probeName() { return QStringLiteral("vemparisto-keyring-probe"); }
    static QString secretsName() { return QStringLiteral("org.freedesktop.secrets"); }
    static QString secretsPath() { return QStringLiteral("/org/freedesktop/secrets"); }

    // The daemon, unlocking (or creating) the login keyring with the password; true once it serves.
    bool startKeyring()
    {
        QProcessEnvironment keyringEnvironment = environment();
        keyringEnvironment.remove(QStringLiteral("DISPLAY"));
        keyringEnvironment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_keyring.setProcessEnvironment(keyringEnvironment);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(hangTimeoutMs))
            return false;
        m_keyring.write("test-password"); // creates and unlocks the default keyring
        m_keyring.waitForBytesWritten(hangTimeoutMs);
        m_keyring.closeWriteChannel();

        QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), probeName());
        QDeadlineTimer deadline(hangTimeoutMs);
        while (!deadline.hasExpired()) {
            if (bus.isConnected() && bus.interface()->isServiceRegistered(secretsName()))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    // To the daemon alone, never to a group (a process that ended has no number).
    bool signal(int number)
    {
        const qint64 pid = m_keyring.processId();
        return m_keyring.state() == QProcess::Running && pid > 0 && ::kill(pid_t(pid), number) == 0;
    }

    QTemporaryDir m_home;
    PrivateBus m_bus; // its short folder holds the runtime folder too
    QProcess m_keyring;
};
