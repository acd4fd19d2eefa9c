// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/AppleCalendarManager.h"

#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/VdirCalendarStore.h"

#include <QDir>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <nlohmann/json.hpp>

VEMPARISTO_LOG_CATEGORY(lcAppleCal, "com.vemparisto.canvas", "AppleCal")

AppleCalendarManager &AppleCalendarManager::shared()
{
    // The instance is created on the first call and is never deleted, so it lives until the
    // process exits.
    static AppleCalendarManager *instance = new AppleCalendarManager;
    return *instance;
}

// This constructor places both the vdir store and the folder at the default root; the other
// constructor accepts any store and folder.
AppleCalendarManager::AppleCalendarManager(QObject *parent)
    : AppleCalendarManager(std::make_shared<VdirCalendarStore>(VdirCalendarStore::defaultRoot()),
                           VdirCalendarStore::defaultRoot(), parent)
{
}

AppleCalendarManager::AppleCalendarManager(std::shared_ptr<CalendarStore> store, QString folder, QObject *parent)
    : CalendarManagerState(parent), m_store(std::move(store)), m_folder(std::move(folder))
{
    // One job at a time, in order: a disconnect's clean-up runs after the export before it.
    m_worker.setMaxThreadCount(1);
    // The stored authorization is read at once, so isConnected and the sync summary reflect the
    // settings from construction onward.
    refreshAuthorizationStatus();
}

void AppleCalendarManager::removeLeftoversOnce(const std::optional<QString> &createdCalendarId)
{
    // A kill in the middle of a write leaves temporary copies in the app's calendar folder, which
    // lies outside the data root that the start-up tidy step looks after. The first job of the
    // run on the worker clears them.
    if (m_leftoversRemoved)
        return;
    // The flag is set before the removal runs, so a failed removal is not tried again in this run;
    // every caller runs on the single-thread worker, so the flag needs no lock.
    m_leftoversRemoved = true;
    // When an id for the app's own calendar is stored, it is passed along; otherwise the list is
    // empty.
    m_store->removeLeftovers(createdCalendarId ? QStringList{*createdCalendarId} : QStringList());
}

AppleCalendarManager::~AppleCalendarManager()
{
    // Waits for any queued worker jobs to finish, because they capture this and use m_store and
    // the worker-side fields.
    m_worker.waitForDone();
}

void AppleCalendarManager::refreshAuthorizationStatus()
{
    const DefaultsStore &defaults = DefaultsStore::standard();
    const qint64 stored = defaults.integer(authorizationKey).value_or(notDetermined);
    // A missing value counts as notDetermined, and so does any stored value outside the range from
    // notDetermined to writeOnly.
    m_authorizationStatus = stored >= notDetermined && stored <= writeOnly ? int(stored) : notDetermined;
    // Being connected needs both full access and no stored disconnect flag; a disconnect sets the
    // flag but keeps the authorization, so the app stays disconnected after a restart.
    m_isConnected = m_authorizationStatus == fullAccess && !defaults.boolean(disconnectedKey).value_or(false);
    if (m_isConnected) {
        // The last sync date and count are loaded only while connected; an unparseable date leaves
        // m_lastSyncDate as it was.
        const QDateTime last = QDateTime::fromString(defaults.string(lastSyncKey).value_or(QString()), Qt::ISODateWithMs);
        if (last.isValid())
            m_lastSyncDate = last;
        if (const auto count = defaults.integer(syncedCountKey))
            m_syncedEventCount = int(*count);
    }
    Q_EMIT stateChanged();
}

