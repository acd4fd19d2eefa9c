// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// PKCE (RFC 7636) for Google's installed-application sign-ins, and the random `state` that ties
// a redirect to the sign-in that asked for it. All values are 43 characters of URL-safe base64
// without padding, made from the system's secure random source.
namespace Pkce {

QString makeCodeVerifier();
// S256: SHA-256 of the verifier's UTF-8 bytes, URL-safe base64 without padding.
QString codeChallenge(const QString &verifier);
QString makeState();

} // namespace Pkce
