// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The school's web sign-in, shaped like a real school's single sign-on:
//
//   school  GET  /login            302 → identity provider /idp/login; ?return_to=<path on the
//                                  school> goes along as ?RelayState=<path>
//   idp     GET  /idp/login        the login form (username, password; RelayState hidden)
//   idp     POST /idp/login        wrong: the form again with a message; right: a page that posts a
//                                  one-time ticket and the RelayState back to the school
//                                  (auto-submitting form)
//   school  POST /login/callback   ticket → new session: HttpOnly cookie "_demo_canvas_session",
//                                  302 → the RelayState when it is a path on the school, else /
//   school  GET  /                 signed in: the dashboard with <meta name="csrf-token">;
//                                  otherwise 302 → /login
//   school  GET  /logout           ends the session, 302 → /login
//
// The identity provider is a second listener on another loopback host (127.0.0.2), so its
// cookies are never the school's.
#pragma once

#include "demo-school/DemoSchoolServer.h"
#include "demo-school/Reply.h"
#include "demo-school/WebSessions.h"

#include <optional>
#include <string>
#include <vector>

namespace demoschool {

struct SignInContext {
    const Options &options;
    const RecordedRequest &request;
    const std::vector<std::string> &segments;
    WebSessions &sessions;
    std::string schoolOrigin;            // "http://host:port" as the client addressed the school
    std::string identityProviderOrigin;  // empty when no identity provider runs
    std::string studentName;
};

// The school's sign-in pages, or nothing when the request is not one of them.
std::optional<Reply> signInRoute(const SignInContext &context);
// The identity provider's pages; `schoolOrigin` is where tickets are posted back.
Reply identityProviderRoute(const SignInContext &context);

} // namespace demoschool
