// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/FocusSessionManager.h"

#include "Platform/Log.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>

#include <QCoro/QCoroFuture>

#include <cmath>
#include <limits>

VEMPARISTO_LOG_CATEGORY(lcFocusSession, "com.vemparisto.analytics", "FocusSession")

FocusSessionManager &FocusSessionManager::shared()
{
    static FocusSessionManager *instance = new FocusSessionManager;
    return *instance;
}

FocusSessionManager::FocusSessionManager(CanvasWebviewTimeStore *store, CanvasWebviewTimeStore::Clock clock,
                                         QObject *parent)
    : QObject(parent), m_store(store), m_clock(std::move(clock))
{
    m_sessionTimer.setInterval(1000);
    connect(&m_sessionTimer, &QTimer::timeout, this, &FocusSessionManager::tick);
    m_midnightTimer.setSingleShot(true);
    m_midnightTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_midnightTimer, &QTimer::timeout, this, [this] {
        refreshTotals();
        scheduleMidnightRefresh();
    });
    // A session still open when the application quits is study time too; the store writes in the
    // background, so wait for it before the process goes.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            endSession();
            (void)this->store().flush();
        });
    // Years of sessions take tens of milliseconds to decode: the first totals wait for a read on
    // the store's worker rather than hold up the window (they read 0 until then).
    if (this->store().isLoaded())
        refreshTotals();
    else
        refreshTotalsOnceLoaded();
    scheduleMidnightRefresh();
}

QCoro::Task<void> FocusSessionManager::refreshTotalsOnceLoaded()
{
    QPointer<FocusSessionManager> self(this);
    QFuture<void> loading = store().preload();
    co_await loading;
    if (self)
        self->refreshTotals();
}

CanvasWebviewTimeStore &FocusSessionManager::store() const
{
    return m_store ? *m_store : CanvasWebviewTimeStore::shared();
}

QDateTime FocusSessionManager::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void FocusSessionManager::scheduleMidnightRefresh()
{
    m_midnightTimer.start(int(std::min<qint64>(msecsUntilNextMidnight(now()), std::numeric_limits<int>::max())));
}

qint64 FocusSessionManager::msecsUntilNextMidnight(const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    // startOfDay() finds the day's first instant where a daylight-saving change skips midnight.
    const QDateTime next = local.date().addDays(1).startOfDay();
    return std::max<qint64>(local.msecsTo(next), 0) + 1000;
}

void FocusSessionManager::setCurrentSessionDuration(double seconds)
{
    if (m_currentSessionDuration == seconds)
        return;
    m_currentSessionDuration = seconds;
    Q_EMIT currentSessionDurationChanged();
}

void FocusSessionManager::setCurrent(std::optional<qint64> assignmentId, std::optional<QString> assignmentName,
                                     std::optional<qint64> courseId)
{
    if (m_currentAssignmentId != assignmentId) {
        m_currentAssignmentId = assignmentId;
        Q_EMIT currentAssignmentIdChanged();
    }
    if (m_currentAssignmentName != assignmentName) {
        m_currentAssignmentName = std::move(assignmentName);
        Q_EMIT currentAssignmentNameChanged();
    }
    if (m_currentCourseId != courseId) {
        m_currentCourseId = courseId;
        Q_EMIT currentCourseIdChanged();
    }
}

void FocusSessionManager::startSession(std::optional<qint64> assignmentId, std::optional<QString> assignmentName,
                                       std::optional<qint64> courseId)
{
    // The interrupted session's time counts: record it before the clock restarts.
    if (m_sessionStart)
        endSession();
    m_sessionStart = now();
    Q_EMIT isSessionActiveChanged();
    setCurrentSessionDuration(0);
    const QString label = assignmentName.value_or(QStringLiteral("general"));
    setCurrent(assignmentId, std::move(assignmentName), courseId);
    m_sessionTimer.start();
    qCInfo(lcFocusSession).noquote() << QStringLiteral("▶️ [Focus] Session opened (assignment: %1)").arg(label);
}

void FocusSessionManager::tick()
{
    if (!m_sessionStart)
        return;
    setCurrentSessionDuration(double(m_sessionStart->msecsTo(now())) / 1000.0);
}

void FocusSessionManager::endSession()
{
    if (!m_sessionStart)
        return;
    const QDateTime end = now();
    const double duration = double(m_sessionStart->msecsTo(end)) / 1000.0;
    m_sessionTimer.stop();
    m_sessionStart.reset();
    Q_EMIT isSessionActiveChanged();
    setCurrentSessionDuration(0);
    store().record(m_currentAssignmentId, m_currentCourseId, end, duration);
    qCInfo(lcFocusSession).noquote() << QStringLiteral("⏹ [Focus] Session closed (%1s, assignment: %2)")
                                            .arg(QString::number(duration, 'f', 0),
                                                 m_currentAssignmentName.value_or(QStringLiteral("general")));
    setCurrent(std::nullopt, std::nullopt, std::nullopt);
    refreshTotals();
}

void FocusSessionManager::refreshTotals()
{
    const double today = store().todayTotal();
    if (today != m_todayTotal) {
        m_todayTotal = today;
        Q_EMIT todayTotalChanged();
    }
    const double week = store().weekTotal();
    if (week != m_weekTotal) {
        m_weekTotal = week;
        Q_EMIT weekTotalChanged();
    }
    refreshStreak();
}

QList<std::pair<QDateTime, double>> FocusSessionManager::dailyTotals(int days) const
{
    QList<std::pair<QDateTime, double>> result;
    if (days <= 0)
        return result;
    const QMap<QString, double> totals = store().loadDayTotals();
    const QDate today = now().toLocalTime().date();
    result.reserve(days);
    for (int offset = 0; offset < days; ++offset) {
        const QDate day = today.addDays(-offset);
        result.append({day.startOfDay(), totals.value(CanvasWebviewTimeStore::dayKey(day), 0.0)});
    }
    return result;
}

QVariantList FocusSessionManager::dailyTotalsOldestFirst(int days) const
{
    QVariantList seconds;
    const auto totals = dailyTotals(days);
    for (auto it = totals.crbegin(); it != totals.crend(); ++it)
        seconds.append(it->second);
    return seconds;
}

void FocusSessionManager::refreshStreak()
{
    int streak = 0;
    for (const auto &[day, seconds] : dailyTotals(streakDays)) {
        if (seconds < streakMinimumSeconds)
            break;
        ++streak;
    }
    if (streak != m_currentStreak) {
        m_currentStreak = streak;
        Q_EMIT currentStreakChanged();
    }
}

QString FocusSessionManager::formatFocusDuration(double seconds)
{
    // Whole seconds, the fraction dropped; anything unreadable or negative is no time at all.
    const qint64 total = (std::isfinite(seconds) && seconds > 0 && seconds < 9.0e15) ? qint64(seconds) : 0;
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    if (total < 3600)
        return QStringLiteral("%1m").arg(minutes);
    return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
}
