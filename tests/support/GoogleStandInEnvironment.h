// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fakes/FakeGoogle.h"
#include "support/ScopedEnvironment.h"

// For one scope, the app's Google client talks to the Google stand-in: its sign-in, token,
// revocation and API addresses, with a test client id and no client secret.
struct GoogleStandInEnvironment
{
    explicit GoogleStandInEnvironment(const FakeGoogle &google)
        : authUrl("VEMPARISTO_GOOGLE_AUTH_URL", QByteArray::fromStdString(google.authUrl()))
        , tokenUrl("VEMPARISTO_GOOGLE_TOKEN_URL", QByteArray::fromStdString(google.tokenUrl()))
        , revokeUrl("VEMPARISTO_GOOGLE_REVOKE_URL", QByteArray::fromStdString(google.revokeUrl()))
        , apiUrl("VEMPARISTO_GOOGLE_API_URL", QByteArray::fromStdString(google.baseUrl()))
    {
    }

    ScopedEnvironment clientId{"VEMPARISTO_GOOGLE_CLIENT_ID", "test-client.apps.googleusercontent.com"};
    ScopedEnvironment clientSecret{"VEMPARISTO_GOOGLE_CLIENT_SECRET", ""};
    ScopedEnvironment authUrl;
    ScopedEnvironment tokenUrl;
    ScopedEnvironment revokeUrl;
    ScopedEnvironment apiUrl;
};
