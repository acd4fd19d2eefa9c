// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/CalendarManagerState.h"
#include "Canvas/CanvasAssignment.h"
#include "Platform/CalendarStore.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <atomic>
#include <mutex>
#include <memory>

// Why an export pass failed; `description` is what the student reads after "Sync failed: ".
struct AppleCalendarError
{
    enum class Kind { noCalendar, noWritableCalendar, immutableCalendar, store, cancelled };
    Kind kind = Kind::store;
    CalendarStore::Error storeError;
    // The calendars folder, named where the student is sent to fix it.
    QString folder;

    QString description() const;
    // Read-only or vanished calendar: the export forgets its calendar and map and tries once more.
    bool callsForRetry() const
    {
        return kind == Kind::immutableCalendar || (kind == Kind::store && storeError.isStaleCalendar());
    }
};

// The system calendar connection: exports due dates into a dedicated calendar of the system
// calendar store (a folder of iCalendar files, see VdirCalendarStore) and imports the student's
// own events.
//
// There is no system permission to ask for: "full access" is the student's consent, given by
// connecting and kept in the defaults store; a disconnect is kept there too, so it lasts across
// launches. Every store call runs on one worker thread, one job after another; state is
// published on the main thread, and work that began before a disconnect publishes nothing.
//
// A disconnect forgets the calendar it wrote into only once what it wrote there is gone: a kill
// in between leaves the stored calendar with the disconnect, and the next start finishes it
// (`finishInterruptedDisconnect`). It removes only what the app wrote: a calendar the app made
// that also holds the student's own files stays with them, and the student is told so.
//
// The operations are virtual so that the calendar tab can be driven against a stand-in.
class AppleCalendarManager : public CalendarManagerState
{
    Q_OBJECT
    Q_PROPERTY(int authorizationStatus READ authorizationStatus NOTIFY stateChanged)
    Q_PROPERTY(QString calendarFolder READ calendarFolder CONSTANT)
public:
    enum AuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, fullAccess = 3, writeOnly = 4 };

    static inline const QString calendarIdKey = QStringLiteral("apple_canvas_calendar_id");
    static inline const QString eventMapKey = QStringLiteral("apple_event_map");
    static inline const QString lastSyncKey = QStringLiteral("apple_cal_last_sync");
    static inline const QString syncedCountKey = QStringLiteral("apple_cal_synced_count");
    // The student's consent (an AuthorizationStatus), whether they disconnected since, and the
    // calendar this app made (the only one a disconnect may delete).
    static inline const QString authorizationKey = QStringLiteral("apple_cal_authorization");
    static inline const QString disconnectedKey = QStringLiteral("apple_cal_disconnected");
    static inline const QString createdCalendarKey = QStringLiteral("apple_cal_created_calendar_id");

    static inline const QString dedicatedCalendarTitle = QStringLiteral("Canvas Assignments");
    static inline const QString uidPrefix = QStringLiteral("vemparisto-assignment-");

    static AppleCalendarManager &shared();

    // The store over the calendars folder (`VEMPARISTO_CALENDAR_DIR`, else ~/.calendars).
    explicit AppleCalendarManager(QObject *parent = nullptr);
    explicit AppleCalendarManager(std::shared_ptr<CalendarStore> store, QString folder = {}, QObject *parent = nullptr);
    ~AppleCalendarManager() override;

    int authorizationStatus() const { return m_authorizationStatus; }
    QString calendarFolder() const { return m_folder; }

    // Reads the stored consent and, while connected, the last export's summary.
    void refreshAuthorizationStatus();
    virtual QCoro::Task<void> requestAccess();
    // What a disconnect's clean-up left in the calendars folder.
    struct CleanUp
    {
        // Nothing the connection wrote is left.
        bool gone = true;
        // Folders of calendars the app made that stay, as the student finds them: they hold files
        // the app did not write, and only what it wrote there went.
        QStringList keptFolders;
    };
    // Ends the connection at once; the store clean-up follows on the worker.
    Q_INVOKABLE virtual void disconnect();
    // The same, finishing when the clean-up is done. A folder kept is told in `errorMessage`.
    QCoro::Task<CleanUp> disconnectAndWait();
    // At start: the clean-up of a disconnect that a kill interrupted, when there is one.
    QCoro::Task<CleanUp> finishInterruptedDisconnect();
    // What the student reads when a disconnect kept calendar folders for the files in them.
    static QString keptFoldersText(const QStringList &keptFolders);
    // Disconnected, with a calendar still to clean up.
    static bool disconnectPending();
    virtual QCoro::Task<void> syncAssignments(QList<CanvasAssignment> assignments, QHash<qint64, QString> courseNames);
    // Replaces `importedEvents` with the events from a month before to two months after the
    // anchor's day; nothing while not connected.
    virtual void importPersonalEvents(QDateTime anchor);
    // The same, finishing when the events are published.
    QCoro::Task<void> refreshPersonalEvents(QDateTime anchor);

    // The import's window around `anchor`'s day in local time.
    static std::pair<QDateTime, QDateTime> importWindow(const QDateTime &anchor);
    // The UID of an assignment's event: the same on every export, so an export that lost its map
    // finds the events it wrote.
    static QString eventUid(qint64 assignmentId);
    static QString eventNotes(const CanvasAssignment &assignment, const QString &courseName);
    static QHash<qint64, QString> loadEventMap();

    // What one export pass found and did; made on the worker, applied on the main thread.
    struct PassResult
    {
        // The calendar choice stored a new calendar (with whether this app made it) or dropped
        // the stored one.
        std::optional<QString> chosenCalendarId;
        bool chosenWasCreated = false;
        bool storedCalendarDropped = false;
        std::expected<void, AppleCalendarError> outcome;
        QHash<qint64, QString> map;
        int written = 0;
        QDateTime syncDate;
    };
    struct PassInput
    {
        QList<CanvasAssignment> assignments;
        QHash<qint64, QString> courseNames;
        std::optional<QString> storedCalendarId;
        QHash<qint64, QString> map;
        quint64 connection = 0;
    };
    // One export pass against the store; runs on the worker.
    PassResult runPass(const PassInput &input);
    // The pass with what it reads from and stores in the defaults store; runs on the worker.
    PassResult storePass(PassInput input);

