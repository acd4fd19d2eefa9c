// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The one place that decides whether a request may read the API: a bearer token, an
// "X-CSRF-Token" equal to the accepted token, or a web session (its cookie plus an
// "X-CSRF-Token" that is the session's CSRF token or the session cookie's own value), or an
// access token from the token endpoint while it lives.
#pragma once

#include "demo-school/DemoSchoolServer.h"
#include "demo-school/OAuthTokens.h"
#include "demo-school/Reply.h"
#include "demo-school/WebSessions.h"

namespace demoschool {

enum class Credentials { accepted, missing, invalid, expired };

Credentials checkCredentials(const RecordedRequest &request, const Options &options,
                             const WebSessions *sessions = nullptr, const OAuthTokens *tokens = nullptr);
// The 401 Canvas answers for missing, invalid or expired credentials.
Reply credentialsRefusal(Credentials credentials);
// Whose request budget an accepted request spends: the access token's, or the signed-in user's.
std::string budgetOwner(const RecordedRequest &request);

} // namespace demoschool
