// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The export pass: calendar choice and the writing of one event per assignment. Runs on the
// manager's worker; what it stores in the defaults store is applied on the main thread.
#include "Calendar/AppleCalendarManager.h"

#include "Calendar/GoogleCalendarService.h"
#include "Canvas/DueDateCache.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/NumberText.h"

#include <algorithm>
#include <cmath>

VEMPARISTO_LOG_CATEGORY(lcAppleCalSync, "com.vemparisto.canvas", "AppleCal")

namespace {

const QColor indigo(0x58, 0x56, 0xd6);

int sourceRank(CalendarStore::SourceType type)
{
    switch (type) {
    case CalendarStore::SourceType::local:
        return 0;
    case CalendarStore::SourceType::calDAV:
        return 1;
    case CalendarStore::SourceType::exchange:
        return 2;
    case CalendarStore::SourceType::subscribed:
        return 3;
    case CalendarStore::SourceType::birthdays:
        return 4;
    case CalendarStore::SourceType::other:
        break;
    }
    return 5;
}

QString capitaliseWords(const QString &text)
{
    QString out = text.toLower();
    bool wordStart = true;
    for (QChar &c : out) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return out;
}

// Only a web address becomes the event's link.
std::optional<QUrl> webAddress(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

QString AppleCalendarError::description() const
{
    switch (kind) {
    case Kind::noCalendar:
        return QStringLiteral("Could not find or create the Canvas Assignments calendar.");
    case Kind::noWritableCalendar:
        return QStringLiteral("No writable calendar found. Please make the calendar folder %1 (or a calendar in it) "
                              "writable, then try again.")
            .arg(folder.isEmpty() ? QStringLiteral("~/.calendars") : folder);
    case Kind::immutableCalendar:
        return QStringLiteral("The selected calendar is read-only. Clearing cache and retrying…");
    case Kind::store:
        return storeError.description();
    case Kind::cancelled:
        return QStringLiteral("The export was stopped by a disconnect.");
    }
    return {};
}

AppleCalendarError AppleCalendarManager::error(AppleCalendarError::Kind kind, CalendarStore::Error storeError) const
{
    return AppleCalendarError{kind, std::move(storeError), m_folder};
}

QString AppleCalendarManager::eventUid(qint64 assignmentId)
{
    return uidPrefix + QString::number(assignmentId);
}

QString AppleCalendarManager::eventNotes(const CanvasAssignment &assignment, const QString &courseName)
{
    QString notes = QStringLiteral("📚 ") + courseName;
    if (assignment.pointsPossible && std::isfinite(*assignment.pointsPossible) && *assignment.pointsPossible > 0)
        notes += QStringLiteral("\n📝 ") + wholeNumberAsPrintf(*assignment.pointsPossible) + QStringLiteral(" points");
    if (assignment.submissionTypes && !assignment.submissionTypes->isEmpty()) {
        QStringList words;
        for (const QString &type : *assignment.submissionTypes)
            words.append(capitaliseWords(QString(type).replace(QLatin1Char('_'), QLatin1Char(' '))));
        notes += QStringLiteral("\n📤 ") + words.join(QStringLiteral(", "));
    }
    if (assignment.htmlUrl)
        notes += QStringLiteral("\n\n🔗 ") + *assignment.htmlUrl;
    notes += QStringLiteral("\n\n— Synced by Vemparisto");
    return notes;
}

QHash<qint64, QString> AppleCalendarManager::loadEventMap()
{
    return GoogleCalendarService::parseEventMap(DefaultsStore::standard().string(eventMapKey).value_or(QString()));
}

std::expected<QString, AppleCalendarError> AppleCalendarManager::findOrCreateCalendar(const std::optional<QString> &storedId,
                                                                                     PassResult &result)
{
    m_store->refreshSources();
    if (storedId) {
        const auto stored = m_store->calendar(*storedId);
        if (stored && stored->allowsContentModifications)
            return *storedId;
        result.storedCalendarDropped = true;
    }
    const auto choose = [&](const CalendarStore::Calendar &calendar, bool created) {
        result.chosenCalendarId = calendar.id;
        result.chosenWasCreated = created;
        return calendar.id;
    };
    const QList<CalendarStore::Calendar> calendars = m_store->calendars();
    for (const CalendarStore::Calendar &calendar : calendars) {
        // Only one this app made: a calendar of the student's with the same name stays theirs.
        if (calendar.title == dedicatedCalendarTitle && calendar.madeByThisApp && calendar.allowsContentModifications) {
            qCInfo(lcAppleCalSync).noquote() << "📅 [AppleCal] Found existing writable Canvas Assignments calendar";
            return choose(calendar, false);
        }
    }
    QList<CalendarStore::Source> sources = m_store->sources();
    std::stable_sort(sources.begin(), sources.end(), [](const auto &a, const auto &b) {
        return sourceRank(a.type) < sourceRank(b.type);
    });
    for (const CalendarStore::Source &source : sources) {
        const auto created = m_store->createCalendar(dedicatedCalendarTitle, source.id, indigo);
        if (created) {
            qCInfo(lcAppleCalSync).noquote() << "📅 [AppleCal] Created Canvas Assignments calendar on source:" << source.title;
            return choose(*created, true);
        }
        qCWarning(lcAppleCalSync).noquote() << QStringLiteral("⚠️ [AppleCal] Source \"%1\" rejected calendar creation: %2")
                                                   .arg(source.title, created.error().description());
    }
    if (const auto fallback = m_store->defaultCalendar(); fallback && fallback->allowsContentModifications) {
        qCInfo(lcAppleCalSync).noquote()
            << QStringLiteral("📅 [AppleCal] Using default calendar \"%1\" as fallback").arg(fallback->title);
        return choose(*fallback, false);
    }
    for (const CalendarStore::Calendar &calendar : calendars) {
        if (calendar.allowsContentModifications) {
            qCInfo(lcAppleCalSync).noquote()
                << QStringLiteral("📅 [AppleCal] Using any writable calendar \"%1\" as last-resort fallback").arg(calendar.title);
            return choose(calendar, false);
        }
    }
    return std::unexpected(error(AppleCalendarError::Kind::noWritableCalendar));
}

AppleCalendarManager::PassResult AppleCalendarManager::runPass(const PassInput &input)
{
    PassResult result;
    // A failed pass leaves nothing pending for a later commit to write.
    const auto fail = [&](AppleCalendarError failure) {
        m_store->reset();
        result.outcome = std::unexpected(std::move(failure));
        return result;
    };
    const auto chosen = findOrCreateCalendar(input.storedCalendarId, result);
    if (!chosen)
        return fail(chosen.error());
    const QString calendarId = *chosen;
    // A disconnect that comes while this pass runs cleans up here; one after a kill finds a
    // calendar made just now by its note.
    m_workerCalendarId = calendarId;
    m_workerCalendarCreated = result.chosenWasCreated;
    if (result.chosenWasCreated)
        noteCreatedCalendar(calendarId, input.connection);
    const auto calendar = m_store->calendar(calendarId);
    if (!calendar)
        return fail(error(AppleCalendarError::Kind::noCalendar));
    if (!calendar->allowsContentModifications) {
        result.chosenCalendarId.reset();
        result.storedCalendarDropped = true;
        return fail(error(AppleCalendarError::Kind::immutableCalendar));
    }
    // Entries that point into another calendar were written before the choice changed.
    result.map = result.chosenCalendarId ? QHash<qint64, QString>() : input.map;

    QSet<qint64> keep;
    QSet<QString> written;
    for (const CanvasAssignment &assignment : input.assignments) {
        if (!assignment.dueAt)
            continue;
        const auto due = DueDateCache::shared().date(*assignment.dueAt);
        if (!due)
            continue;
        keep.insert(assignment.id);
        const QDateTime start = DueDateCache::toDateTime(*due);
        const QString courseName = input.courseNames.value(assignment.courseId, QStringLiteral("Course"));

        std::optional<CalendarStore::Event> event;
        if (const auto mapped = result.map.constFind(assignment.id); mapped != result.map.constEnd())
            event = m_store->event(*mapped);
        // An export that stopped before storing its map wrote under the same UID.
        if (!event)
            event = m_store->event(CalendarStore::eventId(calendarId, eventUid(assignment.id)));
        if (!event) {
            event = CalendarStore::Event{};
            event->calendarId = calendarId;
            event->uid = eventUid(assignment.id);
        }
        event->title = QStringLiteral("📌 ") + assignment.name;
        event->startDate = start;
        event->endDate = start.addSecs(1800);
        event->isAllDay = false;
        event->notes = eventNotes(assignment, courseName);
        if (const auto url = webAddress(assignment.htmlUrl))
            event->url = url;
        event->alarmOffsets = {-900, -3600};
        const auto saved = m_store->saveEvent(*event);
        if (!saved)
            return fail(error(AppleCalendarError::Kind::store, saved.error()));
        result.map.insert(assignment.id, *saved);
        written.insert(*saved);
        ++result.written;
    }

    // What this app wrote before and no assignment of this pass stands for goes: the map's stale
    // entries, and its own events the map does not know (a map lost to a disconnect or a kill).
    QSet<QString> stale;
    for (auto it = result.map.begin(); it != result.map.end();) {
        if (keep.contains(it.key())) {
            ++it;
            continue;
        }
        stale.insert(it.value());
        it = result.map.erase(it);
    }
    const QString ownPrefix = CalendarStore::eventId(calendarId, uidPrefix);
    for (const QString &id : m_store->eventIds(calendarId)) {
        if (id.startsWith(ownPrefix) && !written.contains(id))
            stale.insert(id);
    }
    for (const QString &eventId : std::as_const(stale)) {
        if (!m_store->event(eventId))
            continue;
        if (const auto removed = m_store->removeEvent(eventId); !removed)
            return fail(error(AppleCalendarError::Kind::store, removed.error()));
    }

    if (input.connection != m_connection.load())
        return fail(AppleCalendarError{AppleCalendarError::Kind::cancelled, {}, m_folder});
    if (const auto committed = m_store->commit(); !committed)
        return fail(error(AppleCalendarError::Kind::store, committed.error()));
    result.outcome = {};
    return result;
}