QCoro::Task<void> AppleCalendarManager::requestAccess()
{
    QPointer<AppleCalendarManager> self(this);
    // Any earlier error is cleared, and the UI is told, before the folder is opened on the worker.
    m_errorMessage.clear();
    Q_EMIT stateChanged();
    // Connecting is the student's consent; what can fail is making the calendars folder.
    std::shared_ptr<CalendarStore> store = m_store;
    // GCC 12 may destroy a temporary of a co_await's full expression twice: the future is a local.
    QFuture<CalendarStore::Result<void>> opening = QtConcurrent::run(&m_worker, [store] { return store->open(); });
    const CalendarStore::Result<void> opened = co_await opening;
    if (!self)
        co_return;
    QString failure;
    if (!opened) {
        failure = opened.error().description();
    } else {
        // The disconnect flag is removed only after full access has been stored; a failure in
        // either step becomes the error message, and the manager is not marked connected.
        auto stored = DefaultsStore::standard().setInteger(authorizationKey, fullAccess);
        if (stored)
            stored = DefaultsStore::standard().remove(disconnectedKey);
        if (!stored)
            failure = storageErrorMessage(stored.error());
    }
    if (failure.isEmpty()) {
        m_isConnected = true;
        m_authorizationStatus = fullAccess;
        qCInfo(lcAppleCal).noquote() << "✅ [AppleCal] Access granted";
    } else {
        m_errorMessage = QStringLiteral("Failed to request calendar access: ") + failure;
        qCWarning(lcAppleCal).noquote() << "❌ [AppleCal] Access request error:" << failure;
    }
    Q_EMIT stateChanged();
    // Reads the settings again, which recomputes isConnected, loads the last sync date and count,
    // and emits stateChanged a second time.
    refreshAuthorizationStatus();
}

void AppleCalendarManager::disconnect()
{
    // The task is started and dropped; it carries on by itself, including showing the kept-folders
    // message once the clean-up ends.
    disconnectAndWait();
}

QCoro::Task<AppleCalendarManager::CleanUp> AppleCalendarManager::disconnectAndWait()
{
    QPointer<AppleCalendarManager> self(this);
    QFuture<CleanUp> cleanup = beginDisconnect();
    // This value is read after beginDisconnect has incremented m_connection. A later disconnect
    // changes it, and a reconnect sets m_isConnected; either one stops the kept-folders message
    // from being shown.
    const quint64 connection = m_connection;
    const CleanUp done = co_await cleanup;
    // Told while nothing newer has happened: a reconnect starts with no message.
    if (self && !done.keptFolders.isEmpty() && connection == m_connection && !m_isConnected) {
        m_errorMessage = keptFoldersText(done.keptFolders);
        Q_EMIT stateChanged();
    }
    co_return done;
}

QString AppleCalendarManager::keptFoldersText(const QStringList &keptFolders)
{
    QStringList shown;
    const QString home = QDir::homePath();
    for (const QString &folder : keptFolders)
        shown << (folder.startsWith(home + QLatin1Char('/')) ? QStringLiteral("~") + folder.mid(home.size()) : folder);
    return QStringLiteral("Your own files in %1 were kept, with the folder; only what Vemparisto wrote there was removed.")
        .arg(shown.join(QStringLiteral(", ")));
}

bool AppleCalendarManager::disconnectPending()
{
    const DefaultsStore &defaults = DefaultsStore::standard();
    // A disconnect is pending when the disconnect flag is stored and a calendar id or
    // created-calendar id is still stored; cleanUpStore forgets those ids only after a clean-up
    // that leaves nothing to retry.
    return defaults.boolean(disconnectedKey).value_or(false)
        && (defaults.contains(calendarIdKey) || defaults.contains(createdCalendarKey));
}

QCoro::Task<AppleCalendarManager::CleanUp> AppleCalendarManager::finishInterruptedDisconnect()
{
    // When nothing is pending, it returns an empty CleanUp without queuing any work.
    if (!disconnectPending())
        co_return CleanUp{};
    qCInfo(lcAppleCal).noquote() << "🔐 [AppleCal] Finishing a disconnect that was interrupted";
    QPointer<AppleCalendarManager> self(this);
    const quint64 connection = m_connection;
    // Unlike beginDisconnect, this increments no counter and changes no state before the clean-up
    // runs.
    QFuture<CleanUp> cleanup = QtConcurrent::run(&m_worker, [this] { return cleanUpStore(); });
    const CleanUp done = co_await cleanup;
    if (self && !done.keptFolders.isEmpty() && connection == m_connection && !m_isConnected) {
        m_errorMessage = keptFoldersText(done.keptFolders);
        Q_EMIT stateChanged();
    }
    co_return done;
}

