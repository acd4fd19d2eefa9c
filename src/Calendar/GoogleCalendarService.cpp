// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/GoogleCalendarService.h"

#include "Calendar/GoogleCalendarManager.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/NetworkSession.h"

#include <QCoro/QCoroTimer>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

VEMPARISTO_LOG_CATEGORY(lcGoogleCalSvc, "com.vemparisto.canvas", "GoogleCalSvc")

namespace {

// Google's error body: {"error": {"errors": [{"reason": ...}], "code", "message"}}.
QString firstReason(const nlohmann::json &document)
{
    if (!document.is_object() || !document.contains("error") || !document["error"].is_object())
        return {};
    const auto &error = document["error"];
    if (error.contains("errors") && error["errors"].is_array() && !error["errors"].empty()) {
        const auto &first = error["errors"][0];
        if (first.is_object() && first.contains("reason") && first["reason"].is_string())
            return QString::fromStdString(first["reason"].get<std::string>());
    }
    if (error.contains("status") && error["status"].is_string())
        return QString::fromStdString(error["status"].get<std::string>());
    return {};
}

std::optional<std::chrono::milliseconds> retryAfterOf(const HttpResponse &response)
{
    const auto header = response.header("Retry-After");
    if (!header)
        return std::nullopt;
    bool ok = false;
    const qint64 seconds = header->trimmed().toLongLong(&ok);
    if (ok && seconds >= 0)
        return std::chrono::seconds(seconds);
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(header->trimmed()), Qt::RFC2822Date);
    if (when.isValid())
        return std::chrono::milliseconds(std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(when)));
    return std::nullopt;
}

template <class T>
GoogleResult<T> decoded(const GCalJson::Decoded<T> &value)
{
    if (!value) {
        // The student reads that the answer could not be read; the log says how.
        qCWarning(lcGoogleCalSvc).noquote() << "❌ [GoogleCalSvc] An answer could not be read:" << value.error();
        return std::unexpected(GoogleCalendarError::invalidResponse(value.error()));
    }
    return *value;
}

} // namespace

GoogleCalendarService::GoogleCalendarService(GoogleCalendarManager *manager, GoogleCalendarSettings settings,
                                             RetryPolicy retry)
    : m_manager(manager), m_settings(std::move(settings)), m_retry(retry)
{
}

QString GoogleCalendarService::pathSegment(const QString &id)
{
    const QByteArray encoded = QUrl::toPercentEncoding(id);
    return encoded.isEmpty() ? id : QString::fromLatin1(encoded);
}

QString GoogleCalendarService::forLog(const QString &idOrPath)
{
    QStringList segments = idOrPath.split(QLatin1Char('/'));
    for (QString &segment : segments) {
        if (segment.contains(QLatin1Char('@')) || segment.contains(QStringLiteral("%40"), Qt::CaseInsensitive))
            segment = QStringLiteral("…@…");
    }
    return segments.join(QLatin1Char('/'));
}

QCoro::Task<GoogleResult<GoogleApiBody>> GoogleCalendarService::apiRequest(QByteArray method, QString path,
                                                                       QList<std::pair<QString, QString>> query,
                                                                       std::optional<QByteArray> body)
{
    QPointer<GoogleCalendarManager> manager = m_manager;
    if (!manager) {
        qCWarning(lcGoogleCalSvc).noquote() << "❌ [GoogleCalSvc] apiRequest: manager is nil (deallocated)";
        co_return std::unexpected(GoogleCalendarError::notAuthenticated());
    }
    auto token = co_await manager->validAccessToken();
    if (!token) {
        qCWarning(lcGoogleCalSvc).noquote() << "❌ [GoogleCalSvc] apiRequest: no valid access token";
        co_return std::unexpected(token.error());
    }
    bool renewed = false;
    int waits = 0;
    std::chrono::milliseconds backoff = m_retry.firstDelay;
    while (true) {
        auto answer = co_await send(method, path, query, body, *token);
        if (answer || m_cancelled)
            co_return answer;
        const GoogleCalendarError &error = answer.error();
        if (error.kind == GoogleCalendarError::Kind::apiError && error.status == 401 && !renewed) {
            // The token was refused before its time (revoked or rotated): renew it and resend once.
            renewed = true;
            if (!manager)
                co_return std::unexpected(GoogleCalendarError::notAuthenticated());
            auto fresh = co_await manager->validAccessToken(*token);
            if (!fresh)
                co_return std::unexpected(fresh.error());
            token = std::move(fresh);
            continue;
        }
        if (error.isRateLimited() && waits < m_retry.maxWaits) {
            ++waits;
            const auto delay = std::min(error.retryAfter.value_or(backoff), m_retry.maxDelay);
            backoff = std::min(backoff * 2, m_retry.maxDelay);
            qCInfo(lcGoogleCalSvc).noquote() << QStringLiteral("⏳ [GoogleCalSvc] Rate limited on %1 %2 — waiting %3 ms")
                                                    .arg(QString::fromLatin1(method), forLog(path))
                                                    .arg(delay.count());
            co_await QCoro::sleepFor(delay);
            if (m_cancelled)
                co_return std::unexpected(error);
            continue;
        }
        co_return answer;
    }
}

