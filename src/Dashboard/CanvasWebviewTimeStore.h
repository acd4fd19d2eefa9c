// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/StorageError.h"

#include <QDate>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

// One recorded study session.
struct FocusSessionEntry
{
    QString date;      // day key of the day the session ended
    double duration = 0; // seconds, at least 5
    std::optional<qint64> assignmentId;
    std::optional<qint64> courseId;
    double timestamp = 0; // the recorded instant, seconds since 1970 UTC

    bool operator==(const FocusSessionEntry &) const = default;
};

// The student's study time: per-day totals ("canvasWebviewTime", day key → seconds) and the list
// of session entries ("canvasWebviewTimeEntries"), kept together in "focus-time.json" in the data
// folder. Day keys are the ASCII "yyyy-MM-dd" of the local date.
//
// The file is read once, on first use or ahead of it on the store's worker (preload()), and every
// figure is answered from memory: years of
// sessions make a file of megabytes, too much to decode on each total. Changes are written whole
// and atomically on the store's own worker thread, one write after another; a write asked for
// while another waits replaces it, so a burst of records costs one write. flush() waits for the
// writes asked for so far (the quit path calls it). A failed write leaves the file as it was and
// keeps the session in memory, so the next write or the flush at quit stores it.
//
// A stored value that cannot be read counts as empty, and before the next write replaces it the
// whole file is copied aside ("focus-time.unreadable-<stamp>.json") so the student's history is
// never silently overwritten.
class CanvasWebviewTimeStore final
{
public:
    using Clock = std::function<QDateTime()>;

    static inline const QString legacyUDKey = QStringLiteral("canvasWebviewTime");
    static inline const QString entriesUDKey = QStringLiteral("canvasWebviewTimeEntries");
    static inline const QString fileName = QStringLiteral("focus-time.json");
    // Between the file's base name and the time in the name of a copy set aside.
    static inline const QString unreadableTag = QStringLiteral(".unreadable-");
    static constexpr double minimumDuration = 5.0;

    // The application's store; its first use converts old day totals into entries once.
    static CanvasWebviewTimeStore &shared();

    // An empty path follows the data folder of the moment; an empty clock is the system clock.
    explicit CanvasWebviewTimeStore(QString filePath = {}, Clock clock = {});
    // Waits for the writes asked for.
    ~CanvasWebviewTimeStore();
    CanvasWebviewTimeStore(const CanvasWebviewTimeStore &) = delete;
    CanvasWebviewTimeStore &operator=(const CanvasWebviewTimeStore &) = delete;

    QString filePath() const;

    // Reads the file on the store's worker so that the first figure does not wait for it on the
    // main thread; the future ends when the contents are in. A figure or record asked for before
    // then waits for the read. Nothing is read again when the contents are in memory already.
    QFuture<void> preload();
    // The contents of the current file are in memory: figures are answered without a read.
    bool isLoaded() const;

    // Sessions shorter than five seconds are not recorded (and succeed). The session counts at once;
    // the file is written in the background (see flush()).
    StorageResult record(std::optional<qint64> assignmentId, std::optional<qint64> courseId, const QDateTime &date,
                         double duration);
    QList<FocusSessionEntry> loadEntries() const;
    StorageResult saveEntries(const QList<FocusSessionEntry> &entries);
    QMap<QString, double> loadDayTotals() const;
    double todayTotal() const;
    // Seconds since the first day of the current week (the locale's first weekday).
    double weekTotal() const;
    void migrateLegacyTotals();

    // Blocks until every write asked for so far has ended; the outcome of the last of them (success
    // when nothing was written).
    StorageResult flush();
    // Forgets what is held in memory so the next call reads the file again (the account's data
    // was removed). Pending writes end first, so none writes the forgotten sessions back.
    void forget();
    // The same, for tests that change the file behind the store's back.
    void reloadForTesting() { forget(); }

    static QString dayKey(const QDate &date);
    static std::optional<QDate> parseDayKey(const QString &key);
    QDateTime now() const;

private:
    struct Contents;
    struct Writer;
    struct Preloaded;
    // The file's contents, read on first use and again when the data folder has moved.
    Contents &contents() const;
    static std::unique_ptr<Contents> readContents(const QString &path, std::optional<QByteArray> &unreadable);
    void scheduleWrite();

    QString m_filePath;
    Clock m_clock;
    mutable std::unique_ptr<Contents> m_contents;
    mutable std::shared_ptr<Preloaded> m_preloaded; // filled by the worker's read
    mutable QFuture<void> m_preload;
    mutable bool m_migrateOnLoad = false; // the shared store converts old totals once read
    std::shared_ptr<Writer> m_writer;
    mutable QThreadPool m_worker;
};