QFuture<AppleCalendarManager::CleanUp> AppleCalendarManager::beginDisconnect()
{
    DefaultsStore &defaults = DefaultsStore::standard();
    // Work begun before this point publishes nothing, commits nothing and stores nothing. The
    // calendar, what it holds and whether this app made it stay stored until the worker has
    // removed what the connection wrote.
    std::unique_lock lock(m_persistLock);
    // m_connection is incremented under m_persistLock, so any pass or noteCreatedCalendar that has
    // not stored yet sees a different connection and stores nothing; incrementing m_importRequest
    // drops any personal-event import still in flight.
    ++m_connection;
    ++m_importRequest;
    auto stored = defaults.setBoolean(disconnectedKey, true);
    if (stored)
        stored = defaults.removeAll({lastSyncKey, syncedCountKey});
    lock.unlock();
    // A failed store is only logged; the in-memory state below is cleared anyway, so the UI shows
    // disconnected even if the settings still hold the old values.
    if (!stored)
        qCWarning(lcAppleCal).noquote() << "⚠️ [AppleCal] Could not store the disconnect:" << storageErrorMessage(stored.error());
    forgetImports();
    m_lastSyncDate = QDateTime();
    m_syncedEventCount = 0;
    m_isConnected = false;
    m_errorMessage.clear();
    Q_EMIT stateChanged();
    qCInfo(lcAppleCal).noquote() << "🔐 [AppleCal] Disconnected";
    // The clean-up queues behind any pass already on the worker, so a pass it overtakes finishes
    // first, and that pass's calendar is reached through m_workerCalendarId.
    return QtConcurrent::run(&m_worker, [this] { return cleanUpStore(); });
}