QCoro::Task<GoogleResult<GoogleApiBody>> GoogleCalendarService::send(QByteArray method, QString path,
                                                                 QList<std::pair<QString, QString>> query,
                                                                 std::optional<QByteArray> body, QString token)
{
    QUrl url = m_settings.api(path);
    if (!query.isEmpty()) {
        QUrlQuery items;
        for (const auto &[name, value] : query)
            items.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                               QString::fromLatin1(QUrl::toPercentEncoding(value)));
        url.setQuery(items.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    if (!NetworkSession::mayCarryCredentials(url))
        co_return std::unexpected(GoogleCalendarError::insecureAddress(QStringLiteral("The Google API address is not secure.")));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    HttpRequestOptions options;
    options.method = method;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        options.body = *body;
    }
    qCInfo(lcGoogleCalSvc).noquote() << QStringLiteral("🌐 [GoogleCalSvc] %1 %2 (body: %3 bytes)")
                                            .arg(QString::fromLatin1(method), forLog(path))
                                            .arg(body ? body->size() : 0);
    ++m_requestCount;
    const HttpResponse response = co_await NetworkSession::shared().send(request, options);
    if (response.isTransportFailure()) {
        const QString why = response.timedOut ? QStringLiteral("The request timed out.") : response.errorString;
        qCWarning(lcGoogleCalSvc).noquote() << QStringLiteral("❌ [GoogleCalSvc] No answer to %1 %2: %3")
                                                   .arg(QString::fromLatin1(method), forLog(path), why);
        co_return std::unexpected(GoogleCalendarError::networkError(why));
    }
    qCInfo(lcGoogleCalSvc).noquote() << QStringLiteral("🌐 [GoogleCalSvc] %1 %2 → HTTP %3 (%4 bytes)")
                                            .arg(QString::fromLatin1(method), forLog(path))
                                            .arg(response.status)
                                            .arg(response.body.size());
    if (method == "DELETE" && response.status == 204)
        co_return GoogleApiBody{};
    if (response.status >= 200 && response.status <= 299)
        co_return GoogleApiBody{response.body};
    // The student reads a sentence and at most Google's one-line message; the body is for the log.
    qCWarning(lcGoogleCalSvc).noquote() << QStringLiteral("❌ [GoogleCalSvc] API error %1 on %2 %3: %4")
                                               .arg(response.status)
                                               .arg(QString::fromLatin1(method), forLog(path),
                                                    GoogleCalendarError::bodyForLog(response.body));
    const auto document = nlohmann::json::parse(response.body.constBegin(), response.body.constEnd(), nullptr, false);
    GoogleCalendarError error =
        GoogleCalendarError::apiError(response.status, GoogleCalendarError::googleMessage(document), firstReason(document));
    error.retryAfter = retryAfterOf(response);
    if (response.status == 403 && error.isRateLimited()) {
        qCWarning(lcGoogleCalSvc).noquote() << QStringLiteral("⏳ [GoogleCalSvc] 403 Forbidden — rate limit (%1)").arg(error.reason);
    } else if (response.status == 403) {
        qCWarning(lcGoogleCalSvc).noquote()
            << "❌ [GoogleCalSvc] 403 Forbidden — likely insufficient OAuth scope. Current scopes:"
            << GoogleCalendarSettings::requiredScopes.join(QStringLiteral(", "));
    } else if (response.status == 401) {
        qCWarning(lcGoogleCalSvc).noquote() << "❌ [GoogleCalSvc] 401 Unauthorized — token may be expired or revoked";
    }
    co_return std::unexpected(error);
}

