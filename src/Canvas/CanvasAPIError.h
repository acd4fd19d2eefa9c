// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

// A reply that Canvas refused (or that could not be formed or read), with one user-facing
// message per case. Callers recognise an expired Canvas session by `Kind::unauthorized`.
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

    QString errorDescription() const;

    friend bool operator==(const CanvasAPIError &, const CanvasAPIError &) = default;

private:
    explicit CanvasAPIError(Kind kind, qint64 statusCode = 0)
        : m_kind(kind)
        , m_statusCode(statusCode)
    {
    }

    Kind m_kind;
    qint64 m_statusCode;
};
