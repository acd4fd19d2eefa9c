// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

// Where a launch's command line may travel: a later launch hands it, codes in addresses included,
// to whoever listens on the socket, so the socket lives only in a folder nobody else can put a
// file in, and each end makes sure the other is this user.
namespace LaunchSocket {

// `folder` is a folder (not a link to one) of this user that no one else may enter or write.
bool isPrivateFolder(const QString &folder);

// A socket can listen at `path`: it fits a local socket's address as Qt's listen makes it.
bool fitsAddress(const QString &path);

// The process at the other end of the connected local socket `descriptor` runs as this user.
bool peerIsThisUser(qintptr descriptor);

} // namespace LaunchSocket
