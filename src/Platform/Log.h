// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QUrl>

// Log lines go through Qt's categorised logging. A category is "subsystem.category", for example
// "com.vemparisto.canvas.API"; each component declares its own with VEMPARISTO_LOG_CATEGORY and
// every message begins with an emoji and a bracketed tag ("❌ [API] ...").
//
//   VEMPARISTO_LOG_CATEGORY(lcCanvasAPI, "com.vemparisto.canvas", "API")
//   qCInfo(lcCanvasAPI).noquote() << "⬇️ [API] Downloading file from" << Log::redactUrl(url);
//
// Logs never hold tokens, passwords, keys, codes, cookies or e-mail addresses.
#define VEMPARISTO_LOG_CATEGORY(name, subsystem, category) \
    Q_LOGGING_CATEGORY(name, subsystem "." category, QtInfoMsg)

namespace Log {

// Scheme, host, port and path of an address; the query, fragment and user info are dropped
// (Canvas download addresses carry a "verifier" in their query).
QString redactUrl(const QUrl &url);
QString redactUrl(const QString &url);

// "12 characters" instead of a secret's value, for the few places that must say something
// about a token.
QString describeSecret(const QString &secret);

// Installs the process-wide message handler: one line per message, "category: message",
// written to standard error. Called once by main().
void installMessageHandler();

} // namespace Log
