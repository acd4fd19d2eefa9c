// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/StorageError.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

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
// folder and written whole and atomically on each record. Nothing is cached: every call reads the
// file afresh. Day keys are the ASCII "yyyy-MM-dd" of the local date.
//
// A stored value that cannot be read counts as empty, and before the next record replaces it the
// whole file is copied aside ("focus-time.unreadable-<stamp>.json") so the student's history is
// never silently overwritten.
class CanvasWebviewTimeStore final
{
public:
    using Clock = std::function<QDateTime()>;

    static inline const QString legacyUDKey = QStringLiteral("canvasWebviewTime");
    static inline const QString entriesUDKey = QStringLiteral("canvasWebviewTimeEntries");
    static inline const QString fileName = QStringLiteral("focus-time.json");
    static constexpr double minimumDuration = 5.0;

    // The application's store; its first use converts old day totals into entries once.
    static CanvasWebviewTimeStore &shared();

    // An empty path follows the data folder of the moment; an empty clock is the system clock.
    explicit CanvasWebviewTimeStore(QString filePath = {}, Clock clock = {});

    QString filePath() const;

    // Sessions shorter than five seconds are not recorded (and succeed).
    StorageResult record(std::optional<qint64> assignmentId, std::optional<qint64> courseId, const QDateTime &date,
                         double duration);
    QList<FocusSessionEntry> loadEntries() const;
    StorageResult saveEntries(const QList<FocusSessionEntry> &entries);
    QMap<QString, double> loadDayTotals() const;
    double todayTotal() const;
    // Seconds since the first day of the current week (the locale's first weekday).
    double weekTotal() const;
    void migrateLegacyTotals();

    static QString dayKey(const QDate &date);
    static std::optional<QDate> parseDayKey(const QString &key);
    QDateTime now() const;

private:
    struct Snapshot;
    Snapshot read() const;
    StorageResult write(const Snapshot &snapshot);

    QString m_filePath;
    Clock m_clock;
};