QCoro::Task<GoogleResult<QList<GCalCalendarListEntry>>> GoogleCalendarService::listCalendars()
{
    QList<GCalCalendarListEntry> all;
    std::optional<QString> pageToken;
    do {
        QList<std::pair<QString, QString>> query;
        query.append({QStringLiteral("minAccessRole"), QStringLiteral("owner")});
        if (pageToken)
            query.append({QStringLiteral("pageToken"), *pageToken});
        const QString path = QStringLiteral("/calendar/v3/users/me/calendarList");
        const std::optional<QByteArray> noBody;
        const auto body = co_await apiRequest("GET", path, query, noBody);
        if (!body)
            co_return std::unexpected(body.error());
        const auto page = decoded(GCalJson::decodeCalendarList(body->bytes));
        if (!page)
            co_return std::unexpected(page.error());
        all += page->items.value_or(QList<GCalCalendarListEntry>{});
        pageToken = page->nextPageToken;
    } while (pageToken && !pageToken->isEmpty());
    co_return all;
}

QCoro::Task<GoogleResult<GCalCalendar>> GoogleCalendarService::createCalendar()
{
    const nlohmann::json body{{"summary", calendarName.toStdString()},
                              {"description", calendarDescription.toStdString()},
                              {"timeZone", systemZoneId().toStdString()}};
    const QString path = QStringLiteral("/calendar/v3/calendars");
    const std::optional<QByteArray> bytes = QByteArray::fromStdString(body.dump());
    const QList<std::pair<QString, QString>> noQuery;
    const auto answer = co_await apiRequest("POST", path, noQuery, bytes);
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return decoded(GCalJson::decodeCalendar(answer->bytes));
}

QCoro::Task<GoogleResult<void>> GoogleCalendarService::deleteCalendar(QString calendarId)
{
    co_return co_await deleteAt(QStringLiteral("/calendar/v3/calendars/%1").arg(pathSegment(calendarId)));
}

QCoro::Task<GoogleResult<void>> GoogleCalendarService::deleteAt(QString path)
{
    const QList<std::pair<QString, QString>> noQuery;
    const std::optional<QByteArray> noBody;
    const auto answer = co_await apiRequest("DELETE", path, noQuery, noBody);
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return {};
}

bool GoogleCalendarService::isMadeByApp(const GCalCalendarListEntry &entry)
{
    return entry.description && entry.description->trimmed() == calendarDescription;
}

void GoogleCalendarService::rememberCalendar(const QString &calendarId)
{
    m_targetCalendarId = calendarId;
    if (m_cancelled)
        return; // a disconnect forgot the stored id; a late answer must not bring it back
    DefaultsStore &defaults = DefaultsStore::standard();
    if (defaults.string(GoogleCalendarManager::calendarIdKey) != calendarId)
        defaults.setString(GoogleCalendarManager::calendarIdKey, calendarId);
}

QCoro::Task<GoogleResult<QString>> GoogleCalendarService::ensureCalendar()
{
    const auto chosen = co_await chooseCalendar(true);
    if (!chosen)
        co_return std::unexpected(chosen.error());
    if (!*chosen)
        co_return std::unexpected(GoogleCalendarError::networkError(QStringLiteral("The calendar could not be made.")));
    co_return QString(**chosen);
}

QCoro::Task<GoogleResult<std::optional<QString>>> GoogleCalendarService::findCalendar()
{
    co_return co_await chooseCalendar(false);
}

