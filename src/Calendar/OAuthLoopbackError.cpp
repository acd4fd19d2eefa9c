// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/OAuthLoopbackError.h"

QString OAuthLoopbackError::description() const
{
    switch (kind) {
    case Kind::NoCode:
        return QStringLiteral("No authorization code received: ") + detail;
    case Kind::Cancelled:
        return QStringLiteral("Authentication cancelled.");
    case Kind::BindFailed:
        return QStringLiteral("Failed to start OAuth callback server.");
    }
    return {};
}
