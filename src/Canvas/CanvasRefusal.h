// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasAPIError.h"
#include "Platform/NetworkSession.h"

#include <QDateTime>

#include <chrono>
#include <optional>

// What a refused Canvas reply means, read from its status, headers and body the way Canvas writes
// them:
//
// - its throttle answers 403 with the plain text "403 Forbidden (Rate Limit Exceeded)" and
//   "X-Rate-Limit-Remaining" at or below zero (a proxy may answer 429 instead);
// - a 401's JSON body tells the session apart from the resource: "user authorization required"
//   (status "unauthenticated") and "Invalid access token." mean the credentials no longer count,
//   "Expired access token." means an OAuth token outlived its hour and can be renewed, and
//   "user not authorized to perform that action" (status "unauthorized") refuses this one thing.
//   The messages are compared without trailing punctuation and case: Canvas writes some with a
//   full stop and some without;
// - 404, 403 and a 401 that refuses one resource carry Canvas's (or the school's) own words in
//   "errors[0].message" or a top-level "message" (a course tab the teacher switched off says so);
//   a 403 of plain text says it in its body. Such a refusal fails at once, whatever budget it
//   reports, and a refused resource shows its words to the student.
struct CanvasRefusal
{
    enum class Meaning {
        throttled,          // wait and ask again
        sessionGone,        // the credentials no longer count
        tokenExpired,       // renew the OAuth token and ask again
        resourceRefused,    // this resource only; the session stands
        other,              // the status says it all
    };

    Meaning meaning = Meaning::other;
    CanvasAPIError error = CanvasAPIError::serverError(0);
    // A wait the reply asked for ("Retry-After": seconds or an HTTP date).
    std::optional<std::chrono::milliseconds> retryAfter;

    // `response` must be a complete HTTP reply with a status the client does not accept.
    static CanvasRefusal read(const HttpResponse &response, const QDateTime &now = QDateTime::currentDateTimeUtc());

    // Canvas's own message in a JSON error body, as plain text of at most `maxCharacters`
    // user-perceived characters (cut with "…"); nothing when the body carries none.
    static std::optional<QString> canvasMessage(const QByteArray &body, qsizetype maxCharacters = 200);
    // The text of a plain-text body as one capped line; nothing for JSON, markup or an empty body.
    static std::optional<QString> plainTextMessage(const HttpResponse &response, qsizetype maxCharacters = 200);
    // "Retry-After" as a wait from `now`; nothing when absent or unreadable. A date in the past is
    // no wait at all.
    static std::optional<std::chrono::milliseconds> retryAfterOf(const HttpResponse &response, const QDateTime &now);
    // Canvas's "X-Rate-Limit-Remaining"; nothing when absent or not a number.
    static std::optional<double> remainingBudget(const HttpResponse &response);
};
