// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The one place that decides whether a request may read the API: a bearer token, an
// "X-CSRF-Token" equal to the accepted token, or a web session (its cookie plus an
// "X-CSRF-Token" that is the session's CSRF token or the session cookie's own value).
#pragma once

#include "demo-school/DemoSchoolServer.h"
#include "demo-school/Reply.h"
#include "demo-school/WebSessions.h"

namespace demoschool {

enum class Credentials { accepted, missing, invalid };

Credentials checkCredentials(const RecordedRequest &request, const Options &options,
                             const WebSessions *sessions = nullptr);
// The 401 Canvas answers for missing or invalid credentials.
Reply credentialsRefusal(Credentials credentials);

} // namespace demoschool
