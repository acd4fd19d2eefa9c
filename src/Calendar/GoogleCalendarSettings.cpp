// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/GoogleCalendarSettings.h"

#include "Backend/GoogleSignInSettings.h"
#include "Platform/ConfiguredSetting.h"

// Each field takes the first of its environment variable, its stored setting and its default that
// is set. The client id and secret have an empty default, so when neither source sets the id it
// comes back empty, which isPlaceholder reports. Only the secret is read with the last argument
// true.
GoogleCalendarSettings GoogleCalendarSettings::current()
{
    GoogleCalendarSettings settings;
    settings.authUrl = QUrl(configuredSetting("VEMPARISTO_GOOGLE_AUTH_URL", GoogleSignInSettings::authUrlKey,
                                              GoogleSignInSettings::defaultAuthUrl, false));
    settings.tokenUrl = QUrl(configuredSetting("VEMPARISTO_GOOGLE_TOKEN_URL", GoogleSignInSettings::tokenUrlKey,
                                               GoogleSignInSettings::defaultTokenUrl, false));
    settings.revokeUrl = QUrl(configuredSetting("VEMPARISTO_GOOGLE_REVOKE_URL", revokeUrlKey, defaultRevokeUrl, false));
    settings.apiUrl = QUrl(configuredSetting("VEMPARISTO_GOOGLE_API_URL", apiUrlKey, defaultApiUrl, false));
    settings.clientId = configuredSetting("VEMPARISTO_GOOGLE_CLIENT_ID", GoogleSignInSettings::clientIdKey, {}, false);
    settings.clientSecret = configuredSetting("VEMPARISTO_GOOGLE_CLIENT_SECRET", GoogleSignInSettings::clientSecretKey, {}, true);
    return settings;
}

// An unset client id counts as a placeholder too, because current() gives an empty id when nothing
// sets it.
bool GoogleCalendarSettings::isPlaceholder(const QString &clientId)
{
    return clientId.isEmpty() || clientId == QStringLiteral("YOUR_GOOGLE_CLIENT_ID")
           || clientId == QStringLiteral("MISSING_GOOGLE_CLIENT_ID");
}

QUrl GoogleCalendarSettings::api(const QString &path) const
{
    QUrl url = apiUrl;
    // The base is read in its encoded form so that joining it to the already-encoded `path` stays
    // in one encoding.
    QString base = url.path(QUrl::FullyEncoded);
    // Every trailing slash goes so the join never doubles one. For example, a base path "/x//"
    // with path "/calendar/v3" gives "/x/calendar/v3", and the default address, with an empty
    // path, gives "/calendar/v3".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // StrictMode takes `path` as already percent-encoded. Malformed encoding leaves the URL
    // invalid rather than corrected.
    url.setPath(base + path, QUrl::StrictMode);
    return url;
}
