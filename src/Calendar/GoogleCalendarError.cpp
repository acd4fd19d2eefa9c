// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/GoogleCalendarError.h"

#include "Platform/PlainLine.h"

#include <QRegularExpression>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace {

// Google's message and the logged body are cut to this many characters and a "…" (a text just one
// character longer fits whole).
constexpr qsizetype messageCharacters = 200;
constexpr qsizetype logCharacters = 500;

// Marks a network error that is a request never sent to an address without https.
const QString insecureAddressReason = QStringLiteral("insecureAddress");

// An absent result from PlainLine::capped becomes an empty string, which callers return as it is.
QString oneLine(const QString &text, qsizetype characters)
{
    return PlainLine::capped(text, characters + 1).value_or(QString());
}

// Adds a full stop unless the text already ends in . ! ? or the … a cut leaves: "Invalid value"
// becomes "Invalid value.", while "Too many requests!" stays as it is.
QString sentence(const QString &text)
{
    if (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('!')) || text.endsWith(QLatin1Char('?'))
        || text.endsWith(QStringLiteral("…")))
        return text;
    return text + QLatin1Char('.');
}

} // namespace

// Each factory leaves retryAfter empty; a caller that read a Retry-After header sets it
// afterwards.
GoogleCalendarError GoogleCalendarError::authFailed(QString text, int status, QString reason)
{
    return {Kind::authFailed, status, std::move(text), std::move(reason), std::nullopt};
}

GoogleCalendarError GoogleCalendarError::networkError(QString text)
{
    return {Kind::networkError, 0, std::move(text), {}, std::nullopt};
}

GoogleCalendarError GoogleCalendarError::apiError(int status, QString text, QString reason)
{
    return {Kind::apiError, status, std::move(text), std::move(reason), std::nullopt};
}

GoogleCalendarError GoogleCalendarError::notAuthenticated()
{
    return {Kind::notAuthenticated, 0, {}, {}, std::nullopt};
}

GoogleCalendarError GoogleCalendarError::invalidResponse(QString text)
{
    return {Kind::invalidResponse, 0, std::move(text), {}, std::nullopt};
}

// Kind::networkError again, told apart only by its reason; operator== ignores the reason, so this
// compares equal to networkError(text).
GoogleCalendarError GoogleCalendarError::insecureAddress(QString text)
{
    return {Kind::networkError, 0, std::move(text), insecureAddressReason, std::nullopt};
}

// The checks run in order, so the first match wins: an apiError 503 is unavailable whatever its
// reason, a 403 "dailyLimitExceeded" is quota, a 403 "insufficientPermissions" is accessRevoked, a
// 404 is notFound and any other 403 is refused. For authFailed, a 400 "invalid_grant" is
// accessRevoked, while a 401 without that reason is refused.
GoogleCalendarError::Failure GoogleCalendarError::failure() const
{
    switch (kind) {
    case Kind::networkError:
        return reason == insecureAddressReason ? Failure::insecureAddress : Failure::network;
    case Kind::notAuthenticated:
        return Failure::notSignedIn;
    case Kind::invalidResponse:
        return Failure::unreadable;
    case Kind::authFailed:
        if (status >= 500)
            return Failure::unavailable;
        if (status == 429)
            return Failure::quota;
        if (reason == QStringLiteral("invalid_grant"))
            return Failure::accessRevoked;
        return Failure::refused;
    case Kind::apiError:
        if (status >= 500)
            return Failure::unavailable;
        if (isRateLimited() || (status == 403 && reason == QStringLiteral("dailyLimitExceeded")))
            return Failure::quota;
        if (status == 401 || (status == 403 && reason == QStringLiteral("insufficientPermissions")))
            return Failure::accessRevoked;
        if (isGone())
            return Failure::notFound;
        return Failure::refused;
    }
    // Reached only when kind holds a value outside the enumeration.
    return Failure::refused;
}

