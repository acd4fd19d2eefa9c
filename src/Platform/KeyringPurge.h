// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <chrono>

// Removal of items that an earlier version left in the system keyring. The keyring is reached
// through QtKeychain, which deletes one item by service and key, so the caller names the keys.
//
// Asynchronous and bounded: whatever has not answered by `bound` is abandoned, so a keyring that
// never answers costs about a second and blocks nothing. Where no keyring is reachable it does
// nothing. The application's own item (SecretStore's service) is refused.
namespace KeyringPurge {

// The number of items deleted.
QCoro::Task<int> deleteItems(QString service, QStringList keys,
                             std::chrono::milliseconds bound = std::chrono::milliseconds(1000));

} // namespace KeyringPurge
