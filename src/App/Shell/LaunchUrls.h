// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>

// Addresses handed to the application on its command line (a desktop-entry "%u" launch). They
// are only noted on standard output; nothing is routed anywhere.
namespace LaunchUrls {

// The addresses among `arguments` (the first, the program, is skipped; flags and plain paths are
// not addresses), each without its query, fragment and user info, which may carry codes or tokens.
QStringList shownAddresses(const QStringList &arguments);

// One "Received URL: " line per address of shownAddresses().
QStringList receivedUrlLines(const QStringList &arguments);

// Writes those lines to standard output.
void printReceivedUrls(const QStringList &arguments);

} // namespace LaunchUrls