AppleCalendarManager::CleanUp AppleCalendarManager::cleanUpStore()
{
    DefaultsStore &defaults = DefaultsStore::standard();
    // The ids and the event map are read on the worker, after every pass queued earlier has stored
    // its choice.
    const std::optional<QString> storedId = defaults.string(calendarIdKey);
    const std::optional<QString> createdId = defaults.string(createdCalendarKey);
    const QHash<qint64, QString> map = loadEventMap();
    removeLeftoversOnce(createdId);

    QList<std::pair<QString, bool>> targets;
    // Targets are deduplicated by id; an id added more than once counts as created if any of its
    // additions said so.
    const auto addTarget = [&targets](const std::optional<QString> &id, bool created) {
        if (!id)
            return;
        for (auto &[known, wasCreated] : targets) {
            if (known == *id) {
                wasCreated = wasCreated || created;
                return;
            }
        }
        targets.append({*id, created});
    };
    // The stored calendar counts as created only when it matches the noted created id. Stored "A"
    // with created "A" gives one target ("A", true); stored "A" with created "B" gives ("A",
    // false) and ("B", true).
    addTarget(storedId, storedId && storedId == createdId);
    // Made by a pass that may have stopped before it stored its choice.
    addTarget(createdId, true);
    // A pass that committed after the disconnect took its snapshot wrote here.
    addTarget(m_workerCalendarId, m_workerCalendarCreated);
    // The worker's record of the calendar the last pass chose is used up here, so a later pass
    // starts without it.
    m_workerCalendarId.reset();
    m_workerCalendarCreated = false;
    m_store->reset();

    CleanUp result;
    // gone is a reference into result, so every failure below that sets it to false marks the
    // returned clean-up as incomplete.
    bool &gone = result.gone;
    bool retry = false; // what failed may work at the next start; a read-only calendar will not
    for (const auto &[calendarId, created] : targets) {
        // A calendar the store no longer has is skipped, and gone and retry stay unchanged.
        const auto calendar = m_store->calendar(calendarId);
        if (!calendar)
            continue;
        // The app's own calendar, whatever it is called now (the student may have renamed it, and
        // a clean-up a kill cut short may have removed its name already).
        if (created || calendar->madeByThisApp) {
            // A calendar that cannot be modified leaves retry unchanged, so on its own it does not
            // stop the ids from being forgotten below.
            if (!calendar->allowsContentModifications) {
                qCWarning(lcAppleCal).noquote() << "⚠️ [AppleCal] Calendar is on an immutable source, skipping removal";
                gone = false;
                continue;
            }
            if (const auto removed = m_store->removeOwnCalendar(calendarId, uidPrefix); removed) {
                // A non-empty keptLocation means the folder was kept for the student's own files;
                // it is collected for keptFoldersText.
                if (removed->keptLocation.isEmpty()) {
                    qCInfo(lcAppleCal).noquote() << "🗑️ [AppleCal] Removed Canvas Assignments calendar";
                } else {
                    qCInfo(lcAppleCal).noquote() << "🗑️ [AppleCal] Removed what the app wrote in its calendar; kept the "
                                                    "student's own files there";
                    result.keptFolders.append(removed->keptLocation);
                }
            } else {
                qCWarning(lcAppleCal).noquote() << "⚠️ [AppleCal] Failed to remove calendar:" << removed.error().description();
                gone = false;
                // Only failures other than calendarReadOnly ask for a retry at the next start.
                retry = retry || removed.error().code != CalendarStore::Error::Code::calendarReadOnly;
            }
            continue;
        }
        // One of the student's own calendars: only the events this app wrote go.
        QSet<QString> ours;
        // Events the map records in this calendar are found through the "calendarId/" prefix of
        // their ids, and events whose ids carry the app's uid prefix are added too, so an event
        // missing from the map is still removed.
        for (const QString &id : map)
            if (id.startsWith(calendarId + QLatin1Char('/')))
                ours.insert(id);
        const QString ownPrefix = CalendarStore::eventId(calendarId, uidPrefix);
        for (const QString &id : m_store->eventIds(calendarId))
            if (id.startsWith(ownPrefix))
                ours.insert(id);
        int removed = 0;
        for (const QString &id : std::as_const(ours)) {
            // An id whose event no longer exists is skipped and not counted; the removals take
            // effect at the commit below.
            if (m_store->event(id) && m_store->removeEvent(id))
                ++removed;
        }
        if (const auto committed = m_store->commit(); committed) {
            qCInfo(lcAppleCal).noquote()
                << QStringLiteral("🗑️ [AppleCal] Removed %1 synced events from \"%2\"").arg(removed).arg(calendar->title);
        } else {
            qCWarning(lcAppleCal).noquote() << "⚠️ [AppleCal] Failed to remove synced events:" << committed.error().description();
            // After a failed commit, the store is reset before the next target is handled.
            m_store->reset();
            gone = false;
            retry = retry || committed.error().code != CalendarStore::Error::Code::calendarReadOnly;
        }
    }

    // Forgotten only now, and only while still disconnected: a kill before this point leaves the
    // calendar stored for the next start to finish.
    if (!retry) {
        // Holding m_persistLock orders this step against beginDisconnect and storePass; checking
        // the flag leaves the ids stored if a reconnect has removed the flag in the meantime.
        std::lock_guard lock(m_persistLock);
        if (defaults.boolean(disconnectedKey).value_or(false)) {
            if (const auto forgotten = defaults.removeAll({calendarIdKey, eventMapKey, createdCalendarKey}); !forgotten)
                qCWarning(lcAppleCal).noquote() << "⚠️ [AppleCal] Could not forget the calendar:"
                                                << storageErrorMessage(forgotten.error());
        }
    }
    return result;
}

void AppleCalendarManager::noteCreatedCalendar(const QString &calendarId, quint64 connection)
{
    std::lock_guard lock(m_persistLock);
    // The id is stored only for the connection the pass started under; once a disconnect has
    // incremented m_connection, the id is dropped.
    if (connection != m_connection.load())
        return;
    if (const auto stored = DefaultsStore::standard().setString(createdCalendarKey, calendarId); !stored)
        qCWarning(lcAppleCal).noquote() << "⚠️ [AppleCal] Could not note the new calendar:" << storageErrorMessage(stored.error());
}

// Personal events

std::pair<QDateTime, QDateTime> AppleCalendarManager::importWindow(const QDateTime &anchor)
{
    // The window runs from the start of the local day one month back to the start of the day two
    // months ahead. addMonths clamps to the end of the month, so an anchor on the 31st, when the
    // month before has 30 days, starts on the 30th.
    const QDate day = anchor.toLocalTime().date();
    return {day.addMonths(-1).startOfDay(), day.addMonths(2).startOfDay()};
}