QString GoogleCalendarError::description() const
{
    // Only refused uses text; every other failure gets a fixed sentence.
    switch (failure()) {
    case Failure::unavailable:
        return QStringLiteral("Google Calendar is temporarily unavailable. Try again in a few minutes.");
    case Failure::quota:
        return QStringLiteral("Google Calendar's request limit was reached. Try again later.");
    case Failure::accessRevoked:
        return QStringLiteral("Google Calendar refused Vemparisto's access. Reconnect Google Calendar and allow access "
                              "to your calendars.");
    case Failure::notFound:
        return QStringLiteral("The calendar or event is no longer in Google Calendar.");
    case Failure::network:
        return QStringLiteral("Google Calendar could not be reached. Check your internet connection.");
    case Failure::unreadable:
        return QStringLiteral("Google Calendar sent an answer that could not be read.");
    case Failure::notSignedIn:
        return QStringLiteral("Not signed in to Google.");
    case Failure::insecureAddress:
        return QStringLiteral("Nothing was sent to Google, because an address Vemparisto is set up to use for Google "
                              "does not start with https. Check the VEMPARISTO_GOOGLE_… settings.");
    case Failure::refused:
        break;
    }
    // The status is in the log; the student reads who refused and, when Google said it, why.
    const QString who = kind == Kind::authFailed ? QStringLiteral("Google refused the sign-in")
                                                 : QStringLiteral("Google Calendar refused the request");
    // An apiError with text "Invalid value" reads "Google Calendar refused the request: Invalid
    // value."
    if (!text.isEmpty())
        return sentence(who + QStringLiteral(": ") + text);
    return who + QLatin1Char('.');
}

// A document that is not an object, including the discarded result of a failed parse, or whose
// message is missing or not a string, gives an empty string.
QString GoogleCalendarError::googleMessage(const nlohmann::json &document)
{
    if (!document.is_object() || !document.contains("error"))
        return {};
    std::string message;
    const auto &error = document["error"];
    if (error.is_object() && error.contains("message") && error["message"].is_string())
        message = error["message"].get<std::string>();
    else if (error.is_string() && document.contains("error_description") && document["error_description"].is_string())
        message = document["error_description"].get<std::string>();
    QString text = QString::fromStdString(message);
    // Only the text before the first carriage return or line feed is kept.
    const qsizetype lineEnd = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    const QString line = lineEnd >= 0 ? text.left(lineEnd) : text;
    // readableText applies only to the token endpoint's form, where error is a string.
    return oneLine(error.is_string() ? readableText(line) : line, messageCharacters);
}

QString GoogleCalendarError::readableText(const QString &text)
{
    // Cuts at the first [ or {: "Bad scope: [a, b]" becomes "Bad scope:" and then "Bad scope"; a
    // text that starts with either character becomes empty.
    static const QRegularExpression machinePart(QStringLiteral("[\\[{]"));
    const qsizetype cut = text.indexOf(machinePart);
    QString out = (cut >= 0 ? text.left(cut) : text).trimmed();
    // Loops because several separators can trail, as in "Bad scope, :".
    while (out.endsWith(QLatin1Char(':')) || out.endsWith(QLatin1Char(',')))
        out = out.chopped(1).trimmed();
    return out;
}

QString GoogleCalendarError::bodyForLog(const QByteArray &body)
{
    QString text = QString::fromUtf8(body);
    // fromUtf8 replaces malformed sequences, so a body that changes on the round trip is logged
    // only by its size, as in "(not UTF-8, 3 bytes)".
    if (text.toUtf8() != body)
        return QStringLiteral("(not UTF-8, %1 bytes)").arg(body.size());
    return oneLine(text, logCharacters);
}

bool GoogleCalendarError::isDefinitiveRefusal() const
{
    if (kind != Kind::authFailed)
        return false;
    // A 400 with another reason, a 429 or a 5xx keeps the sign-in; refreshAccessToken ends the
    // connection only when this is true.
    return status == 401 || (status == 400 && reason == QStringLiteral("invalid_grant"));
}

bool GoogleCalendarError::isRateLimited() const
{
    // A 429 from the token endpoint is quota in failure() but is not rate-limited here.
    if (kind != Kind::apiError)
        return false;
    if (status == 429)
        return true;
    static const QStringList rateReasons{QStringLiteral("rateLimitExceeded"), QStringLiteral("userRateLimitExceeded"),
                                         QStringLiteral("quotaExceeded")};
    // "dailyLimitExceeded" is not in this list, so failure() adds it to quota separately.
    return status == 403 && rateReasons.contains(reason);
}
