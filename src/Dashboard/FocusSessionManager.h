// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Dashboard/CanvasWebviewTimeStore.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

// The app-wide study-time tracker: a focus session runs while a tutor session is open. It times
// the session (publishing the elapsed time once a second), records it in the focus-time store when
// it ends, and publishes today's and this week's totals and the streak of study days.
//
// A session still running when another starts, or when the application quits, is recorded first;
// the totals are refreshed at each local midnight as well as after each session.
class FocusSessionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double todayTotal READ todayTotal NOTIFY todayTotalChanged)
    Q_PROPERTY(double weekTotal READ weekTotal NOTIFY weekTotalChanged)
    Q_PROPERTY(int currentStreak READ currentStreak NOTIFY currentStreakChanged)
    Q_PROPERTY(bool isSessionActive READ isSessionActive NOTIFY isSessionActiveChanged)
    Q_PROPERTY(double currentSessionDuration READ currentSessionDuration NOTIFY currentSessionDurationChanged)
    Q_PROPERTY(QVariant currentAssignmentId READ currentAssignmentIdValue NOTIFY currentAssignmentIdChanged)
    Q_PROPERTY(QString currentAssignmentName READ currentAssignmentNameValue NOTIFY currentAssignmentNameChanged)
    Q_PROPERTY(QVariant currentCourseId READ currentCourseIdValue NOTIFY currentCourseIdChanged)
public:
    static constexpr double streakMinimumSeconds = 60.0;
    static constexpr int streakDays = 60;

    static FocusSessionManager &shared();

    // Tests give their own store and clock; without them the shared store and the system clock.
    explicit FocusSessionManager(CanvasWebviewTimeStore *store = nullptr, CanvasWebviewTimeStore::Clock clock = {},
                                 QObject *parent = nullptr);

    double todayTotal() const { return m_todayTotal; }
    double weekTotal() const { return m_weekTotal; }
    int currentStreak() const { return m_currentStreak; }
    bool isSessionActive() const { return m_sessionStart.has_value(); }
    bool isActive() const { return isSessionActive(); }
    double currentSessionDuration() const { return m_currentSessionDuration; }
    const std::optional<qint64> &currentAssignmentId() const { return m_currentAssignmentId; }
    const std::optional<QString> &currentAssignmentName() const { return m_currentAssignmentName; }
    const std::optional<qint64> &currentCourseId() const { return m_currentCourseId; }
    const std::optional<QDateTime> &sessionStart() const { return m_sessionStart; }

    void startSession(std::optional<qint64> assignmentId = std::nullopt,
                      std::optional<QString> assignmentName = std::nullopt,
                      std::optional<qint64> courseId = std::nullopt);
    // Ends and records the running session; nothing happens when none runs.
    Q_INVOKABLE void endSession();
    void refreshStreak();
    // Today's, this week's totals and the streak, read afresh from the store.
    Q_INVOKABLE void refreshTotals();
    // `days` pairs (first instant of the local day, seconds), today first.
    QList<std::pair<QDateTime, double>> dailyTotals(int days) const;
    // The same seconds for QML, oldest day first (the order a bar chart draws them).
    Q_INVOKABLE QVariantList dailyTotalsOldestFirst(int days) const;
    // Elapsed time of the running session, as the one-second tick does.
    void tick();

    Q_INVOKABLE static QString formatFocusDuration(double seconds);
    // Milliseconds from `now` until just past the next local midnight.
    static qint64 msecsUntilNextMidnight(const QDateTime &now);

Q_SIGNALS:
    void todayTotalChanged();
    void weekTotalChanged();
    void currentStreakChanged();
    void isSessionActiveChanged();
    void currentSessionDurationChanged();
    void currentAssignmentIdChanged();
    void currentAssignmentNameChanged();
    void currentCourseIdChanged();

private:
    QDateTime now() const;
    CanvasWebviewTimeStore &store() const;
    void scheduleMidnightRefresh();
    QCoro::Task<void> refreshTotalsOnceLoaded();
    void setCurrentSessionDuration(double seconds);
    void setCurrent(std::optional<qint64> assignmentId, std::optional<QString> assignmentName,
                    std::optional<qint64> courseId);
    QVariant currentAssignmentIdValue() const { return m_currentAssignmentId ? QVariant(*m_currentAssignmentId) : QVariant(); }
    QString currentAssignmentNameValue() const { return m_currentAssignmentName.value_or(QString()); }
    QVariant currentCourseIdValue() const { return m_currentCourseId ? QVariant(*m_currentCourseId) : QVariant(); }

    CanvasWebviewTimeStore *m_store = nullptr;
    CanvasWebviewTimeStore::Clock m_clock;
    double m_todayTotal = 0;
    double m_weekTotal = 0;
    int m_currentStreak = 0;
    double m_currentSessionDuration = 0;
    std::optional<qint64> m_currentAssignmentId;
    std::optional<QString> m_currentAssignmentName;
    std::optional<qint64> m_currentCourseId;
    std::optional<QDateTime> m_sessionStart;
    QTimer m_sessionTimer;
    QTimer m_midnightTimer;
};
