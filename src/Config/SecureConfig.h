#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Looks up a configuration value such as "GEMINI_API_KEY":
//   1. the process environment, when set and not empty;
//   2. a ".env" file (KEY=VALUE lines), read once: first from the root of the source tree the
//      application was built from, then from the working directory — developer set-ups only,
//      nothing of the kind ships inside the application;
//   3. the secret store (API keys are credentials), when present and not empty.
// Never fails; answers nothing when no place has the key.
namespace SecureConfig {

std::optional<QString> value(const QString &key);

// The KEY=VALUE rules of a ".env" file applied to `text` (later lines win).
std::optional<QString> valueInEnvText(const QString &text, const QString &key);

// Tests choose which ".env" files are tried (in order) and forget what was loaded.
// An empty list means "no .env file"; std::nullopt restores the built-in places.
void setEnvFileCandidatesForTesting(std::optional<QStringList> paths);

} // namespace SecureConfig
