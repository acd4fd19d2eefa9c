// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasCourse.h"
#include "App/Hub/DashboardViewModel.h"
#include "CourseContent/CourseContentViewModel.h"
#include "Dashboard/KeyedRowModel.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

// What the Course Material tab does besides drawing: one content view model per course for as
// long as the tab lives (made when a card or a run first needs it), the card list from the hub's
// courses, the local-storage line (measured again whenever a course's own size changes: a clear, a
// sync), "Sync All Courses" (one course after another, passing over a
// course that is syncing already) and, each time the tab is shown, a sync of every course last
// synced more than an hour ago, or whose last sync never ended. Neither run syncs a course whose
// sync began after the run did (the other run, or the hub's, synced it meanwhile). Runs outlive
// the tab: leaving it lets them finish their list,
// and the course models they use go away once their syncs have ended.
class CourseMaterialController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *hub READ hub WRITE setHub NOTIFY hubChanged)
    Q_PROPERTY(KeyedRowModel *courses READ courses CONSTANT)
    Q_PROPERTY(bool hasCourses READ hasCourses NOTIFY coursesChanged)
    Q_PROPERTY(bool isSyncingAll READ isSyncingAll NOTIFY isSyncingAllChanged)
    Q_PROPERTY(bool canSyncAll READ canSyncAll NOTIFY canSyncAllChanged)
    Q_PROPERTY(QString storageSize READ storageSize NOTIFY storageSizeChanged)
    Q_PROPERTY(bool showsStorageLine READ showsStorageLine NOTIFY storageSizeChanged)
public:
    using Clock = std::function<QDateTime()>;
    // How long the storage total waits for more changes before it walks the data folder again.
    static constexpr int storageDebounceMilliseconds = 300;

    explicit CourseMaterialController(QObject *parent = nullptr);
    ~CourseMaterialController() override;

    QObject *hub() const;
    void setHub(QObject *hub);
    KeyedRowModel *courses() const { return m_courses; }
    bool hasCourses() const { return m_courses->count() > 0; }
    bool isSyncingAll() const { return m_isSyncingAll; }
    bool canSyncAll() const { return !m_isSyncingAll && hasCourses(); }
    // Empty until the first walk of the data folder has ended.
    const QString &storageSize() const { return m_storageSize; }
    bool showsStorageLine() const { return !m_storageSize.isEmpty() && m_storageSize != QLatin1String("0.0 MB"); }

    // The course's model: the one made earlier in this tab, or a new one that reads the course's
    // cache on the thread pool (`isLoaded` tells when it is in). Null for a course the hub does not list.
    Q_INVOKABLE CourseContentViewModel *contentFor(double courseId);
    CourseContentViewModel *cachedContentViewModel(const CanvasCourse &course);

    Q_INVOKABLE void syncAllCourses();
    // The tab was shown: sync the stale courses, one after another.
    Q_INVOKABLE void refreshStaleCourses();
    // "Sync Now" of the empty tab.
    Q_INVOKABLE void syncNow();

    // The runs, for callers that wait for their end (the buttons above start them and return).
    QCoro::Task<void> syncAllRun();
    QCoro::Task<void> refreshRun();

    // Test hook: the clock the staleness test reads (the system clock when empty).
    Clock clockForTesting;
    // Test hook: a new walk of the data folder waits for its debounce.
    bool storageWalkScheduled() const { return m_storageTimer.isActive(); }

    struct ModelTable;
    // Test hook: how many tabs, and runs that outlived their tab, still hold course models (a
    // run goes on after its tab is gone).
    static int modelTablesAlive();

Q_SIGNALS:
    void hubChanged();
    void coursesChanged();
    void isSyncingAllChanged();
    void canSyncAllChanged();
    void storageSizeChanged();

private:
    DashboardViewModel *hubModel() const { return m_hub.data(); }
    void rebuildCourses();
    void setIsSyncingAll(bool value);
    void scheduleStorageSize();
    QCoro::Task<void> measureStorage();

    QPointer<DashboardViewModel> m_hub;
    std::shared_ptr<ModelTable> m_table;
    KeyedRowModel *m_courses;
    bool m_isSyncingAll = false;
    QString m_storageSize;
    QTimer m_storageTimer;
    quint64 m_storageGeneration = 0;
    QList<QMetaObject::Connection> m_hubConnections;
};