private:

    QCoro::Task<std::expected<void, AppleCalendarError>> exportOnce(QList<CanvasAssignment> assignments,
                                                                    QHash<qint64, QString> courseNames, quint64 connection);
    // Calendar choice; records what it stores in `result`.
    std::expected<QString, AppleCalendarError> findOrCreateCalendar(const std::optional<QString> &storedId, PassResult &result);
    QFuture<CleanUp> beginDisconnect();
    // On the worker: removes what the stored connection wrote, then forgets it.
    CleanUp cleanUpStore();
    // Notes a calendar just made, before anything is written into it.
    void noteCreatedCalendar(const QString &calendarId, quint64 connection);
    QList<CalendarRead> fetchPersonalEvents(const QDateTime &start, const QDateTime &end,
                                                     const std::optional<QString> &writtenCalendarId,
                                                     const std::optional<QString> &createdCalendarId);
    AppleCalendarError error(AppleCalendarError::Kind kind, CalendarStore::Error storeError = {}) const;
    // On the worker, once per run.
    void removeLeftoversOnce(const std::optional<QString> &createdCalendarId);

    std::shared_ptr<CalendarStore> m_store;
    QString m_folder;
    int m_authorizationStatus = notDetermined;
    // Grows at every disconnect; the worker reads it to drop a pass before it commits.
    std::atomic<quint64> m_connection{0};
    // Held by a disconnect while it clears the stored keys and by a pass while it stores them.
    std::mutex m_persistLock;
    quint64 m_importRequest = 0;
    // What the worker last committed into, for a disconnect that comes while a pass runs.
    std::optional<QString> m_workerCalendarId;
    bool m_workerCalendarCreated = false;
    bool m_leftoversRemoved = false; // worker only
    QThreadPool m_worker;
};