void AppleCalendarManager::importPersonalEvents(QDateTime anchor)
{
    refreshPersonalEvents(std::move(anchor));
}

QCoro::Task<void> AppleCalendarManager::refreshPersonalEvents(QDateTime anchor)
{
    // When not connected, or when the anchor is invalid (which makes both bounds invalid), it
    // returns without queuing any work.
    if (!m_isConnected)
        co_return;
    const auto [start, end] = importWindow(anchor);
    if (!start.isValid() || !end.isValid())
        co_return;
    QPointer<AppleCalendarManager> self(this);
    // Each call takes a new request number, and a result is published only if it belongs to the
    // newest request, on an unchanged connection that is still connected; when imports overlap,
    // the last one asked for wins.
    const quint64 request = ++m_importRequest;
    const quint64 connection = m_connection;
    // These ids are read on the main thread when the call is made; the worker uses its own pass
    // record instead when it has one.
    const std::optional<QString> written = DefaultsStore::standard().string(calendarIdKey);
    const std::optional<QString> created = DefaultsStore::standard().string(createdCalendarKey);
    QFuture<QList<CalendarRead>> fetching = QtConcurrent::run(
        &m_worker, [this, start, end, written, created] { return fetchPersonalEvents(start, end, written, created); });
    const QList<CalendarRead> calendars = co_await fetching;
    if (!self || request != m_importRequest || connection != m_connection || !m_isConnected)
        co_return;
    publishImport(calendars, ImportOrder::byStart);
}

QList<CalendarRead> AppleCalendarManager::fetchPersonalEvents(const QDateTime &start, const QDateTime &end,
                                                              const std::optional<QString> &writtenCalendarId,
                                                              const std::optional<QString> &createdCalendarId)
{
    // Whichever worker job runs first in the process clears the leftovers, and this may be that
    // job.
    removeLeftoversOnce(createdCalendarId);
    QList<CalendarRead> out;
    QHash<QString, qsizetype> position;
    QStringList ids;
    // The due dates the app wrote are shown by the tab already: they are left out of the calendar
    // written into (the app's own or one of the student's) and of any calendar the app made. What
    // else is there is the student's, and shown, also in the app's own calendar.
    QSet<QString> hideOwnIn;
    // A pass that chose a calendar a moment ago may not have stored it yet.
    const std::optional<QString> written = m_workerCalendarId ? m_workerCalendarId : writtenCalendarId;
    // created takes the pass's calendar only if the pass made it; otherwise the stored created id
    // is used.
    const std::optional<QString> created = m_workerCalendarCreated ? m_workerCalendarId : createdCalendarId;
    QHash<QString, QColor> colors;
    for (const CalendarStore::Calendar &calendar : m_store->calendars()) {
        // Hidden calendars are still listed; only the events the app wrote in them are dropped
        // below.
        if (calendar.id == written || calendar.id == created || calendar.madeByThisApp)
            hideOwnIn.insert(calendar.id);
        position.insert(calendar.id, out.size());
        colors.insert(calendar.id, calendar.color);
        out.append(CalendarRead{calendar.id, calendar.title, true, false, {}});
        ids.append(calendar.id);
    }
    for (const CalendarStore::Unreadable &unreadable : m_store->unreadableCalendars(ids)) {
        // An unreadable calendar stays in the list with read set to false and the reason attached,
        // so callers can tell a failed read from an empty calendar.
        CalendarRead &calendar = out[position.value(unreadable.id)];
        calendar.read = false;
        calendar.failure = unreadable.reason;
        qCWarning(lcAppleCal).noquote()
            << QStringLiteral("⚠️ [AppleCal] Failed to read events of \"%1\": %2").arg(calendar.calendarName, unreadable.reason);
    }
    int total = 0;
    QStringList cutShort;
    const QList<CalendarStore::Event> events = m_store->events(start, end, ids, &cutShort);
    // A calendar whose recurring events were cut short is flagged, and the events that were listed
    // are still kept.
    for (const QString &id : std::as_const(cutShort)) {
        out[position.value(id)].cutShort = true;
        qCWarning(lcAppleCal).noquote()
            << QStringLiteral("⚠️ [AppleCal] \"%1\" has an event that repeats too often to list every occurrence")
                   .arg(out[position.value(id)].calendarName);
    }
    for (const CalendarStore::Event &event : events) {
        // An event is skipped, and not counted in total, when it has no id, an invalid start or
        // end, or a calendar that is not listed.
        if (event.id.isEmpty() || !event.startDate.isValid() || !event.endDate.isValid() || !position.contains(event.calendarId))
            continue;
        // Events the app wrote are recognised by uidPrefix at the start of their uid and dropped
        // only in hidden calendars; an event with that prefix in any other calendar is shown.
        if (hideOwnIn.contains(event.calendarId) && event.uid.startsWith(uidPrefix))
            continue;
        CalendarRead &calendar = out[position.value(event.calendarId)];
        ExternalCalendarEvent imported;
        imported.id = event.id;
        imported.title = event.title.isEmpty() ? QStringLiteral("(No Title)") : event.title;
        imported.startDate = event.startDate;
        imported.endDate = event.endDate;
        imported.isAllDay = event.isAllDay;
        imported.location = event.location;
        imported.calendarName = calendar.calendarName;
        imported.calendarColor = colors.value(event.calendarId);
        imported.source = ExternalCalendarEvent::EventSource::apple;
        calendar.events.append(std::move(imported));
        ++total;
    }
    qCInfo(lcAppleCal).noquote() << QStringLiteral("📅 [AppleCal] Fetched %1 personal events").arg(total);
    return out;
}

