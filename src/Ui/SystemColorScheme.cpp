// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ui/SystemColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace {

// Bus name, object path and interface of the settings portal, shared by the SettingChanged
// subscription and the Read call so both reach the same object.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// Strips at most four QDBusVariant layers, stopping at the first value that is not one; anything
// nested deeper comes back still wrapped.
QVariant unwrap(QVariant value)
{
    // Read answers a variant holding a variant; SettingChanged sends one level.
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

SystemColorScheme &SystemColorScheme::shared()
{
    // Created on the first call with qApp as parent; the palette is read during that construction,
    // so the first call must come before the theme sets its own palette.
    static SystemColorScheme *instance = new SystemColorScheme(QDBusConnection::sessionBus(), qApp);
    return *instance;
}

SystemColorScheme::SystemColorScheme(const QDBusConnection &connection, QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = connection;
    // Without a session bus nothing is subscribed or read, so prefersDark follows the palette
    // reading alone.
    if (!bus.isConnected())
        return;
    // The slot is found by its signature's type names: QDBusVariant must be known by name first,
    // or the subscription fails quietly while the start-up read still works.
    qRegisterMetaType<QDBusVariant>();
    if (!bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                     SLOT(onSettingChanged(QString,QString,QDBusVariant))))
        qWarning("The desktop's light or dark setting cannot be followed while the app runs.");
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    // Asynchronous with a short time-out: start-up never waits on a missing portal.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        // The reply is dropped on an error or time-out, on an empty answer, or when a
        // SettingChanged has already arrived, since that value is newer.
        if (!m_changeAnnounced && reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            applyPortalValue(reply.arguments().constFirst());
    });
}

std::optional<bool> SystemColorScheme::prefersDarkFromPortalValue(const QVariant &value)
{
    const QVariant plain = unwrap(value);
    bool ok = false;
    const uint scheme = plain.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    // Example: a Read answer wrapping 1 twice unwraps to 1 and gives true; 0, 3 or the string
    // "dark" give no value.
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

void SystemColorScheme::onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    if (nameSpace == appearanceNamespace && key == colorSchemeKey) {
        m_changeAnnounced = true;
        applyPortalValue(value.variant());
    }
}

void SystemColorScheme::applyPortalValue(const QVariant &value)
{
    // Signals only when the effective answer moves: with a dark palette, a portal value of 1
    // replacing no answer keeps prefersDark true and emits nothing.
    const bool before = prefersDark();
    m_portalPrefersDark = prefersDarkFromPortalValue(value);
    if (prefersDark() != before)
        Q_EMIT prefersDarkChanged();
}

bool SystemColorScheme::paletteIsDark()
{
    // Lightness below one half, on the active Window colour, counts as dark.
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Window).lightnessF() < 0.5f;
}
