// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How Canvas's refusals are read: status, body and headers to the kind of failure, its one
// message, and what the client does next.
#include "Canvas/CanvasFailure.h"
#include "Canvas/CanvasRefusal.h"

#include <gtest/gtest.h>

namespace {

using Meaning = CanvasRefusal::Meaning;
using namespace std::chrono_literals;

// Builds a bare HttpResponse for CanvasRefusal::read; headers default to none.
HttpResponse reply(int status, QByteArray body, QList<QNetworkReply::RawHeaderPair> headers = {})
{
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

// The plain-text body that marks a throttle, with or without a rate header.
const QByteArray throttleBody = "403 Forbidden (Rate Limit Exceeded)\n";
const QByteArray authorizationRequired =
    R"({"errors":[{"message":"user authorization required"}],"status":"unauthenticated"})";
const QByteArray invalidToken = R"({"errors":[{"message":"Invalid access token."}]})";
const QByteArray expiredToken = R"({"errors":[{"message":"Expired access token"}]})";
const QByteArray notAuthorized =
    R"({"status":"unauthorized","errors":[{"message":"user not authorized to perform that action"}]})";
const QByteArray wwwAuthenticate = "WWW-Authenticate";

// Each case runs one response through CanvasRefusal::read and checks three things: the meaning
// that drives what the client does next, the error kind, and the single message shown for it.
TEST(ApiRefusalTest, StatusBodyAndHeadersDecideTheKindAndItsMessage)
{
    struct Case
    {
        const char *label;
        HttpResponse response;
        Meaning meaning;
        CanvasAPIError error;
        const char *message;
    };
    // The challenge header that the 401 session cases carry; the resource-refused 401 cases have
    // none.
    const QList<QNetworkReply::RawHeaderPair> bearerRealm{{wwwAuthenticate, "Bearer realm=\"canvas-lms\""}};
    // A throttle is recognised by the throttle text, by a 429, or by a spent rate budget on a body
    // with no message; header names match in any case. A 403 whose body has words of its own stays
    // a refusal whatever the budget says. The school's words are shown on one line, newlines
    // turned to spaces. Markup, blank or missing words, and Canvas's stock refusal fall back to
    // the fixed sentence. For 401, only the expired-token text, compared without case or trailing
    // marks, means an expired token; anything longer means the session is gone.
    const Case cases[] = {
        {"throttle: plain text", reply(403, throttleBody, {{"X-Rate-Limit-Remaining", "0.0"}}), Meaning::throttled,
         CanvasAPIError::rateLimited(), "Too many requests. Please try again later."},
        {"throttle: the text alone", reply(403, throttleBody), Meaning::throttled, CanvasAPIError::rateLimited(),
         "Too many requests. Please try again later."},
        {"throttle: a spent budget with another body", reply(403, "{}", {{"x-rate-limit-remaining", "-12.5"}}),
         Meaning::throttled, CanvasAPIError::rateLimited(), "Too many requests. Please try again later."},
        {"429 from a proxy", reply(429, "slow down", {{"Retry-After", "7"}}), Meaning::throttled,
         CanvasAPIError::rateLimited(), "Too many requests. Please try again later."},
        // Canvas's stock refusal says no more than our own sentence.
        {"403 with budget left is a refusal", reply(403, notAuthorized, {{"X-Rate-Limit-Remaining", "540.0"}}),
         Meaning::other, CanvasAPIError::forbidden(), "You don't have permission to access this resource."},
        // Every answer reports the budget: a spent one does not make a refusal of other words a throttle.
        {"403 of plain text with a spent budget",
         reply(403, "Access to this course is restricted.\n",
               {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Rate-Limit-Remaining", "-12.0"}}),
         Meaning::other, CanvasAPIError::forbidden(), "Access to this course is restricted."},
        {"403 of plain text without a type, budget spent",
         reply(403, "Forbidden by policy", {{"X-Rate-Limit-Remaining", "0.0"}}), Meaning::other,
         CanvasAPIError::forbidden(), "Forbidden by policy"},
        {"403 with Canvas's words and a spent budget",
         reply(403, R"({"errors":[{"message":"This course has concluded"}]})", {{"X-Rate-Limit-Remaining", "-3.5"}}),
         Meaning::other, CanvasAPIError::forbidden(), "This course has concluded"},
        // The school's own words, wherever Canvas's error bodies put them, on one line.
        {"403 with the school's words in a top-level message",
         reply(403, R"({"message":"Access denied: off-campus access to this course is blocked.\nContact the IT help desk."})"),
         Meaning::other, CanvasAPIError::forbidden(),
         "Access denied: off-campus access to this course is blocked. Contact the IT help desk."},
        {"403 with the school's words under an unauthorized status",
         reply(403, R"({"status":"unauthorized","errors":[{"message":"Access denied: your account is on hold. Contact the IT help desk."}]})"),
         Meaning::other, CanvasAPIError::forbidden(), "Access denied: your account is on hold. Contact the IT help desk."},
        {"403 of markup says nothing a screen can show", reply(403, "<html><body>Forbidden</body></html>", {{"Content-Type", "text/html"}}),
         Meaning::other, CanvasAPIError::forbidden(), "You don't have permission to access this resource."},
        {"403 with an empty message", reply(403, R"({"errors":[{"message":"  "}]})"), Meaning::other,
         CanvasAPIError::forbidden(), "You don't have permission to access this resource."},
        {"403 without a body", reply(403, ""), Meaning::other, CanvasAPIError::forbidden(),
         "You don't have permission to access this resource."},
        {"401 no credentials", reply(401, authorizationRequired, bearerRealm), Meaning::sessionGone,
         CanvasAPIError::unauthorized(), "Authentication required. Please login again."},
        {"401 revoked token", reply(401, invalidToken, bearerRealm), Meaning::sessionGone,
         CanvasAPIError::unauthorized(), "Authentication required. Please login again."},
        {"401 expired token", reply(401, expiredToken, bearerRealm), Meaning::tokenExpired,
         CanvasAPIError::unauthorized(), "Authentication required. Please login again."},
        // Canvas's words with a full stop, in other case, with other trailing marks.
        {"401 expired token, full stop", reply(401, R"({"errors":[{"message":"Expired access token."}]})", bearerRealm),
         Meaning::tokenExpired, CanvasAPIError::unauthorized(), "Authentication required. Please login again."},
        {"401 expired token, other case", reply(401, R"({"errors":[{"message":"expired ACCESS token!"}]})", bearerRealm),
         Meaning::tokenExpired, CanvasAPIError::unauthorized(), "Authentication required. Please login again."},
        {"401 this resource only, full stop",
         reply(401, R"({"errors":[{"message":"User not authorized to perform that action."}]})"),
         Meaning::resourceRefused, CanvasAPIError::forbidden(), "You don't have permission to access this resource."},
        {"401 a longer message is no expiry",
         reply(401, R"({"errors":[{"message":"Expired access token. Ask again"}]})", bearerRealm), Meaning::sessionGone,
         CanvasAPIError::unauthorized(), "Authentication required. Please login again."},
        {"401 this resource only", reply(401, notAuthorized), Meaning::resourceRefused, CanvasAPIError::forbidden(),
         "You don't have permission to access this resource."},
        {"401 this resource only, in the school's words",
         reply(401, R"({"status":"unauthorized","errors":[{"message":"Access denied: this course is closed to guests. Contact the IT help desk."}]})"),
         Meaning::resourceRefused, CanvasAPIError::forbidden(),
         "Access denied: this course is closed to guests. Contact the IT help desk."},
        {"401 without a body", reply(401, ""), Meaning::sessionGone, CanvasAPIError::unauthorized(),
         "Authentication required. Please login again."},
        {"401 that is not JSON", reply(401, "<html>Unauthorized</html>"), Meaning::sessionGone,
         CanvasAPIError::unauthorized(), "Authentication required. Please login again."},
        {"404 with errors", reply(404, R"({"errors":[{"message":"The specified resource does not exist."}]})"),
         Meaning::other, CanvasAPIError::notFound(), "The requested resource was not found."},
        {"404 of a disabled tab", reply(404, R"({"message":"That page has been disabled for this course"})"),
         Meaning::other, CanvasAPIError::notFound(), "The requested resource was not found."},
        {"500", reply(500, R"({"errors":[{"message":"An error occurred."}],"error_report_id":4711})"), Meaning::other,
         CanvasAPIError::serverError(500), "Server error (code: 500)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // read without a time argument; the Retry-After test below passes one explicitly.
        const CanvasRefusal refusal = CanvasRefusal::read(c.response);
        EXPECT_EQ(refusal.meaning, c.meaning);
        EXPECT_EQ(refusal.error, c.error);
        // The message is taken through CanvasFailure, which is what a screen shows, not from the
        // error alone.
        EXPECT_EQ(CanvasFailure(refusal.error).message(), QString::fromUtf8(c.message));
    }
}

TEST(ApiRefusalTest, CanvasOwnWordsAreKeptFor404And403AsPlainCappedText)
{
    const auto disabled = CanvasRefusal::read(reply(404, R"({"message":"That page has been disabled for this course"})"));
    // canvasMessage keeps Canvas's words even on a 404, whose shown message stays the fixed one.
    EXPECT_EQ(disabled.error.canvasMessage(), QStringLiteral("That page has been disabled for this course"));
    const auto missing = CanvasRefusal::read(reply(404, R"({"errors":[{"message":"The specified resource does not exist."}]})"));
    EXPECT_EQ(missing.error.canvasMessage(), QStringLiteral("The specified resource does not exist."));
    const auto forbidden = CanvasRefusal::read(reply(403, R"({"errors":[{"message":"Quota   exceeded\n\ttry later"}]})"));
    // Runs of spaces, newlines and tabs collapse into a single space.
    EXPECT_EQ(forbidden.error.canvasMessage(), QStringLiteral("Quota exceeded try later"));
    // A 403 of plain text says it in its body; a page of markup says nothing a screen can show.
    const auto plain = CanvasRefusal::read(
        reply(403, "Access to this course is restricted.\r\n", {{"Content-Type", "text/plain; charset=utf-8"}}));
    // The trailing carriage return and newline are dropped from a plain-text body.
    EXPECT_EQ(plain.error.canvasMessage(), QStringLiteral("Access to this course is restricted."));
    EXPECT_FALSE(CanvasRefusal::read(reply(403, "<html><body>Forbidden</body></html>", {{"Content-Type", "text/html"}}))
                     .error.canvasMessage()
                     .has_value());
    // Canvas's stock refusal is no words of the school's, in a 403 or a 401.
    EXPECT_FALSE(CanvasRefusal::read(reply(403, notAuthorized)).error.canvasMessage().has_value());
    EXPECT_FALSE(CanvasRefusal::read(reply(401, R"({"errors":[{"message":"User not authorized to perform that action."}]})"))
                     .error.canvasMessage()
                     .has_value());
    // Canvas's words never change what the error is.
    EXPECT_EQ(disabled.error, CanvasAPIError::notFound());
    EXPECT_EQ(disabled.error.errorDescription(), QStringLiteral("The requested resource was not found."));

    struct Case
    {
        const char *label;
        QByteArray body;
    };
    // Each of these 404 bodies yields no words at all: nothing, non-JSON text, an empty message,
    // errors that are strings, or a list.
    for (const Case &c : {Case{"no body", ""}, Case{"plain text", "Not Found"}, Case{"an empty message", R"({"message":""})"},
                          Case{"errors that are not objects", R"({"errors":["x"]})"}, Case{"a list", "[]"}}) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(CanvasRefusal::read(reply(404, c.body)).error.canvasMessage().has_value());
    }

    // The student reads a long message as one capped line, never the whole body.
    const QString longWords = QStringLiteral("Access denied. ").repeated(40) + QStringLiteral("Contact the IT help desk.");
    const QString shown =
        CanvasFailure(CanvasRefusal::read(reply(403, QByteArray(R"({"message":")") + longWords.toUtf8() + "\"}")).error)
            .message();
    // The cap is 200 including the trailing ellipsis (U+2026), so 199 characters of text are kept.
    EXPECT_EQ(shown.size(), 200);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Access denied. Access denied.")));
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));

    // Rails escapes "<", ">" and "&" inside strings; the text comes back as it was written, and a
    // long one is cut at a character boundary.
    const auto escaped = CanvasRefusal::canvasMessage(R"({"message":"Q\u0026A \u003cclosed\u003e"})");
    EXPECT_EQ(escaped, QStringLiteral("Q&A <closed>"));
    const QString flags = QString::fromUtf8("🇫🇷").repeated(300);
    // Each flag is four UTF-16 units but counts as one character. With a cap of 10, nine whole
    // flags plus the ellipsis are kept, and no flag is split.
    const auto capped = CanvasRefusal::canvasMessage(QByteArray(R"({"message":")") + flags.toUtf8() + "\"}", 10);
    ASSERT_TRUE(capped.has_value());
    EXPECT_EQ(*capped, QString::fromUtf8("🇫🇷").repeated(9) + QChar(0x2026));
}

TEST(ApiRefusalTest, RetryAfterIsReadAsSecondsOrADate)
{
    // A fixed instant, so the date cases give exact waits: one is 30 seconds after it, one is an
    // hour before.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-02T12:00:00Z"), Qt::ISODate);
    struct Case
    {
        const char *value;
        std::optional<std::chrono::milliseconds> wait;
    };
    // Whole seconds, with surrounding spaces allowed, or an HTTP date. A date in the past waits
    // zero, and any wait is capped at 24 hours. Negative, worded and fractional values give no
    // wait.
    const Case cases[] = {
        {"7", 7s},
        {" 0 ", 0s},
        {"Mon, 02 Mar 2026 12:00:30 GMT", 30s},
        {"Mon, 02 Mar 2026 11:00:00 GMT", 0s}, // already past
        {"999999999", 24h},                   // capped at a day
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(CanvasRefusal::retryAfterOf(reply(429, "", {{"Retry-After", c.value}}), now), c.wait);
    }
    // Without a Retry-After header there is no wait.
    EXPECT_FALSE(CanvasRefusal::retryAfterOf(reply(429, ""), now).has_value());
    // read fills retryAfter on a throttled 403 as well, not only on a 429.
    EXPECT_EQ(CanvasRefusal::read(reply(403, throttleBody, {{"Retry-After", "3"}}), now).retryAfter, 3s);
}

} // namespace
