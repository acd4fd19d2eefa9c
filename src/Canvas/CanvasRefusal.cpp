// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasRefusal.h"

#include "Platform/PlainLine.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace {

using namespace std::chrono;

nlohmann::json parseBody(const QByteArray &body)
{
    return nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

QString jsonText(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

// "errors": [{"message": "…"}] first, then a top-level "message".
QString rawCanvasMessage(const nlohmann::json &json)
{
    if (!json.is_object())
        return {};
    const auto errors = json.find("errors");
    if (errors != json.end() && errors->is_array() && !errors->empty() && errors->front().is_object()) {
        const QString message = jsonText(errors->front(), "message");
        if (!message.isEmpty())
            return message;
    }
    return jsonText(json, "message");
}

// Canvas's messages come with and without a closing full stop ("Invalid access token.", "Expired
// access token"), in varying case: compared without trailing punctuation, white space and case.
QString withoutTrailingPunctuation(const QString &text)
{
    QString trimmed = text.trimmed();
    while (!trimmed.isEmpty() && (trimmed.back().isPunct() || trimmed.back().isSpace()))
        trimmed.chop(1);
    return trimmed;
}

bool sameWords(const QString &text, QLatin1String words)
{
    return withoutTrailingPunctuation(text).compare(words, Qt::CaseInsensitive) == 0;
}

constexpr QLatin1String stockRefusal("user not authorized to perform that action");

// The words a refusal shows the student: Canvas's stock refusal says no more than our sentence.
std::optional<QString> shownWords(std::optional<QString> said)
{
    if (said && sameWords(*said, stockRefusal))
        return std::nullopt;
    return said;
}

} // namespace

std::optional<QString> CanvasRefusal::canvasMessage(const QByteArray &body, qsizetype maxCharacters)
{
    return PlainLine::capped(rawCanvasMessage(parseBody(body)), maxCharacters);
}

std::optional<QString> CanvasRefusal::plainTextMessage(const HttpResponse &response, qsizetype maxCharacters)
{
    // Only a body that says it is plain text, or one with no type that is neither JSON nor markup:
    // an HTML error page is no message.
    const QByteArray type = response.header("Content-Type").value_or(QByteArray()).trimmed().toLower();
    const QByteArray body = response.body.trimmed();
    const bool plain = type.startsWith("text/plain")
                       || (type.isEmpty() && !body.startsWith('{') && !body.startsWith('[') && !body.contains('<'));
    if (!plain)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return PlainLine::capped(text, maxCharacters);
}

std::optional<milliseconds> CanvasRefusal::retryAfterOf(const HttpResponse &response, const QDateTime &now)
{
    const auto header = response.header("Retry-After");
    if (!header)
        return std::nullopt;
    const QByteArray text = header->trimmed();
    static constexpr qint64 longest = 24 * 3600; // a day: anything longer is no plan to retry
    bool isNumber = false;
    const qint64 seconds = text.toLongLong(&isNumber);
    if (isNumber && !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return milliseconds(std::min(seconds, longest) * 1000);
    // HTTP dates end in "GMT", which Qt's RFC 2822 reading does not take; it means +0000.
    QString date = QString::fromLatin1(text);
    if (date.endsWith(QLatin1String(" GMT")) || date.endsWith(QLatin1String(" UTC")))
        date = date.left(date.size() - 4) + QStringLiteral(" +0000");
    const QDateTime at = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!at.isValid())
        return std::nullopt;
    return milliseconds(std::clamp<qint64>(now.msecsTo(at), 0, longest * 1000));
}

std::optional<double> CanvasRefusal::remainingBudget(const HttpResponse &response)
{
    const auto header = response.header("X-Rate-Limit-Remaining");
    if (!header)
        return std::nullopt;
    bool ok = false;
    const double value = header->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

CanvasRefusal CanvasRefusal::read(const HttpResponse &response, const QDateTime &now)
{
    CanvasRefusal refusal;
    const int status = response.status;
    refusal.error = CanvasAPIError::fromStatus(status);
    refusal.retryAfter = retryAfterOf(response, now);

    if (status == 429) {
        refusal.meaning = Meaning::throttled;
        return refusal;
    }
    if (status == 403) {
        // Canvas's throttle always says so. A spent budget alone makes a throttle only of a refusal
        // that says nothing else: every answer reports the budget, refusals of other kinds too.
        const std::optional<QString> said = canvasMessage(response.body).or_else([&] { return plainTextMessage(response); });
        const auto remaining = remainingBudget(response);
        if (response.body.toLower().contains("rate limit exceeded") || (!said && remaining && *remaining <= 0)) {
            refusal.meaning = Meaning::throttled;
            refusal.error = CanvasAPIError::rateLimited();
            return refusal;
        }
        refusal.error = CanvasAPIError::forbidden().withCanvasMessage(shownWords(said));
        return refusal;
    }
    if (status == 404) {
        refusal.error = CanvasAPIError::notFound().withCanvasMessage(canvasMessage(response.body));
        return refusal;
    }
    if (status == 401) {
        const nlohmann::json json = parseBody(response.body);
        const QString message = rawCanvasMessage(json);
        const QString state = json.is_object() ? jsonText(json, "status") : QString();
        if (sameWords(message, QLatin1String("Expired access token"))) {
            refusal.meaning = Meaning::tokenExpired;
        } else if (state == QLatin1String("unauthorized") || sameWords(message, stockRefusal)) {
            refusal.meaning = Meaning::resourceRefused;
            refusal.error = CanvasAPIError::forbidden().withCanvasMessage(shownWords(canvasMessage(response.body)));
        } else {
            refusal.meaning = Meaning::sessionGone;
        }
        return refusal;
    }
    return refusal;
}
