// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The error bodies Canvas answers with, so clients see the real shapes.
#pragma once

#include <string>

namespace demoschool::errorbody {

inline const std::string notFound = R"({"errors":[{"message":"The specified resource does not exist."}]})";
inline const std::string authorizationRequired =
    R"({"errors":[{"message":"user authorization required"}],"status":"unauthenticated"})";
inline const std::string invalidAccessToken = R"({"errors":[{"message":"Invalid access token."}]})";
inline const std::string notAuthorized =
    R"({"status":"unauthorized","errors":[{"message":"user not authorized to perform that action"}]})";
inline const std::string noFrontPage = R"({"errors":[{"message":"No front page has been set"}]})";
// A token that was good but whose lifetime ran out (OAuth tokens live an hour).
inline const std::string expiredAccessToken = R"({"errors":[{"message":"Expired access token."}]})";
// A course tab the teacher switched off: Canvas names it in a top-level "message".
inline const std::string tabDisabled = R"({"message":"That page has been disabled for this course"})";
// Canvas's throttle answers in plain text, not JSON.
inline const std::string rateLimitExceeded = "403 Forbidden (Rate Limit Exceeded)\n";

// A body for an injected status that names no body of its own.
inline std::string forStatus(int status)
{
    switch (status) {
    case 401: return authorizationRequired;
    case 403: return notAuthorized;
    case 404: return notFound;
    case 429: return R"({"errors":[{"message":"Rate Limit Exceeded"}]})";
    default:
        if (status >= 500)
            return R"({"errors":[{"message":"An error occurred."}],"error_report_id":4711})";
        return R"({"errors":[{"message":"The request could not be handled."}]})";
    }
}

} // namespace demoschool::errorbody
