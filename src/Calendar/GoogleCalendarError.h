// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <expected>
#include <optional>

// The failure of a Google token or Calendar request, with one sentence for the student.
struct GoogleCalendarError
{
    enum class Kind {
        authFailed,       // the token endpoint refused
        networkError,     // no answer, a time-out, or an answer that is not Google's
        apiError,         // a Calendar answer outside 200–299
        notAuthenticated, // no usable sign-in
        invalidResponse,  // an answer whose JSON does not have the expected shape
    };

    // What the student is told: what went wrong, whichever request it was.
    enum class Failure {
        unavailable,   // 5xx: Google's side is down or overloaded
        quota,         // 429, or 403 in Google's rate and quota reasons
        accessRevoked, // the grant or the token is no longer accepted
        notFound,      // 404 or 410
        network,       // no answer
        refused,       // any other refusal; Google's own message says why
        unreadable,    // an answer that is not what Google sends
        notSignedIn,
        insecureAddress, // a Google address set up without https: nothing was sent
    };

    Kind kind = Kind::networkError;
    int status = 0; // HTTP status of authFailed and apiError
    // Google's one-line message (authFailed, apiError), the transport's error (networkError) or
    // what could not be read (invalidResponse). Never an answer's body: that goes to the log.
    QString text;
    QString reason; // Google's "error" (token endpoint) or first "reason" (Calendar API)
    std::optional<std::chrono::milliseconds> retryAfter; // from a "Retry-After" header

    static GoogleCalendarError authFailed(QString text, int status = 0, QString reason = {});
    static GoogleCalendarError networkError(QString text);
    static GoogleCalendarError apiError(int status, QString text, QString reason = {});
    static GoogleCalendarError notAuthenticated();
    static GoogleCalendarError invalidResponse(QString text);
    // A request not sent because the address it would go to is not https (nor loopback).
    static GoogleCalendarError insecureAddress(QString text);

    Failure failure() const;
    // One sentence per kind of failure; only a refusal adds Google's message.
    QString description() const;

    // Google's message in a parsed error body: "error.message" of the Calendar API,
    // "error_description" of the token endpoint. The first line, at most 200 characters; empty
    // when there is none (a proxy's HTML page, for one, which does not parse).
    static QString googleMessage(const nlohmann::json &body);
    // Google's words without the machine-readable part some of them end in (the scope lists of
    // "invalid_scope": "Some requested scopes were invalid. {valid=[…], invalid=[…]}"), trimmed;
    // empty when nothing else is left.
    static QString readableText(const QString &text);
    // An error body for the log: on one line, at most 500 characters.
    static QString bodyForLog(const QByteArray &body);

    // A token answer that ends the grant for good: 400 "invalid_grant" or 401. Anything else
    // (offline, time-out, 5xx) may pass and keeps the sign-in.
    bool isDefinitiveRefusal() const;
    // 404 or 410: the event (or its calendar) is gone.
    bool isGone() const { return kind == Kind::apiError && (status == 404 || status == 410); }
    // 429, or 403 in Google's rate and quota reasons: worth waiting for.
    bool isRateLimited() const;

    friend bool operator==(const GoogleCalendarError &a, const GoogleCalendarError &b)
    {
        return a.kind == b.kind && a.status == b.status && a.text == b.text;
    }
};

template <class T>
using GoogleResult = std::expected<T, GoogleCalendarError>;
