// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QUrl>

// Google's OAuth addresses and the product's client registration for the account's Google
// sign-in. Each is a setting (the client secret a secret in SecretStore) with an environment
// override for tests and the demo:
//   VEMPARISTO_GOOGLE_AUTH_URL, VEMPARISTO_GOOGLE_TOKEN_URL,
//   VEMPARISTO_GOOGLE_CLIENT_ID, VEMPARISTO_GOOGLE_CLIENT_SECRET.
// There is no built-in client id: without one the sign-in says it is not configured.
struct GoogleSignInSettings
{
    static inline const QString authUrlKey = QStringLiteral("com.vemparisto.canvas.google_auth_url");
    static inline const QString tokenUrlKey = QStringLiteral("com.vemparisto.canvas.google_token_url");
    static inline const QString clientIdKey = QStringLiteral("com.vemparisto.canvas.google_client_id");
    static inline const QString clientSecretKey = QStringLiteral("com.vemparisto.canvas.google_client_secret");

    static inline const QString defaultAuthUrl = QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth");
    static inline const QString defaultTokenUrl = QStringLiteral("https://oauth2.googleapis.com/token");

    QUrl authUrl;
    QUrl tokenUrl;
    QString clientId;
    QString clientSecret;

    static GoogleSignInSettings current();

    // Google's authorization page for this sign-in (PKCE S256, loopback redirect, state).
    QUrl authorizationUrl(const QString &redirectUri, const QString &codeChallenge, const QString &state) const;
};
