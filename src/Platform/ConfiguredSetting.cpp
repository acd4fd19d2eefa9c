// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/ConfiguredSetting.h"

#include "Platform/DefaultsStore.h"
#include "Platform/SecretStore.h"

QString configuredSetting(const char *environmentName, const QString &key, const QString &fallback, bool secret)
{
    const QString fromEnvironment = qEnvironmentVariable(environmentName).trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const auto stored = secret ? SecretStore::shared().value(key) : DefaultsStore::standard().string(key);
    if (stored && !stored->trimmed().isEmpty())
        return stored->trimmed();
    return fallback;
}
