// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backend/BackendSettings.h"

#include "Platform/DefaultsStore.h"

namespace BackendSettings {

// Environment variable, then stored setting, then built-in default; each is trimmed, and a blank
// one falls through to the next.
QString baseUrl()
{
    const QString fromEnvironment = qEnvironmentVariable("VEMPARISTO_BACKEND_URL").trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (const auto stored = DefaultsStore::standard().string(baseUrlKey); stored && !stored->trimmed().isEmpty())
        return stored->trimmed();
    return defaultBaseUrl;
}

QUrl endpoint(const QString &path)
{
    QString base = baseUrl();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + path, QUrl::StrictMode);
    // No host, or a scheme other than http or https (in any letter case), yields an empty, invalid
    // QUrl.
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return {};
    return url;
}


} // namespace BackendSettings
