// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasAPIError.h"
#include "Canvas/CanvasJson.h"

#include <QNetworkReply>
#include <QString>
#include <variant>

// The request never got an HTTP answer: no connection, the time-out, TLS, a body over its cap.
struct CanvasTransportError
{
    QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
    QString errorString;
    bool timedOut = false;

    QString message() const;
    friend bool operator==(const CanvasTransportError &, const CanvasTransportError &) = default;
};

// A paginated listing that cannot be followed safely to its end. Each of these would otherwise
// hand back a silently short list or never end.
enum class CanvasPaginationError {
    invalidNextLink,   // the "next" link is not a usable address
    foreignNextLink,   // the "next" link leaves the school's origin
    repeatedNextLink,  // the "next" link points at a page already fetched
    tooManyPages,      // more pages than any real course has
};
QString message(CanvasPaginationError error);

// Why a Canvas call failed. Refused replies are CanvasAPIErrors; transport and decoding failures
// pass through unchanged so callers can tell them apart.
class CanvasFailure
{
public:
    using Variant = std::variant<CanvasAPIError, CanvasTransportError, CanvasDecodeError, CanvasPaginationError>;

    CanvasFailure(CanvasAPIError error) : m_value(std::move(error)) {}                // NOLINT: implicit
    CanvasFailure(CanvasTransportError error) : m_value(std::move(error)) {}          // NOLINT: implicit
    CanvasFailure(CanvasDecodeError error) : m_value(std::move(error)) {}             // NOLINT: implicit
    CanvasFailure(CanvasPaginationError error) : m_value(error) {}                    // NOLINT: implicit

    const Variant &value() const { return m_value; }
    const CanvasAPIError *apiError() const { return std::get_if<CanvasAPIError>(&m_value); }
    const CanvasTransportError *transportError() const { return std::get_if<CanvasTransportError>(&m_value); }
    const CanvasDecodeError *decodeError() const { return std::get_if<CanvasDecodeError>(&m_value); }
    const CanvasPaginationError *paginationError() const { return std::get_if<CanvasPaginationError>(&m_value); }

    // The expired-session test every caller makes.
    bool isUnauthorized() const { return apiError() && apiError()->kind() == CanvasAPIError::Kind::unauthorized; }
    // Canvas's throttle (or a 429) that outlasted the client's retries.
    bool isRateLimited() const { return apiError() && apiError()->kind() == CanvasAPIError::Kind::rateLimited; }
    // Canvas's own words about a refused resource, when it gave any.
    std::optional<QString> canvasMessage() const { return apiError() ? apiError()->canvasMessage() : std::nullopt; }

    // The user-facing message (a CanvasAPIError's errorDescription, the transport's own text, …).
    QString message() const;

    friend bool operator==(const CanvasFailure &, const CanvasFailure &) = default;

private:
    Variant m_value;
};
