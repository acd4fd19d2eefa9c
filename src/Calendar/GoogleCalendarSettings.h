// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Where Google Calendar's sign-in and API live, and the app's OAuth client. The client id,
// secret, authorization and token addresses are the account sign-in's own settings (see
// GoogleSignInSettings); the API host and revocation address are added here. Each reads its
// environment variable first, then the stored setting (the secret from SecretStore), then the
// default:
//   VEMPARISTO_GOOGLE_CLIENT_ID, VEMPARISTO_GOOGLE_CLIENT_SECRET, VEMPARISTO_GOOGLE_AUTH_URL,
//   VEMPARISTO_GOOGLE_TOKEN_URL, VEMPARISTO_GOOGLE_REVOKE_URL, VEMPARISTO_GOOGLE_API_URL.
struct GoogleCalendarSettings
{
    static inline const QString apiUrlKey = QStringLiteral("com.vemparisto.canvas.google_api_url");
    static inline const QString revokeUrlKey = QStringLiteral("com.vemparisto.canvas.google_revoke_url");
    static inline const QString defaultApiUrl = QStringLiteral("https://www.googleapis.com");
    static inline const QString defaultRevokeUrl = QStringLiteral("https://oauth2.googleapis.com/revoke");

    // Full read and write access to the student's calendars, then the account's e-mail address.
    static inline const QStringList requiredScopes{QStringLiteral("https://www.googleapis.com/auth/calendar"),
                                                   QStringLiteral("https://www.googleapis.com/auth/userinfo.email")};

    QUrl authUrl;
    QUrl tokenUrl;
    QUrl revokeUrl;
    QUrl apiUrl; // scheme, host and port; paths are appended
    QString clientId;
    QString clientSecret;

    static GoogleCalendarSettings current();

    // Empty, "YOUR_GOOGLE_CLIENT_ID" or "MISSING_GOOGLE_CLIENT_ID".
    static bool isPlaceholder(const QString &clientId);
    // The API address with `path` appended.
    QUrl api(const QString &path) const;
};