QCoro::Task<GoogleResult<std::optional<QString>>> GoogleCalendarService::chooseCalendar(bool create)
{
    if (m_targetCalendarId && !m_extraCalendarLeft && !m_calendarsUnchecked) {
        qCInfo(lcGoogleCalSvc).noquote() << "📅 [GoogleCalSvc] Using cached calendar ID:" << forLog(*m_targetCalendarId);
        // A copy: GCC 12 moves from the operand of co_return, which would empty the cache.
        co_return std::optional<QString>(QString(*m_targetCalendarId));
    }
    qCInfo(lcGoogleCalSvc).noquote() << QStringLiteral("📅 [GoogleCalSvc] No cached calendar ID — searching for existing '%1' calendar…")
                                            .arg(calendarName);
    const std::optional<QString> stored = m_targetCalendarId ? m_targetCalendarId
                                                             : DefaultsStore::standard().string(GoogleCalendarManager::calendarIdKey);
    const auto calendars = co_await listCalendars();
    if (!calendars)
        co_return std::unexpected(calendars.error());
    m_calendarsUnchecked = false;
    m_extraCalendarLeft = false;
    qCInfo(lcGoogleCalSvc).noquote() << QStringLiteral("📅 [GoogleCalSvc] Found %1 calendars owned by user").arg(calendars->size());
    QList<GCalCalendarListEntry> own;
    for (const auto &entry : *calendars) {
        qCInfo(lcGoogleCalSvc).noquote() << QStringLiteral("📅 [GoogleCalSvc]   - %1 (id: %2)")
                                                .arg(forLog(entry.summary.value_or(QStringLiteral("(no name)"))), forLog(entry.id));
        // A calendar is the app's by what the app wrote (its id, its description), never by its
        // name alone: the student may have one of the same name.
        if (entry.id == stored || isMadeByApp(entry))
            own.append(entry);
    }
    if (!own.isEmpty()) {
        const QString chosen = co_await settleCalendars(own, stored);
        rememberCalendar(chosen);
        qCInfo(lcGoogleCalSvc).noquote() << "📅 [GoogleCalSvc] Found existing Canvas calendar:" << forLog(chosen);
        co_return std::optional<QString>(chosen);
    }
    if (!create)
        co_return std::optional<QString>();
    qCInfo(lcGoogleCalSvc).noquote() << "📅 [GoogleCalSvc] No existing Canvas calendar — creating new one…";
    const auto created = co_await createCalendar();
    if (m_cancelled)
        co_return std::unexpected(created ? GoogleCalendarError::networkError(QStringLiteral("cancelled")) : created.error());
    // Whether or not an answer came, the insert may have been carried out more than once (a
    // connection that closed before the answer is sent again): look before making another.
    const auto listed = co_await listCalendars();
    m_calendarsUnchecked = !listed;
    QList<GCalCalendarListEntry> made;
    if (listed) {
        for (const auto &entry : *listed) {
            if (isMadeByApp(entry) || (created && entry.id == created->id))
                made.append(entry);
        }
    }
    if (made.isEmpty()) {
        if (!created)
            co_return std::unexpected(created.error());
        rememberCalendar(created->id);
        qCInfo(lcGoogleCalSvc).noquote() << "📅 [GoogleCalSvc] Created new calendar:" << forLog(created->id);
        co_return std::optional<QString>(created->id);
    }
    const std::optional<QString> known = created ? std::optional<QString>(created->id) : stored;
    const QString chosen = co_await settleCalendars(made, known);
    rememberCalendar(chosen);
    qCInfo(lcGoogleCalSvc).noquote() << "📅 [GoogleCalSvc] Created new calendar:" << forLog(chosen);
    co_return std::optional<QString>(chosen);
}

QCoro::Task<QString> GoogleCalendarService::settleCalendars(QList<GCalCalendarListEntry> own, std::optional<QString> known)
{
    if (own.size() == 1)
        co_return QString(own.first().id);
    // Several: calendar inserts that were carried out twice, or an earlier copy. Keep the one the
    // app knows, else one that holds events; an extra the app made and left empty goes. The kept
    // one's events are listed only when its size decides (the export lists them anyway).
    qsizetype keep = -1;
    for (qsizetype i = 0; i < own.size() && keep < 0; ++i) {
        if (known && own[i].id == *known)
            keep = i;
    }
    QList<std::optional<qsizetype>> sizes(own.size());
    for (qsizetype i = 0; i < own.size(); ++i) {
        if (i == keep)
            continue;
        const auto events = co_await listStoredEvents(own[i].id);
        sizes[i] = events ? std::optional<qsizetype>(events->size()) : std::nullopt;
    }
    for (qsizetype i = 0; i < own.size() && keep < 0; ++i) {
        if (sizes[i].value_or(1) > 0)
            keep = i;
    }
    if (keep < 0)
        keep = 0;
    for (qsizetype i = 0; i < own.size(); ++i) {
        if (i == keep || !isMadeByApp(own[i]) || m_cancelled)
            continue;
        if (!sizes[i]) {
            // Its events could not be listed: whether it is empty is for the next run to see.
            m_extraCalendarLeft = true;
            continue;
        }
        if (*sizes[i] != 0)
            continue; // an earlier copy that holds events is not the app's to throw away
        const auto removed = co_await deleteCalendar(own[i].id);
        if (removed || removed.error().isGone()) {
            qCInfo(lcGoogleCalSvc).noquote() << "🗑️ [GoogleCalSvc] Removed an empty extra Canvas calendar:" << forLog(own[i].id);
        } else {
            m_extraCalendarLeft = true;
            qCWarning(lcGoogleCalSvc).noquote() << "⚠️ [GoogleCalSvc] Could not remove an empty extra Canvas calendar:"
                                                << removed.error().description();
        }
    }
    co_return QString(own[keep].id);
}

