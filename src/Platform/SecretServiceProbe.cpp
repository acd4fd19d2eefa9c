// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/SecretServiceProbe.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QList>

#include <atomic>

#include <QCoro/QCoroSignal>

namespace SecretServiceProbe {

namespace {

// The session bus a Secret Service would be on; empty when there is none to reach.
QString sessionBusAddress()
{
    const QString named = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!named.isEmpty())
        return named;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket = runtime + QStringLiteral("/bus");
    if (!runtime.isEmpty() && QFileInfo(socket).exists())
        return QStringLiteral("unix:path=") + socket;
    return {};
}

Reach reachOf(const QDBusError &error)
{
    const QString name = error.name();
    // The bus could not start a service of that name, or none is installed.
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
        || name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")))
        return Reach::noService;
    if (error.type() == QDBusError::Disconnected)
        return Reach::noBus;
    return Reach::silent;
}

} // namespace

QMap<QString, QString> keychainAttributes(const QString &service, const QString &key)
{
    // QtKeychain's libsecret schema names the key "user" and the service "server".
    return {{QStringLiteral("user"), key}, {QStringLiteral("server"), service}};
}

QCoro::Task<Items> find(QMap<QString, QString> attributes, std::chrono::milliseconds bound)
{
    Items items;
    const QString address = sessionBusAddress();
    if (address.isEmpty()) {
        items.reach = Reach::noBus;
        co_return items;
    }
    static const int registered = [] {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        return 0;
    }();
    Q_UNUSED(registered)

    // A connection of its own, to the address read now: the process's shared session connection
    // may have been made for another bus, or never (and would then autolaunch one).
    static std::atomic<int> probes = 0;
    const QString name = QStringLiteral("vemparisto-secret-service-probe-%1").arg(++probes);
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        items.reach = Reach::noBus;
        co_return items;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("SearchItems"));
    call << QVariant::fromValue(attributes);
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, int(bound.count())));
    if (!watcher.isFinished()) {
        // D-Bus ends the call with an error at `bound`; the margin only covers that error's way here.
        (void)co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished, bound + std::chrono::seconds(5));
    }
    if (!watcher.isFinished()) {
        items.reach = Reach::silent;
    } else if (watcher.isError()) {
        items.reach = reachOf(watcher.error());
    } else {
        const QDBusMessage reply = watcher.reply();
        if (reply.arguments().size() == 2) {
            items.reach = Reach::answered;
            items.unlocked = int(qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).size());
            items.locked = int(qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).size());
        }
    }
    bus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name);
    co_return items;
}

} // namespace SecretServiceProbe
