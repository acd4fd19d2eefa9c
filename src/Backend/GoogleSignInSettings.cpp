// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backend/GoogleSignInSettings.h"

#include "Platform/ConfiguredSetting.h"

#include <QUrlQuery>

// Each value comes from configuredSetting with its environment name, setting key and default; the
// two addresses default to Google's, the client id and secret to empty, and only the secret passes
// true as the last argument.
GoogleSignInSettings GoogleSignInSettings::current()
{
    GoogleSignInSettings settings;
    settings.authUrl = QUrl(configuredSetting("VEMPARISTO_GOOGLE_AUTH_URL", authUrlKey, defaultAuthUrl, false));
    settings.tokenUrl = QUrl(configuredSetting("VEMPARISTO_GOOGLE_TOKEN_URL", tokenUrlKey, defaultTokenUrl, false));
    settings.clientId = configuredSetting("VEMPARISTO_GOOGLE_CLIENT_ID", clientIdKey, {}, false);
    settings.clientSecret = configuredSetting("VEMPARISTO_GOOGLE_CLIENT_SECRET", clientSecretKey, {}, true);
    return settings;
}

QUrl GoogleSignInSettings::authorizationUrl(const QString &redirectUri, const QString &codeChallenge,
                                            const QString &state) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), clientId);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    // Requests the email and profile scopes in one space-separated value.
    query.addQueryItem(QStringLiteral("scope"), QStringLiteral("email profile"));
    query.addQueryItem(QStringLiteral("code_challenge"), codeChallenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), state);
    // setQuery replaces any query already on authUrl, so the result is the configured address with
    // exactly these seven parameters.
    QUrl url = authUrl;
    url.setQuery(query);
    return url;
}