QCoro::Task<GoogleResult<QString>> GoogleCalendarService::recoverCalendar()
{
    qCWarning(lcGoogleCalSvc).noquote() << "🔄 [GoogleCalSvc] The Canvas calendar is gone — finding or creating it again";
    m_targetCalendarId.reset();
    co_return co_await ensureCalendar();
}

QCoro::Task<GoogleResult<GCalEventResponse>> GoogleCalendarService::createEvent(QString calendarId, GCalEventRequest request)
{
    const QString path = QStringLiteral("/calendar/v3/calendars/%1/events").arg(pathSegment(calendarId));
    const std::optional<QByteArray> bytes = GCalJson::encode(request);
    const QList<std::pair<QString, QString>> noQuery;
    const auto answer = co_await apiRequest("POST", path, noQuery, bytes);
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return decoded(GCalJson::decodeEventResponse(answer->bytes));
}

QCoro::Task<GoogleResult<GCalEventResponse>> GoogleCalendarService::updateEvent(QString calendarId, QString eventId,
                                                                               GCalEventRequest request)
{
    const QString path =
        QStringLiteral("/calendar/v3/calendars/%1/events/%2").arg(pathSegment(calendarId), pathSegment(eventId));
    const std::optional<QByteArray> bytes = GCalJson::encode(request);
    const QList<std::pair<QString, QString>> noQuery;
    const auto answer = co_await apiRequest("PUT", path, noQuery, bytes);
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return decoded(GCalJson::decodeEventResponse(answer->bytes));
}

QCoro::Task<GoogleResult<void>> GoogleCalendarService::deleteEvent(QString calendarId, QString eventId)
{
    co_return co_await deleteAt(
        QStringLiteral("/calendar/v3/calendars/%1/events/%2").arg(pathSegment(calendarId), pathSegment(eventId)));
}

QCoro::Task<GoogleResult<QList<GCalEventListItem>>> GoogleCalendarService::listPages(QString calendarId,
                                                                                    QList<std::pair<QString, QString>> query)
{
    QList<GCalEventListItem> all;
    std::optional<QString> pageToken;
    do {
        auto pageQuery = query;
        if (pageToken)
            pageQuery.append({QStringLiteral("pageToken"), *pageToken});
        const QString path = QStringLiteral("/calendar/v3/calendars/%1/events").arg(pathSegment(calendarId));
        const std::optional<QByteArray> noBody;
        const auto body = co_await apiRequest("GET", path, pageQuery, noBody);
        if (!body)
            co_return std::unexpected(body.error());
        const auto page = decoded(GCalJson::decodeEventList(body->bytes));
        if (!page)
            co_return std::unexpected(page.error());
        all += page->items.value_or(QList<GCalEventListItem>{});
        pageToken = page->nextPageToken;
    } while (pageToken && !pageToken->isEmpty() && !m_cancelled);
    co_return all;
}

QCoro::Task<GoogleResult<QList<GCalEventListItem>>> GoogleCalendarService::listEvents(QString calendarId, QString timeMin,
                                                                                     QString timeMax)
{
    QList<std::pair<QString, QString>> query;
    query.append({QStringLiteral("timeMin"), timeMin});
    query.append({QStringLiteral("timeMax"), timeMax});
    query.append({QStringLiteral("singleEvents"), QStringLiteral("true")});
    query.append({QStringLiteral("orderBy"), QStringLiteral("startTime")});
    query.append({QStringLiteral("maxResults"), QStringLiteral("250")});
    co_return co_await listPages(calendarId, query);
}

QCoro::Task<GoogleResult<QList<GCalEventListItem>>> GoogleCalendarService::listStoredEvents(QString calendarId)
{
    QList<std::pair<QString, QString>> query;
    query.append({QStringLiteral("maxResults"), QStringLiteral("2500")});
    co_return co_await listPages(calendarId, query);
}