// Export

QCoro::Task<void> AppleCalendarManager::syncAssignments(QList<CanvasAssignment> assignments,
                                                        QHash<qint64, QString> courseNames)
{
    // Not being connected is reported as an error; if a sync is already running, the call returns
    // with no message, and that sync's result stands.
    if (!m_isConnected) {
        m_errorMessage = QStringLiteral("Not connected to System Calendar.");
        Q_EMIT stateChanged();
        co_return;
    }
    if (m_isSyncing)
        co_return;
    QPointer<AppleCalendarManager> self(this);
    const quint64 connection = m_connection;
    m_isSyncing = true;
    m_errorMessage.clear();
    Q_EMIT stateChanged();
    qCInfo(lcAppleCal).noquote() << QStringLiteral("🔄 [AppleCal] Starting sync of %1 assignments…").arg(assignments.size());

    // The connection is fixed before the first pass; a disconnect during either pass makes
    // exportOnce return cancelled, which is never shown as an error.
    auto firstPass = exportOnce(assignments, courseNames, connection);
    auto result = co_await std::move(firstPass);
    if (!self)
        co_return;
    // There is at most one retry, and only when the error asks for it and no disconnect has
    // happened: the stored calendar and map are forgotten, and the store is refreshed and reset on
    // the worker, so the second pass chooses its calendar again.
    if (!result && result.error().callsForRetry() && connection == m_connection) {
        if (result.error().kind == AppleCalendarError::Kind::immutableCalendar)
            qCWarning(lcAppleCal).noquote() << "⚠️ [AppleCal] Immutable calendar detected — clearing cache and retrying…";
        else
            qCWarning(lcAppleCal).noquote() << "⚠️ [AppleCal] Stale calendar — clearing calendar cache and retrying…";
        DefaultsStore::standard().removeAll({calendarIdKey, eventMapKey});
        std::shared_ptr<CalendarStore> store = m_store;
        QFuture<void> resetting = QtConcurrent::run(&m_worker, [store] {
            store->refreshSources();
            store->reset();
        });
        // Waiting here means the second pass is queued only after the refresh and reset have run.
        co_await resetting;
        if (!self)
            co_return;
        auto secondPass = exportOnce(assignments, courseNames, connection);
        result = co_await std::move(secondPass);
        if (!self)
            co_return;
    }
    // When the second pass runs, its result replaces the first; a cancelled result, or one from an
    // earlier connection, leaves the error message empty.
    if (!result && result.error().kind != AppleCalendarError::Kind::cancelled && connection == m_connection) {
        m_errorMessage = QStringLiteral("Sync failed: ") + result.error().description();
        qCWarning(lcAppleCal).noquote() << "❌ [AppleCal] Sync failed:" << result.error().description();
    }
    m_isSyncing = false;
    Q_EMIT stateChanged();
}

