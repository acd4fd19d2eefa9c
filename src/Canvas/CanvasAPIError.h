// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// A reply that Canvas refused (or that could not be formed or read), with one user-facing
// message per case. Callers recognise an expired Canvas session by `Kind::unauthorized`.
//
// How Canvas's refusals map to the cases: a 401 means the session is gone (`unauthorized`),
// except "user not authorized to perform that action", which refuses one resource while the
// session stands (`forbidden`); Canvas's throttle answers 403 "(Rate Limit Exceeded)", which is
// `rateLimited` like a 429, never `forbidden`.
class CanvasAPIError
{
public:
    enum class Kind { serverError, invalidURL, invalidResponse, unauthorized, forbidden, notFound, rateLimited };

    static CanvasAPIError serverError(qint64 statusCode) { return CanvasAPIError(Kind::serverError, statusCode); }
    static CanvasAPIError invalidURL() { return CanvasAPIError(Kind::invalidURL); }
    static CanvasAPIError invalidResponse() { return CanvasAPIError(Kind::invalidResponse); }
    static CanvasAPIError unauthorized() { return CanvasAPIError(Kind::unauthorized); }
    static CanvasAPIError forbidden() { return CanvasAPIError(Kind::forbidden); }
    static CanvasAPIError notFound() { return CanvasAPIError(Kind::notFound); }
    static CanvasAPIError rateLimited() { return CanvasAPIError(Kind::rateLimited); }

    // The error for a refused HTTP status (only meaningful for statuses that are not accepted).
    static CanvasAPIError fromStatus(int status);

    Kind kind() const { return m_kind; }
    // Only `serverError` carries a code; 0 otherwise.
    qint64 statusCode() const { return m_statusCode; }

    // The case's message; for a refused resource (`forbidden`) the school's own words instead,
    // when its answer carried any: they say why and whom to ask.
    QString errorDescription() const;

    // What Canvas or the school said about a refused or missing resource (a 404's or 403's
    // "message", plain text on one capped line); never Canvas's stock refusal, which says no more
    // than our own sentence.
    const std::optional<QString> &canvasMessage() const { return m_canvasMessage; }
    CanvasAPIError withCanvasMessage(std::optional<QString> message) const
    {
        CanvasAPIError copy = *this;
        copy.m_canvasMessage = std::move(message);
        return copy;
    }

    // Same case and, for `serverError`, the same code; Canvas's own wording does not count.
    friend bool operator==(const CanvasAPIError &a, const CanvasAPIError &b)
    {
        return a.m_kind == b.m_kind && a.m_statusCode == b.m_statusCode;
    }

private:
    explicit CanvasAPIError(Kind kind, qint64 statusCode = 0)
        : m_kind(kind)
        , m_statusCode(statusCode)
    {
    }

    Kind m_kind;
    qint64 m_statusCode;
    std::optional<QString> m_canvasMessage;
};