QColor GoogleCalendarService::paletteColor(int index)
{
    // blue, green, purple, red, yellow, orange, cyan, gray, mint, pink, indigo, teal
    static const QList<QColor> palette{QColor(0, 122, 255),  QColor(52, 199, 89),  QColor(175, 82, 222),
                                       QColor(255, 59, 48),  QColor(255, 204, 0),  QColor(255, 149, 0),
                                       QColor(50, 173, 230), QColor(142, 142, 147), QColor(0, 199, 190),
                                       QColor(255, 45, 85),  QColor(88, 86, 214),  QColor(48, 176, 199)};
    return palette[((index % 12) + 12) % 12];
}

namespace {

// A start or end as Google lists it: a date-time with its offset, or a date at local midnight.
std::optional<QDateTime> readInstant(const GCalEventDateTimeField &field)
{
    if (field.dateTime) {
        const QDateTime instant = QDateTime::fromString(*field.dateTime, Qt::ISODateWithMs);
        if (!instant.isValid() || instant.timeSpec() == Qt::LocalTime)
            return std::nullopt; // without an offset the instant is not known
        return instant.toUTC();
    }
    if (field.date) {
        const QDate day = QDate::fromString(*field.date, QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid())
            return std::nullopt;
        return day.startOfDay();
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<GoogleResult<QList<CalendarRead>>> GoogleCalendarService::fetchPersonalEvents(QDateTime start, QDateTime end)
{
    const auto calendars = co_await listCalendars();
    if (!calendars)
        co_return std::unexpected(calendars.error());
    const std::optional<QString> target = m_targetCalendarId;
    const std::optional<QString> stored = DefaultsStore::standard().string(GoogleCalendarManager::calendarIdKey);
    const QString timeMin = internetDateTime(start);
    const QString timeMax = internetDateTime(end);
    QList<CalendarRead> out;
    int total = 0;
    for (int index = 0; index < calendars->size(); ++index) {
        const GCalCalendarListEntry &calendar = (*calendars)[index];
        // The app's calendar holds the due dates the tab shows already. A calendar of the
        // student's that happens to share its name is the student's and is shown.
        if (calendar.id == target || calendar.id == stored || isMadeByApp(calendar))
            continue;
        CalendarRead read;
        read.calendarId = calendar.id;
        read.calendarName = calendar.summary.value_or(QStringLiteral("Google Calendar"));
        const auto items = co_await listEvents(calendar.id, timeMin, timeMax);
        if (m_cancelled)
            co_return std::unexpected(GoogleCalendarError::notAuthenticated());
        if (!items) {
            qCWarning(lcGoogleCalSvc).noquote() << QStringLiteral("⚠️ [GoogleCalSvc] Failed to fetch events from %1: %2")
                                                       .arg(forLog(read.calendarName), items.error().description());
            read.read = false;
            read.failure = items.error().description();
            out.append(std::move(read));
            continue;
        }
        for (const GCalEventListItem &item : *items) {
            if (!item.start || !item.end)
                continue;
            const auto startDate = readInstant(*item.start);
            auto endDate = readInstant(*item.end);
            if (!startDate || !endDate)
                continue;
            const bool allDay = item.start->date.has_value() && !item.start->dateTime.has_value();
            if (allDay && item.end->date && !item.end->dateTime) {
                // Google's end date is the day after the last day; the calendar wants the last day.
                const QDate last = endDate->date().addDays(-1);
                *endDate = std::max(*startDate, last.startOfDay());
            }
            ExternalCalendarEvent event;
            event.id = QStringLiteral("gcal_") + item.id;
            event.title = item.summary.value_or(QStringLiteral("(No Title)"));
            event.startDate = *startDate;
            event.endDate = *endDate;
            event.isAllDay = allDay;
            event.location = item.location;
            event.calendarName = read.calendarName;
            event.calendarColor = paletteColor(index);
            event.source = ExternalCalendarEvent::EventSource::google;
            read.events.append(std::move(event));
        }
        total += int(read.events.size());
        out.append(std::move(read));
    }
    qCInfo(lcGoogleCalSvc).noquote() << QStringLiteral("📅 [GoogleCalSvc] Fetched %1 personal events").arg(total);
    co_return out;
}