QCoro::Task<std::expected<void, AppleCalendarError>>
AppleCalendarManager::exportOnce(QList<CanvasAssignment> assignments, QHash<qint64, QString> courseNames, quint64 connection)
{
    QPointer<AppleCalendarManager> self(this);
    PassInput input;
    input.assignments = std::move(assignments);
    input.courseNames = std::move(courseNames);
    input.connection = connection;
    // The pass reads and stores its calendar, map and summary on the worker: writing the
    // settings file (flushed to disk) on the main thread would stall the window.
    QFuture<PassResult> pass = QtConcurrent::run(&m_worker, [this, input] { return storePass(input); });
    PassResult result = co_await pass;
    // A pass that finished after a disconnect is reported as cancelled, and its count and date are
    // not published.
    if (!self || connection != m_connection)
        co_return std::unexpected(AppleCalendarError{AppleCalendarError::Kind::cancelled, {}, {}});
    if (!result.outcome) {
        std::expected<void, AppleCalendarError> failure = result.outcome;
        co_return failure;
    }
    // The count and date are copied on the main thread, after the worker has stored them.
    m_syncedEventCount = result.written;
    m_lastSyncDate = result.syncDate;
    qCInfo(lcAppleCal).noquote() << QStringLiteral("✅ [AppleCal] Synced %1 events").arg(result.written);
    Q_EMIT stateChanged();
    co_return std::expected<void, AppleCalendarError>();
}

AppleCalendarManager::PassResult AppleCalendarManager::storePass(PassInput input)
{
    DefaultsStore &defaults = DefaultsStore::standard();
    // Only the clean-up on this same worker removes the calendar id and the event map after a
    // disconnect, so they cannot change during the pass because of one.
    input.storedCalendarId = defaults.string(calendarIdKey);
    input.map = loadEventMap();
    removeLeftoversOnce(defaults.string(createdCalendarKey));
    PassResult result = runPass(input);
    // A disconnect clears these keys under the same lock: a pass it overtook stores nothing.
    std::lock_guard lock(m_persistLock);
    // The connection is checked under the lock that beginDisconnect holds while it increments
    // m_connection, so a pass either stores before the disconnect or stores nothing.
    if (input.connection != m_connection.load()) {
        result.outcome = std::unexpected(AppleCalendarError{AppleCalendarError::Kind::cancelled, {}, {}});
        return result;
    }
    // Set by runPass when the stored calendar can no longer be used; it is removed before any new
    // choice is stored.
    if (result.storedCalendarDropped)
        defaults.remove(calendarIdKey);
    if (result.chosenCalendarId) {
        // A map of another calendar's events would send every later save there.
        QList<std::pair<QString, QString>> chosen{{calendarIdKey, *result.chosenCalendarId}};
        // When the pass made the chosen calendar, its id is also noted as created, so a later
        // disconnect removes the whole calendar.
        if (result.chosenWasCreated)
            chosen.append({createdCalendarKey, *result.chosenCalendarId});
        defaults.remove(eventMapKey);
        defaults.setStrings(chosen);
    }
    // When the pass has failed, its calendar choice is kept, but no map, date or count is stored.
    if (!result.outcome)
        return result;
    result.syncDate = QDateTime::currentDateTimeUtc();
    nlohmann::json object = nlohmann::json::object();
    for (auto it = result.map.cbegin(); it != result.map.cend(); ++it)
        object[std::to_string(it.key())] = it.value().toStdString();
    auto stored = defaults.setStrings({{eventMapKey, QString::fromStdString(object.dump())},
                                       {lastSyncKey, result.syncDate.toString(Qt::ISODateWithMs)}});
    // The count is stored only if the map and date were stored; a failure is logged, and the pass
    // still returns its count as a success.
    if (stored)
        stored = defaults.setInteger(syncedCountKey, result.written);
    if (!stored)
        qCWarning(lcAppleCal).noquote() << "⚠️ [AppleCal] Could not store the event map and sync summary:"
                                        << storageErrorMessage(stored.error());
    return result;
}
