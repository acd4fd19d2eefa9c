// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Dashboard/AnalyticsFigures.h"
#include "Dashboard/KeyedRowModel.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class DashboardViewModel;
class FocusSessionManager;

// The Analytics tab's figures: study time from the focus tracker (today, week, streak and the
// seven-day bars) and, from the hub, the performance tiles, a grade bar per course, a completion
// ring per course and the upcoming workload (the hub's not-submitted work sorted by the same due
// spans as the Assignments tab's counts, so the two tabs agree). The figures are rebuilt whenever the hub or the
// tracker publishes; the pass over every assignment runs only when the assignment or submission
// lists changed, and the clock-dependent counts are then binary searches in its result. A long
// list is counted on the thread pool (the figures keep the previous count meanwhile, and only
// the newest count is shown); a short one at once.
class AnalyticsController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *hub READ hub WRITE setHub NOTIFY hubChanged)
    Q_PROPERTY(bool hasCourses READ hasCourses NOTIFY figuresChanged)
    Q_PROPERTY(QVariantMap figures READ figures NOTIFY figuresChanged)
    Q_PROPERTY(QVariantList chart READ chart NOTIFY figuresChanged)
    Q_PROPERTY(KeyedRowModel *grades READ grades CONSTANT)
    Q_PROPERTY(KeyedRowModel *completions READ completions CONSTANT)
public:
    explicit AnalyticsController(QObject *parent = nullptr);

    QObject *hub() const;
    void setHub(QObject *hub);
    // The shared tracker unless tests give another.
    void setFocusManager(FocusSessionManager *manager);

    bool hasCourses() const { return m_hasCourses; }
    QVariantMap figures() const { return m_figures; }
    QVariantList chart() const { return m_chart; }
    KeyedRowModel *grades() const { return m_grades; }
    KeyedRowModel *completions() const { return m_completions; }

    // "Sync Now" of the empty page.
    Q_INVOKABLE void syncNow();
    // Every figure afresh, the pass over the assignments included.
    void refresh();
    // Lists up to this many assignments are counted on the spot.
    static constexpr qsizetype inlineCountLimit = 5000;
    // The counts of one publication.
    using Tallies = AnalyticsFigures::AssignmentTally;
    // A count runs on the thread pool; tests and benchmarks wait for it.
    bool isCounting() const { return m_counting; }

    std::function<QDateTime()> clockForTesting;

Q_SIGNALS:
    void hubChanged();
    void figuresChanged();

private:
    // The figures from the latest tallies.
    void publish();
    // The hub's lists changed: count them again, on the spot or in the background.
    void recount();
    QCoro::Task<void> recountInBackground();

    QPointer<DashboardViewModel> m_hub;
    QPointer<FocusSessionManager> m_focus;
    QList<QMetaObject::Connection> m_hubConnections;
    QList<QMetaObject::Connection> m_focusConnections;
    bool m_hasCourses = false;
    QVariantMap m_figures;
    QVariantList m_chart;
    KeyedRowModel *m_grades;
    KeyedRowModel *m_completions;
    std::optional<Tallies> m_tallies; // none before the first count
    quint64 m_countGeneration = 0;
    bool m_counting = false;
    QTimer m_recountTimer; // one background count for the burst of signals of one publication
};
