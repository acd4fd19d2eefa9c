// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The keyring backend against a real Secret Service: a private session bus and an unlocked
// gnome-keyring in a temporary home, so no one's own keyring is touched. The scenarios run in a
// child process of this test executable that talks only to that bus (a process keeps its first
// session-bus connection for life, so the parent cannot switch buses between tests). Skipped where
// dbus-daemon or gnome-keyring-daemon is not installed.
#include "Platform/SecretStore.h"
#include "support/HangTimeout.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr const char *privateBusVariable = "VEMPARISTO_TEST_PRIVATE_BUS";

class PrivateKeyring
{
public:
    ~PrivateKeyring()
    {
        QDBusConnection::disconnectFromBus(probeName());
        for (QProcess *process : {&m_keyring, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }

    static bool available()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty();
    }

    // The bus address, or empty when the service did not come up.
    QString start()
    {
        // The daemons end with this process, even when a crash or a time-out kills it.
        for (QProcess *process : {&m_bus, &m_keyring})
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                     QStringLiteral("--address=unix:path=") + m_home.path() + QStringLiteral("/bus")});
        if (!m_bus.waitForStarted(hangTimeoutMs) || !m_bus.waitForReadyRead(hangTimeoutMs))
            return {};
        const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();
        if (address.isEmpty())
            return {};

        m_keyring.setProcessEnvironment(environment(address));
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(hangTimeoutMs))
            return {};
        m_keyring.write("test-password"); // creates and unlocks the default keyring
        m_keyring.waitForBytesWritten(hangTimeoutMs);
        m_keyring.closeWriteChannel();

        QDBusConnection bus = QDBusConnection::connectToBus(address, probeName());
        QDeadlineTimer deadline(hangTimeoutMs);
        while (!deadline.hasExpired()) {
            if (bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
                return address;
            QThread::msleep(20);
        }
        return {};
    }

    QProcessEnvironment environment(const QString &address) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        environment.insert(QString::fromLatin1(privateBusVariable), address);
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
        const QString runtime = m_home.path() + QStringLiteral("/run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        return environment;
    }

private:
    static QString probeName() { return QStringLiteral("vemparisto-keyring-probe"); }

    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_keyring;
};

TEST(SecretStoreKeyringTest, KeyringBackendAgainstAPrivateSecretService)
{
    if (!PrivateKeyring::available())
        GTEST_SKIP() << "dbus-daemon and gnome-keyring-daemon are needed";
    PrivateKeyring keyring;
    const QString address = keyring.start();
    ASSERT_FALSE(address.isEmpty()) << "the private Secret Service did not start";

    QProcess child;
    child.setProcessEnvironment(keyring.environment(address));
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SecretStoreKeyringScenario.*"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests")) << output.toStdString();
}

// The scenarios, run only in the child started above (disabled otherwise: on a desktop they would
// reach the real keyring).
class SecretStoreKeyringScenario : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QByteArray privateBus = qgetenv(privateBusVariable);
        if (privateBus.isEmpty() || privateBus != qgetenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "runs only on the keyring test's private bus";
    }

    QString path() const { return m_dir.path() + QStringLiteral("/secrets.json"); }
    std::unique_ptr<SecretStore> loaded() const
    {
        auto store = std::make_unique<SecretStore>(SecretStore::Backend::Keyring, path());
        // The service is there: a slow first answer (a sanitizer build) must not read as none.
        store->setKeyringAnswerBound(std::chrono::seconds(30));
        QCoro::waitFor(store->load());
        return store;
    }

    QTemporaryDir m_dir;
};

TEST_F(SecretStoreKeyringScenario, DISABLED_SecretsLiveInTheKeyringAndNotInAFile)
{
    {
        auto store = loaded();
        ASSERT_EQ(store->backend(), SecretStore::Backend::Keyring);
        store->setValue(QStringLiteral("com.vemparisto.canvas.canvas_access_token"), QStringLiteral("first"));
        store->setValue(QStringLiteral("com.vemparisto.canvas.canvas_access_token"), QStringLiteral("second"));
        store->setValue(QStringLiteral("com.vemparisto.canvas.google_refresh_token"), QStringLiteral("g"));
        store->remove(QStringLiteral("com.vemparisto.canvas.google_refresh_token"));
        // The store goes away with its writes still queued; they are written all the same.
    }
    auto reloaded = loaded(); // keyring jobs run in order, so this read comes after every write
    EXPECT_EQ(reloaded->backend(), SecretStore::Backend::Keyring);
    EXPECT_EQ(reloaded->value(QStringLiteral("com.vemparisto.canvas.canvas_access_token")), QStringLiteral("second"));
    EXPECT_FALSE(reloaded->contains(QStringLiteral("com.vemparisto.canvas.google_refresh_token")));
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(SecretStoreKeyringScenario, DISABLED_FileLeftFromARunWithoutKeyringMovesIntoTheKeyring)
{
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"com.vemparisto.canvas.auth_access_token":"from-file"})");
    }
    auto store = loaded();
    EXPECT_EQ(store->backend(), SecretStore::Backend::Keyring);
    EXPECT_EQ(store->value(QStringLiteral("com.vemparisto.canvas.auth_access_token")), QStringLiteral("from-file"));

    auto reloaded = loaded();
    EXPECT_EQ(reloaded->value(QStringLiteral("com.vemparisto.canvas.auth_access_token")), QStringLiteral("from-file"));
    QDeadlineTimer deadline(hangTimeoutMs);
    while (QFile::exists(path()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(QFile::exists(path())); // removed once the keyring holds its secrets
}

} // namespace
