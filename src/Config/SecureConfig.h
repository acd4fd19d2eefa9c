// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// Looks up a configuration value such as "GEMINI_API_KEY":
//   1. the process environment, when set and not empty;
//   2. a ".env" file (KEY=VALUE lines), read once: first from the root of the source tree the
//      application was built from, then from the working directory — developer set-ups only,
//      nothing of the kind ships inside the application;
//   3. the secret store (API keys are credentials), when present and not empty.
// Never fails and never logs; answers nothing when no place has the key (callers treat that, and an
// empty answer, as a missing key). Callable from any thread.
namespace SecureConfig {

std::optional<QString> value(const QString &key);

// The value the first readable ".env" file gives the key: an empty value stays the empty text;
// nothing when the file has no such key or no file could be read. The file is read once per
// process, on first need, and never reloaded.
std::optional<QString> dotEnvValue(const QString &key);

// The KEY=VALUE lines of a ".env" file: CR and LF both end a line; "#" starts a comment line; the
// line splits at the first "=" and needs text on both sides; spaces and tabs around key and value
// go, then every quote character (' or ") at both ends of the value. Later lines win.
QHash<QString, QString> parseDotEnv(const QString &text);

// The KEY=VALUE rules of a ".env" file applied to `text` (later lines win).
std::optional<QString> valueInEnvText(const QString &text, const QString &key);

// Tests choose which ".env" files are tried (in order) and forget what was loaded.
// An empty list means "no .env file"; std::nullopt restores the built-in places.
void setEnvFileCandidatesForTesting(std::optional<QStringList> paths);

} // namespace SecureConfig
