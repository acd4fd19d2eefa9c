// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The one-way export of assignments into the dedicated Google calendar. Every event carries its
// assignment id as a private extended property, so a run whose map was lost (an unreadable value,
// a run that ended before saving) finds its events again instead of adding duplicates. Inserts
// choose the event's id from the school and the assignment: a connection that closes after Google
// carried out an insert makes the network layer send it again, and the second copy is then
// refused as a duplicate instead of being made.
#include "Calendar/GoogleCalendarService.h"

#include "Calendar/GoogleCalendarManager.h"
#include "Config/AppConfigStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/NumberText.h"

#include <QCryptographicHash>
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
    // Only a web address: a "javascript:" or "file:" text would become a link in the calendar.
    if (assignment.htmlUrl && isWebAddress(*assignment.htmlUrl))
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

QString GoogleCalendarService::currentSchool()
{
    return AppConfigStore::currentBaseURL().toLower();
}

QString GoogleCalendarService::eventIdFor(const QString &school, qint64 assignmentId, int generation)
{
    // base32hex of a digest: only "0"–"9" and "a"–"v", which Calendar accepts as an id.
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuv";
    const QByteArray digest = QCryptographicHash::hash(
        school.toUtf8() + '\n' + QByteArray::number(assignmentId), QCryptographicHash::Sha256);
    QString id = QStringLiteral("canvas");
    quint32 buffer = 0;
    int bits = 0;
    for (int i = 0; i < 16; ++i) { // 128 bits are plenty to tell assignments apart
        buffer = (buffer << 8) | quint8(digest[i]);
        bits += 8;
        while (bits >= 5) {
            id += QLatin1Char(alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0)
        id += QLatin1Char(alphabet[(buffer << (5 - bits)) & 31]);
    if (generation > 0)
        id += QLatin1Char('g') + QString::number(generation);
    return id;
}

QCoro::Task<GoogleResult<GCalEventResponse>> GoogleCalendarService::insertAssignmentEvent(QString calendarId,
                                                                                         GCalEventRequest request,
                                                                                         qint64 assignmentId,
                                                                                         QString school)
{
    constexpr int generations = 4;
    GoogleResult<GCalEventResponse> last = std::unexpected(GoogleCalendarError::networkError(QStringLiteral("no attempt")));
    for (int generation = 0; generation < generations && !m_cancelled; ++generation) {
        GCalEventRequest insert = request;
        insert.id = eventIdFor(school, assignmentId, generation);
        last = co_await createEvent(calendarId, insert);
        if (last || last.error().kind != GoogleCalendarError::Kind::apiError || last.error().status != 409)
            co_return last;
        // The id is taken: by this very event, when an insert whose answer was lost went through,
        // or by one the student deleted, which Google keeps and will not take back.
        GCalEventRequest replace = request;
        replace.status = QStringLiteral("confirmed");
        const QString id = *insert.id;
        const auto updated = co_await updateEvent(calendarId, id, replace);
        if (updated && updated->status != QStringLiteral("cancelled"))
            co_return updated;
        if (!updated && !updated.error().isGone())
            co_return updated;
        qCInfo(lcGoogleCalSync).noquote()
            << QStringLiteral("🔄 [GoogleCalSvc] The event id for assignment %1 belongs to a deleted event — using the next one")
                   .arg(assignmentId);
    }
    co_return last;
}

QCoro::Task<GoogleCalendarService::WriteOutcome> GoogleCalendarService::writeAssignmentEvent(QString calendarId,
                                                                                            std::optional<QString> eventId,
                                                                                            GCalEventRequest request,
                                                                                            qint64 assignmentId,
                                                                                            QString school)
{
    bool recreating = false;
    if (eventId) {
        const auto updated = co_await updateEvent(calendarId, *eventId, request);
        if (updated)
            co_return WriteOutcome{updated->id, false};
        if (!updated.error().isGone() || m_cancelled)
            co_return WriteOutcome{std::unexpected(updated.error()), false};
        qCInfo(lcGoogleCalSync).noquote() << QStringLiteral("🔄 [GoogleCalSvc] Event %1'd for assignment %2 — recreating")
                                                 .arg(updated.error().status)
                                                 .arg(assignmentId);
        recreating = true;
    }
    const auto inserted = co_await insertAssignmentEvent(calendarId, request, assignmentId, school);
    if (inserted)
        co_return WriteOutcome{inserted->id, false};
    if (!inserted.error().isGone() || m_cancelled)
        co_return WriteOutcome{std::unexpected(inserted.error()), recreating};
    // An insert that meets 404 or 410 means the calendar itself is gone.
    const auto recovered = co_await recoverCalendar();
    if (!recovered)
        co_return WriteOutcome{std::unexpected(recovered.error()), true};
    const auto again = co_await insertAssignmentEvent(*recovered, request, assignmentId, school);
    if (again)
        co_return WriteOutcome{again->id, false};
    co_return WriteOutcome{std::unexpected(again.error()), true};
}

QCoro::Task<int> GoogleCalendarService::removeEvents(QString calendarId, QStringList eventIds)
{
    int failed = 0;
    for (const QString &eventId : eventIds) {
        const auto deleted = co_await deleteEvent(calendarId, eventId);
        if (m_cancelled)
            co_return failed;
        if (!deleted && !deleted.error().isGone())
            ++failed;
    }
    co_return failed;
}

QString GoogleCalendarService::SyncOutcome::problem() const
{
    const auto events = [](int n) {
        return n == 1 ? QStringLiteral("1 event") : QStringLiteral("%1 events").arg(n);
    };
    QStringList parts;
    if (failedWrites > 0)
        parts.append(events(failedWrites) + QStringLiteral(" could not be written to Google Calendar"));
    if (failedRemovals > 0)
        parts.append(events(failedRemovals) + QStringLiteral(" could not be removed from Google Calendar"));
    if (extraCalendarLeft)
        parts.append(QStringLiteral("a second “%1” calendar could not be removed from Google Calendar").arg(calendarName));
    if (parts.isEmpty())
        return {};
    return QStringLiteral("Sync incomplete: ") + parts.join(QStringLiteral("; ")) + QLatin1Char('.');
}

QCoro::Task<GoogleResult<GoogleCalendarService::SyncOutcome>>
GoogleCalendarService::syncAssignments(QList<CanvasAssignment> assignments, QHash<qint64, QString> courseNames)
{
    if (!m_manager)
        co_return std::unexpected(GoogleCalendarError::notAuthenticated());
    const auto cancelled = [] { return std::unexpected(GoogleCalendarError::networkError(QStringLiteral("cancelled"))); };
    qCInfo(lcGoogleCalSync).noquote() << QStringLiteral("📋 [GoogleCalSvc] syncAssignments called — %1 assignments, %2 courses")
                                             .arg(assignments.size())
                                             .arg(courseNames.size());
    const QString school = currentSchool();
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

    // With nothing to write, a calendar is only looked for (its old events go), never made.
    const auto found = co_await chooseCalendar(!dated.isEmpty());
    if (m_cancelled)
        co_return cancelled();
    if (!found)
        co_return std::unexpected(found.error());
    if (!*found) {
        saveEventMap({});
        co_return SyncOutcome{};
    }
    QString calendarId = **found;
    qCInfo(lcGoogleCalSync).noquote() << "📋 [GoogleCalSvc] Using calendar ID:" << forLog(calendarId);

    QHash<qint64, QString> map = loadEventMap();
    qCInfo(lcGoogleCalSync).noquote() << QStringLiteral("📋 [GoogleCalSvc] Loaded event map: %1 existing mappings").arg(map.size());

    // What the calendar holds is the truth: events of earlier runs that the map does not know
    // (it was lost, or a run ended before saving it) are adopted, and copies of one assignment's
    // event (inserts carried out twice) are cut down to one.
    auto listed = co_await listStoredEvents(calendarId);
    if (!m_cancelled && !listed && listed.error().isGone()) {
        const auto recovered = co_await recoverCalendar();
        if (!recovered)
            co_return std::unexpected(recovered.error());
        calendarId = *recovered;
        listed = co_await listStoredEvents(calendarId);
    }
    if (m_cancelled)
        co_return cancelled();
    if (!listed)
        co_return std::unexpected(listed.error());
    QHash<qint64, QStringList> copies;
    for (const GCalEventListItem &item : *listed) {
        if (!item.privateProperties || item.status == QStringLiteral("cancelled"))
            continue;
        if (const auto id = parseAssignmentId(item.privateProperties->value(assignmentProperty)))
            copies[*id].append(item.id);
    }
    QHash<qint64, QString> adopted;
    QStringList extras;
    for (auto it = copies.cbegin(); it != copies.cend(); ++it) {
        const QStringList &ids = it.value();
        QString keep = ids.first();
        if (ids.contains(map.value(it.key())))
            keep = map.value(it.key());
        else if (ids.contains(eventIdFor(school, it.key())))
            keep = eventIdFor(school, it.key());
        adopted.insert(it.key(), keep);
        for (const QString &id : ids) {
            if (id != keep)
                extras.append(id);
        }
    }
    // A mapped event the calendar no longer lists is gone: it is written anew.
    map = adopted;
    SyncOutcome outcome;
    if (!extras.isEmpty()) {
        qCInfo(lcGoogleCalSync).noquote() << QStringLiteral("🗑️ [GoogleCalSvc] Removing %1 duplicate events").arg(extras.size());
        outcome.failedRemovals += co_await removeEvents(calendarId, extras);
        if (m_cancelled)
            co_return cancelled();
    }

    // (Plain loop variables: GCC 12 mishandles structured bindings that live across co_await.)
    for (qsizetype index = 0; index < dated.size(); ++index) {
        const CanvasAssignment assignment = dated[index].first;
        const QDateTime due = dated[index].second;
        const QString courseName = courseNames.value(assignment.courseId, QStringLiteral("Course"));
        const GCalEventRequest request = makeEventRequest(assignment, courseName, due);
        const std::optional<QString> existing =
            map.contains(assignment.id) ? std::optional<QString>(map.value(assignment.id)) : std::nullopt;
        const WriteOutcome written =
            co_await writeAssignmentEvent(m_targetCalendarId.value_or(calendarId), existing, request, assignment.id, school);
        if (m_cancelled)
            co_return cancelled(); // a disconnect forgot the map: nothing is saved
        if (written.eventId) {
            map.insert(assignment.id, *written.eventId);
            ++outcome.synced;
            if (existing) {
                qCInfo(lcGoogleCalSync).noquote() << QStringLiteral("✏️ [GoogleCalSvc] Updated event for assignment %1 (%2)")
                                                         .arg(assignment.id)
                                                         .arg(assignment.name);
            } else {
                qCInfo(lcGoogleCalSync).noquote()
                    << QStringLiteral("➕ [GoogleCalSvc] Created event for assignment %1 (%2) → eventId: %3")
                           .arg(assignment.id)
                           .arg(assignment.name, *written.eventId);
            }
            continue;
        }
        const GoogleCalendarError error = written.eventId.error();
        if (written.endsRun) {
            // The events created so far are kept in the map, so the next run updates them.
            saveEventMap(map);
            co_return std::unexpected(error);
        }
        ++outcome.failedWrites;
        qCWarning(lcGoogleCalSync).noquote() << QStringLiteral("❌ [GoogleCalSvc] Failed to sync assignment %1 (%2): %3")
                                                    .arg(assignment.id)
                                                    .arg(assignment.name, error.description());
        if (outcome.failedWrites >= 5) {
            qCWarning(lcGoogleCalSync).noquote()
                << QStringLiteral("❌ [GoogleCalSvc] Too many errors (%1) — aborting remaining").arg(outcome.failedWrites);
            saveEventMap(map);
            co_return std::unexpected(error);
        }
    }
    // Stale events: a mapping goes only once its event is gone at Google.
    const QList<qint64> mapped = map.keys();
    for (qint64 id : mapped) {
        if (current.contains(id))
            continue;
        const auto deleted = co_await deleteEvent(m_targetCalendarId.value_or(calendarId), map.value(id));
        if (m_cancelled)
            co_return cancelled();
        if (deleted || deleted.error().isGone()) {
            map.remove(id);
            qCInfo(lcGoogleCalSync).noquote() << QStringLiteral("🗑️ [GoogleCalSvc] Removed stale event for assignment %1").arg(id);
        } else {
            ++outcome.failedRemovals;
            qCWarning(lcGoogleCalSync).noquote() << QStringLiteral("⚠️ [GoogleCalSvc] Could not remove stale event for assignment %1: %2")
                                                        .arg(id)
                                                        .arg(deleted.error().description());
        }
    }
    saveEventMap(map);
    outcome.extraCalendarLeft = m_extraCalendarLeft;
    co_return outcome;
}

QCoro::Task<GoogleResult<void>> GoogleCalendarService::removeWrittenEvents()
{
    const std::optional<QString> stored = DefaultsStore::standard().string(GoogleCalendarManager::calendarIdKey);
    const auto calendars = co_await listCalendars();
    if (!calendars)
        co_return std::unexpected(calendars.error());
    for (qsizetype index = 0; index < calendars->size(); ++index) {
        const GCalCalendarListEntry calendar = (*calendars)[index];
        const bool used = calendar.id == m_targetCalendarId || calendar.id == stored;
        if (isMadeByApp(calendar)) {
            // The calendar goes with every event in it.
            const auto removed = co_await deleteCalendar(calendar.id);
            if (!removed && !removed.error().isGone())
                co_return std::unexpected(removed.error());
            qCInfo(lcGoogleCalSync).noquote() << "🗑️ [GoogleCalSvc] Removed the Canvas Assignments calendar";
        } else if (used) {
            // A calendar the app wrote into without making it: only the app's own events go.
            const auto events = co_await listStoredEvents(calendar.id);
            if (!events)
                co_return std::unexpected(events.error());
            QStringList ours;
            for (const GCalEventListItem &item : *events) {
                if (item.privateProperties && item.privateProperties->contains(assignmentProperty))
                    ours.append(item.id);
            }
            for (const QString &eventId : std::as_const(ours)) {
                const auto deleted = co_await deleteEvent(calendar.id, eventId);
                if (!deleted && !deleted.error().isGone())
                    co_return std::unexpected(deleted.error());
            }
            qCInfo(lcGoogleCalSync).noquote() << QStringLiteral("🗑️ [GoogleCalSvc] Removed %1 synced events").arg(ours.size());
        }
    }
    m_targetCalendarId.reset();
    co_return {};
}
