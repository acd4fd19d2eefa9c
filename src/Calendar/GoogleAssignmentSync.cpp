// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The one-way export of assignments into the dedicated Google calendar. Every event carries its
// assignment id as a private extended property, so a run whose map was lost (a disconnect and a
// reconnect, an unreadable value) finds its events again instead of adding duplicates.
#include "Calendar/GoogleCalendarService.h"

#include "Calendar/GoogleCalendarManager.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/NumberText.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

VEMPARISTO_LOG_CATEGORY(lcGoogleCalSync, "com.vemparisto.canvas", "GoogleCalSvc")

namespace {

QString capitaliseWords(const QString &text)
{
    QString out = text.toLower();
    bool atWordStart = true;
    for (QChar &c : out) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            atWordStart = true;
        } else if (atWordStart) {
            c = c.toUpper();
            atWordStart = false;
        }
    }
    return out;
}

bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) && !url.host().isEmpty();
}

std::optional<qint64> parseAssignmentId(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

QString GoogleCalendarService::internetDateTime(const QDateTime &instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QString GoogleCalendarService::ianaZoneId(const QByteArray &systemId)
{
    // Qt also knows offset names such as "UTC+01:00", which Google refuses.
    static const QRegularExpression iana(QStringLiteral("^[A-Za-z][A-Za-z0-9_+-]*(/[A-Za-z0-9_+-]+)*$"));
    const QString id = QString::fromLatin1(systemId);
    if (id == QStringLiteral("UTC"))
        return id;
    if (id.isEmpty() || id.startsWith(QStringLiteral("UTC")) || !iana.match(id).hasMatch()
        || !QTimeZone::isTimeZoneIdAvailable(systemId))
        return QStringLiteral("UTC");
    return id;
}

QString GoogleCalendarService::systemZoneId()
{
    return ianaZoneId(QTimeZone::systemTimeZoneId());
}

QString GoogleCalendarService::eventDescription(const CanvasAssignment &assignment, const QString &courseName)
{
    QString description = courseName;
    if (assignment.pointsPossible && std::isfinite(*assignment.pointsPossible) && *assignment.pointsPossible > 0) {
        description += QLatin1Char('\n') + wholeNumberAsPrintf(*assignment.pointsPossible) + QStringLiteral(" points");
    }
    if (assignment.submissionTypes && !assignment.submissionTypes->isEmpty()) {
        QStringList words;
        for (const QString &type : *assignment.submissionTypes)
            words.append(capitaliseWords(QString(type).replace(QLatin1Char('_'), QLatin1Char(' '))));
        description += QLatin1Char('\n') + words.join(QStringLiteral(", "));
    }
    if (assignment.htmlUrl)
        description += QStringLiteral("\n\n") + *assignment.htmlUrl;
    description += QStringLiteral("\n\n— Synced by Vemparisto");
    return description;
}

GCalEventRequest GoogleCalendarService::makeEventRequest(const CanvasAssignment &assignment, const QString &courseName,
                                                         const QDateTime &due)
{
    GCalEventRequest request;
    request.summary = assignment.name;
    request.description = eventDescription(assignment, courseName);
    const QString zone = systemZoneId();
    // Both ends are cut to the second the same way, so they stay 30 minutes apart.
    const QDateTime start = due.toUTC();
    request.start = {internetDateTime(start), zone};
    request.end = {internetDateTime(start.addSecs(1800)), zone};
    request.reminders = GCalEventReminders{
        false, QList<GCalEventReminderOverride>{{QStringLiteral("popup"), 15}, {QStringLiteral("popup"), 60}}};
    // Google refuses a source without an http(s) address.
    if (assignment.htmlUrl && isWebAddress(*assignment.htmlUrl))
        request.source = GCalEventSource{QStringLiteral("Canvas LMS"), *assignment.htmlUrl};
    request.privateProperties = QMap<QString, QString>{{assignmentProperty, QString::number(assignment.id)}};
    return request;
}

QHash<qint64, QString> GoogleCalendarService::parseEventMap(const QString &text)
{
    QHash<qint64, QString> map;
    const std::string bytes = text.toStdString();
    const auto document = nlohmann::json::parse(bytes, nullptr, false);
    if (!document.is_object())
        return map;
    for (const auto &[name, value] : document.items()) {
        if (!value.is_string())
            return {};
    }
    for (const auto &[name, value] : document.items()) {
        if (const auto id = parseAssignmentId(QString::fromStdString(name)))
            map.insert(*id, QString::fromStdString(value.get<std::string>()));
    }
    return map;
}

QHash<qint64, QString> GoogleCalendarService::loadEventMap()
{
    return parseEventMap(DefaultsStore::standard().string(eventMapKey).value_or(QString()));
}

void GoogleCalendarService::saveEventMap(const QHash<qint64, QString> &map)
{
    nlohmann::json object = nlohmann::json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object[std::to_string(it.key())] = it.value().toStdString();
    const auto stored = DefaultsStore::standard().setString(eventMapKey, QString::fromStdString(object.dump()));
    if (!stored) {
        qCWarning(lcGoogleCalSync).noquote() << "❌ [GoogleCalSvc] Could not store the event map:"
                                             << storageErrorMessage(stored.error());
    }
}

QCoro::Task<GoogleResult<GCalEventResponse>> GoogleCalendarService::writeEvent(QString calendarId,
                                                                              std::optional<QString> eventId,
                                                                              GCalEventRequest request)
{
    if (eventId)
        co_return co_await updateEvent(calendarId, *eventId, request);
    co_return co_await createEvent(calendarId, request);
}

QCoro::Task<GoogleCalendarService::WriteOutcome> GoogleCalendarService::writeAssignmentEvent(QString calendarId,
                                                                                            std::optional<QString> eventId,
                                                                                            GCalEventRequest request,
                                                                                            qint64 assignmentId)
{
    const auto first = co_await writeEvent(calendarId, eventId, request);
    if (first)
        co_return WriteOutcome{first->id, false};
    if (!first.error().isGone() || m_cancelled)
        co_return WriteOutcome{std::unexpected(first.error()), false};
    qCInfo(lcGoogleCalSync).noquote() << QStringLiteral("🔄 [GoogleCalSvc] Event %1'd for assignment %2 — recreating")
                                             .arg(first.error().status)
                                             .arg(assignmentId);
    const auto again = co_await createEvent(calendarId, request);
    if (again)
        co_return WriteOutcome{again->id, false};
    if (!again.error().isGone() || m_cancelled)
        co_return WriteOutcome{std::unexpected(again.error()), true};
    // A creation that meets 404 or 410 means the calendar itself is gone.
    const auto recovered = co_await recoverCalendar();
    if (!recovered)
        co_return WriteOutcome{std::unexpected(recovered.error()), true};
    const auto last = co_await createEvent(*recovered, request);
    if (last)
        co_return WriteOutcome{last->id, false};
    co_return WriteOutcome{std::unexpected(last.error()), true};
}

QCoro::Task<GoogleResult<int>> GoogleCalendarService::syncAssignments(QList<CanvasAssignment> assignments,
                                                                      QHash<qint64, QString> courseNames)
{
    if (!m_manager)
        co_return std::unexpected(GoogleCalendarError::notAuthenticated());
    const auto cancelled = [] { return std::unexpected(GoogleCalendarError::networkError(QStringLiteral("cancelled"))); };
    qCInfo(lcGoogleCalSync).noquote() << QStringLiteral("📋 [GoogleCalSvc] syncAssignments called — %1 assignments, %2 courses")
                                             .arg(assignments.size())
                                             .arg(courseNames.size());
    const auto calendarId = co_await ensureCalendar();
    if (m_cancelled)
        co_return cancelled();
    if (!calendarId)
        co_return std::unexpected(calendarId.error());
    qCInfo(lcGoogleCalSync).noquote() << "📋 [GoogleCalSvc] Using calendar ID:" << forLog(*calendarId);

    QHash<qint64, QString> map = loadEventMap();
    qCInfo(lcGoogleCalSync).noquote() << QStringLiteral("📋 [GoogleCalSvc] Loaded event map: %1 existing mappings").arg(map.size());

    QSet<qint64> current;
    QList<std::pair<CanvasAssignment, QDateTime>> dated;
    for (const CanvasAssignment &assignment : assignments) {
        current.insert(assignment.id);
        const auto due = assignment.dueAt ? DueDateCache::shared().date(*assignment.dueAt) : std::nullopt;
        if (!due) {
            qCInfo(lcGoogleCalSync).noquote() << QStringLiteral("⏭️ [GoogleCalSvc] Skipping assignment %1 (%2) — no due date")
                                                     .arg(assignment.id)
                                                     .arg(assignment.name);
            continue;
        }
        dated.append({assignment, DueDateCache::toDateTime(*due)});
    }

    // Events written by an earlier run that this map does not know (it was lost or unreadable, or
    // that run failed before saving) are found by their assignment id and adopted.
    const bool needsListing = std::any_of(dated.cbegin(), dated.cend(),
                                          [&](const auto &entry) { return !map.contains(entry.first.id); });
    if (needsListing) {
        auto listed = co_await listStoredEvents(*m_targetCalendarId);
        if (!m_cancelled && !listed && listed.error().isGone()) {
            const auto recovered = co_await recoverCalendar();
            if (!recovered)
                co_return std::unexpected(recovered.error());
            listed = co_await listStoredEvents(*recovered);
        }
        if (m_cancelled)
            co_return cancelled();
        if (!listed)
            co_return std::unexpected(listed.error());
        int adopted = 0;
        for (const GCalEventListItem &item : *listed) {
            if (!item.privateProperties || item.status == QStringLiteral("cancelled"))
                continue;
            const auto id = parseAssignmentId(item.privateProperties->value(assignmentProperty));
            if (id && !map.contains(*id)) {
                map.insert(*id, item.id);
                ++adopted;
            }
        }
        if (adopted > 0)
            qCInfo(lcGoogleCalSync).noquote() << QStringLiteral("📋 [GoogleCalSvc] Adopted %1 events already in the calendar").arg(adopted);
    }

    int synced = 0;
    int failures = 0;
    // (Plain loop variables: GCC 12 mishandles structured bindings that live across co_await.)
    for (qsizetype index = 0; index < dated.size(); ++index) {
        const CanvasAssignment assignment = dated[index].first;
        const QDateTime due = dated[index].second;
        const QString courseName = courseNames.value(assignment.courseId, QStringLiteral("Course"));
        const GCalEventRequest request = makeEventRequest(assignment, courseName, due);
        const std::optional<QString> existing =
            map.contains(assignment.id) ? std::optional<QString>(map.value(assignment.id)) : std::nullopt;
        const WriteOutcome outcome = co_await writeAssignmentEvent(m_targetCalendarId.value_or(*calendarId), existing, request, assignment.id);
        if (m_cancelled)
            co_return cancelled(); // a disconnect forgot the map: nothing is saved
        if (outcome.eventId) {
            map.insert(assignment.id, *outcome.eventId);
            ++synced;
            if (existing) {
                qCInfo(lcGoogleCalSync).noquote() << QStringLiteral("✏️ [GoogleCalSvc] Updated event for assignment %1 (%2)")
                                                         .arg(assignment.id)
                                                         .arg(assignment.name);
            } else {
                qCInfo(lcGoogleCalSync).noquote()
                    << QStringLiteral("➕ [GoogleCalSvc] Created event for assignment %1 (%2) → eventId: %3")
                           .arg(assignment.id)
                           .arg(assignment.name, *outcome.eventId);
            }
            continue;
        }
        const GoogleCalendarError error = outcome.eventId.error();
        if (outcome.endsRun) {
            // The events created so far are kept in the map, so the next run updates them.
            saveEventMap(map);
            co_return std::unexpected(error);
        }
        ++failures;
        qCWarning(lcGoogleCalSync).noquote() << QStringLiteral("❌ [GoogleCalSvc] Failed to sync assignment %1 (%2): %3")
                                                    .arg(assignment.id)
                                                    .arg(assignment.name, error.description());
        if (failures >= 5) {
            qCWarning(lcGoogleCalSync).noquote()
                << QStringLiteral("❌ [GoogleCalSvc] Too many errors (%1) — aborting remaining").arg(failures);
            saveEventMap(map);
            co_return std::unexpected(error);
        }
    }

    // Stale events: a mapping goes only once its event is gone at Google.
    const QList<qint64> mapped = map.keys();
    for (qint64 id : mapped) {
        if (current.contains(id))
            continue;
        const auto deleted = co_await deleteEvent(m_targetCalendarId.value_or(*calendarId), map.value(id));
        if (m_cancelled)
            co_return cancelled();
        if (deleted || deleted.error().isGone()) {
            map.remove(id);
            qCInfo(lcGoogleCalSync).noquote() << QStringLiteral("🗑️ [GoogleCalSvc] Removed stale event for assignment %1").arg(id);
        } else {
            qCWarning(lcGoogleCalSync).noquote() << QStringLiteral("⚠️ [GoogleCalSvc] Could not remove stale event for assignment %1: %2")
                                                        .arg(id)
                                                        .arg(deleted.error().description());
        }
    }
    saveEventMap(map);
    co_return synced;
}
