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
// Logs never hold tokens, passwords, keys, codes, cookies or e-mail addresses. Each line is also
// passed through redactText on its way out, so an address a component let slip is still not
// written.
#define VEMPARISTO_LOG_CATEGORY(name, subsystem, category) \
    Q_LOGGING_CATEGORY(name, subsystem "." category, QtInfoMsg)

namespace Log {

// Scheme, host, port and path of an address; the query, fragment and user info are dropped
// (Canvas download addresses carry a "verifier" in their query), and an e-mail address in the
// path (a Google calendar id) is redacted.
QString redactUrl(const QUrl &url);
QString redactUrl(const QString &url);

// `text` with every e-mail address, written plainly or percent-encoded, shown as "…@…", and every
// address with a scheme in it ("https://…") as redactUrl writes it.
QString redactText(const QString &text);

// "12 characters" instead of a secret's value, for the few places that must say something
// about a token.
QString describeSecret(const QString &secret);

// The line the message handler writes for a message: time, category, level and the redacted
// message, ending in a newline.
QString formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Installs the process-wide message handler: formatLine for each message, written to standard
// error. Called once by main().
void installMessageHandler();

} // namespace Log
