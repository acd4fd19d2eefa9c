// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>
#include <chrono>

// Asks the session's Secret Service (the freedesktop "org.freedesktop.secrets" API that
// gnome-keyring and KWallet serve) which of its items match, locked ones included, without
// unlocking anything and so without a prompt.
//
// QtKeychain cannot tell this: through libsecret, a read of an item in a locked collection answers
// "not found" once the unlock prompt is dismissed, and a removal of it answers success while the
// item stays. Only the service's own list says whether an item is there.
//
// The bus is the one DBUS_SESSION_BUS_ADDRESS names, else "$XDG_RUNTIME_DIR/bus"; none is ever
// started (no autolaunch).
namespace SecretServiceProbe {

enum class Reach {
    answered,  // the service listed the matching items
    noBus,     // no session bus could be reached
    noService, // the bus has no Secret Service, nor one it can start
    silent,    // the service did not answer within the bound, or answered with an error
};

struct Items
{
    Reach reach = Reach::silent;
    int unlocked = 0;
    int locked = 0;
    bool any() const { return unlocked + locked > 0; }
};

// The items whose attributes include all of `attributes`.
QCoro::Task<Items> find(QMap<QString, QString> attributes, std::chrono::milliseconds bound);

// The attributes QtKeychain gives an item of `service` and `key`.
QMap<QString, QString> keychainAttributes(const QString &service, const QString &key);

} // namespace SecretServiceProbe
