// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The desktop's light or dark preference is read from the settings portal at start and followed
// while the app runs, as the portal announces each change. The portal here is a stand-in on a
// private session bus that answers and signals as the real one does.
#include "Ui/SystemColorScheme.h"
#include "support/HangTimeout.h"
#include "support/PrivateBus.h"
#include "support/Sentinels.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QPalette>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

// org.freedesktop.portal.Settings as xdg-desktop-portal serves it: Read answers a variant that
// holds a variant holding the value (a long-standing quirk of the portal), an unknown setting is
// refused with NotFound, and a change is announced as SettingChanged(s namespace, s key, v value).
class StandInPortal : public QDBusVirtualObject
{
public:
    explicit StandInPortal(QDBusConnection bus) : m_bus(std::move(bus)) {}

    uint scheme = 0;
    // The next Read is answered only by answerHeldRead(), with the scheme of that moment.
    bool holdNextRead = false;
    std::optional<QDBusMessage> heldRead;

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != settingsInterface || message.member() != QStringLiteral("Read"))
            return false;
        if (holdNextRead) {
            holdNextRead = false;
            heldRead = message;
            return true;
        }
        answer(message, connection);
        return true;
    }

    void answerHeldRead()
    {
        answer(*heldRead, m_bus);
        heldRead.reset();
    }

    QString introspect(const QString &) const override { return {}; }

    void change(const QString &nameSpace, const QString &key, const QVariant &value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

private:
    void answer(const QDBusMessage &message, const QDBusConnection &connection) const
    {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() == 2 && arguments[0].toString() == appearance && arguments[1].toString() == colorScheme) {
            const QDBusVariant inner{QVariant(scheme)};
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner)))));
        } else {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                     QStringLiteral("Requested setting not found")));
        }
    }

    QDBusConnection m_bus;
};

class SystemColorSchemeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!PrivateBus::available())
            GTEST_SKIP() << "needs dbus-daemon";
        ASSERT_FALSE(privateBus.start().isEmpty());
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("app"));
        privateBus.stop();
    }

    // The portal on its own connection, holding the portal's name, before the app asks.
    StandInPortal &startPortal(uint scheme)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(privateBus.address(), QStringLiteral("stand-in-portal"));
        EXPECT_TRUE(bus.isConnected());
        portal = std::make_unique<StandInPortal>(bus);
        portal->scheme = scheme;
        EXPECT_TRUE(bus.registerVirtualObject(portalPath, portal.get()));
        EXPECT_TRUE(bus.registerService(portalService));
        return *portal;
    }

    QDBusConnection appBus() { return QDBusConnection::connectToBus(privateBus.address(), QStringLiteral("app")); }

    // The portal answers in the order it was asked, and the app is handed its answers in that
    // order: once a Read asked now is answered and the calls queued by then have run, every
    // answer the portal sent before has reached the app.
    bool portalAnswersArrived()
    {
        QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
        read << appearance << colorScheme;
        QDBusPendingCall call = appBus().asyncCall(read, hangTimeoutMs);
        return QTest::qWaitFor([&] { return call.isFinished(); }, hangTimeoutMs) && !call.isError()
               && waitForQueuedEvents();
    }

    PrivateBus privateBus;
    std::unique_ptr<StandInPortal> portal;
};

TEST_F(SystemColorSchemeTest, FollowsThePortalsAnswerAndEachChangeItAnnounces)
{
    StandInPortal &stand = startPortal(1);
    SystemColorScheme scheme(appBus());
    QSignalSpy changed(&scheme, &SystemColorScheme::prefersDarkChanged);
    // The start-up read: dark (the palette may say so already: the answer is waited for too).
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheme.prefersDark(); }, hangTimeoutMs));
    ASSERT_TRUE(portalAnswersArrived());

    // The desktop turns light while the app runs.
    changed.clear();
    stand.change(appearance, colorScheme, QVariant(uint(2)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, hangTimeoutMs));
    EXPECT_FALSE(scheme.prefersDark());

    // Other settings pass by; the dark change sent after them is the only one that counts.
    changed.clear();
    stand.change(appearance, QStringLiteral("accent-color"), QVariant(uint(1)));
    stand.change(QStringLiteral("org.gnome.desktop.interface"), colorScheme, QVariant(uint(1)));
    stand.change(appearance, colorScheme, QVariant(uint(1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, hangTimeoutMs));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(scheme.prefersDark());

    // The same value again is no change.
    stand.change(appearance, colorScheme, QVariant(uint(1)));
    stand.change(appearance, colorScheme, QVariant(uint(2)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 2; }, hangTimeoutMs));
    EXPECT_FALSE(scheme.prefersDark());
}

// "No preference" hands the choice back to the desktop palette (a light one here).
TEST_F(SystemColorSchemeTest, NoPreferenceFallsBackToTheDesktopPalette)
{
    const QPalette before = QGuiApplication::palette();
    const auto restore = qScopeGuard([&before] { QGuiApplication::setPalette(before); });
    QGuiApplication::setPalette(QPalette(QColor(0xf0, 0xf0, 0xf0)));

    StandInPortal &stand = startPortal(1);
    SystemColorScheme scheme(appBus());
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheme.prefersDark(); }, hangTimeoutMs));

    stand.change(appearance, colorScheme, QVariant(uint(0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scheme.prefersDark(); }, hangTimeoutMs));
}

// No portal on the bus: the palette decides, and start-up does not wait for an answer.
TEST_F(SystemColorSchemeTest, WithoutAPortalThePaletteDecides)
{
    SystemColorScheme withoutPortal(QDBusConnection(QStringLiteral("no bus")));
    SystemColorScheme scheme(appBus());
    EXPECT_EQ(scheme.prefersDark(), withoutPortal.prefersDark());
}

} // namespace

// A change the portal announces while the app's start-up read is still unanswered is newer than
// that answer: the answer that comes after it does not undo it.
TEST_F(SystemColorSchemeTest, AChangeAnnouncedBeforeTheStartUpAnswerStands)
{
    StandInPortal &stand = startPortal(1);
    stand.holdNextRead = true;
    SystemColorScheme scheme(appBus());
    QSignalSpy changed(&scheme, &SystemColorScheme::prefersDarkChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stand.heldRead.has_value(); }, hangTimeoutMs));

    stand.scheme = 2;
    stand.change(appearance, colorScheme, QVariant(uint(2)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scheme.prefersDark(); }, hangTimeoutMs));
    const int changesBefore = int(changed.count());

    // The late answer still says dark, as the portal read it before the change.
    stand.scheme = 1;
    stand.answerHeldRead();
    stand.scheme = 2;
    ASSERT_TRUE(portalAnswersArrived());
    EXPECT_FALSE(scheme.prefersDark());
    EXPECT_EQ(changed.count(), changesBefore);
}
