// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Dashboard/KeyedRowModel.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

class DashboardViewModel;
class FocusSessionManager;

// The Analytics tab's figures: study time from the focus tracker (today, week, streak and the
// seven-day bars) and, from the hub, the performance tiles, a grade bar per course, a completion
// ring per course and the upcoming workload. Everything is recomputed whenever the hub or the
// tracker publishes; the tab keeps nothing of its own.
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
    void refresh();

    std::function<QDateTime()> clockForTesting;

Q_SIGNALS:
    void hubChanged();
    void figuresChanged();

private:
    QPointer<DashboardViewModel> m_hub;
    QPointer<FocusSessionManager> m_focus;
    QList<QMetaObject::Connection> m_hubConnections;
    QList<QMetaObject::Connection> m_focusConnections;
    bool m_hasCourses = false;
    QVariantMap m_figures;
    QVariantList m_chart;
    KeyedRowModel *m_grades;
    KeyedRowModel *m_completions;
};
