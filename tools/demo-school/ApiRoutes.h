// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Maps a request to the demo school's answer: the Canvas API, file downloads and the school directory.
#pragma once

#include "demo-school/DemoSchoolServer.h"
#include "demo-school/OAuthTokens.h"
#include "demo-school/Reply.h"
#include "demo-school/SampleSchool.h"
#include "demo-school/WebSessions.h"

#include <string>
#include <vector>

namespace demoschool {

class ContentOverlay;

struct RouteContext {
    const SampleSchool &school;
    const Options &options;
    const RecordedRequest &request;
    std::vector<std::string> segments;   // decoded path segments, empty ones dropped
    std::string ownDomain;               // "host:port" as the client addressed us
    std::string redirectOrigin;          // where the redirecting file download points
    const WebSessions *sessions = nullptr; // web sign-ins the API accepts
    const ContentOverlay *overlay = nullptr; // the big course and test-time changes
    const OAuthTokens *tokens = nullptr;   // access tokens the token endpoint handed out
};

Reply route(const RouteContext &context);

// "/a/b%2Fc/" -> {"a", "b/c"}
std::vector<std::string> pathSegments(const std::string &rawPath);

} // namespace demoschool
