// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/CourseMaterialController.h"

#include "App/Hub/DashboardViewModel.h"
#include "Canvas/CanvasAPIService.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "Config/AppConfigStore.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseContentViewModel.h"
#include "CourseContent/CourseRunRegistry.h"
#include "Dashboard/CourseMaterialRules.h"

#include <QHash>
#include <QQmlEngine>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <chrono>

// The tab's course models, shared with its runs so that a run can finish after the tab is gone.
// When the last holder lets go, every model is released: at once when idle, else after its sync.
struct CourseMaterialController::ModelTable
{
    // Made and let go on the main thread.
    static inline int alive = 0;

    QPointer<DashboardViewModel> hub;
    QPointer<CourseMaterialController> owner;
    QHash<qint64, CourseContentViewModel *> models;

    ModelTable() { ++alive; }
    ModelTable(const ModelTable &) = delete;
    ModelTable &operator=(const ModelTable &) = delete;

    ~ModelTable()
    {
        --alive;
        for (CourseContentViewModel *model : std::as_const(models))
            model->releaseWhenIdle();
    }

    CourseContentViewModel *obtain(const CanvasCourse &course)
    {
        if (auto *existing = models.value(course.id))
            return existing;
        std::shared_ptr<CanvasAPIService> client = hub ? hub->apiService() : nullptr;
        if (!client) {
            // No hub client yet: a session object of its own restores the stored Canvas session.
            auto auth = std::make_shared<CanvasAuthManager>(CanvasAuthManager::RestoreStoredSession);
            client = std::make_shared<CanvasAPIService>(auth, AppConfigStore::currentBaseURL());
        }
        // The cache is read on the thread pool: a tab opening over dozens of courses makes their
        // models in the turns that draw its first frames.
        auto *model = new CourseContentViewModel(course.id, course.name, client, nullptr,
                                                 CourseContentViewModel::CacheLoad::inBackground);
        // QML reads the model through contentFor(); the table, not the engine, owns it.
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
        models.insert(course.id, model);
        if (owner) {
            owner->scheduleStorageSize();
            // A course cleared, or downloaded anew, changes the total on disk.
            QObject::connect(model, &CourseContentViewModel::storageSizeChanged, owner.data(),
                             &CourseMaterialController::scheduleStorageSize);
        }
        return model;
    }
};

namespace {

// How many syncs of each course had begun as a run over them started: a course whose sync began
// since was synced by another run meanwhile (the refresh, Sync All, the hub's Sync Data), and this
// run does not sync it again.
QHash<qint64, quint64> syncsBegun(const QList<CanvasCourse> &courses)
{
    QHash<qint64, quint64> begun;
    for (const CanvasCourse &course : courses)
        begun.insert(course.id, CourseRunRegistry::shared().syncsBegun(course.id));
    return begun;
}

QCoro::Task<void> syncEveryCourse(std::shared_ptr<CourseMaterialController::ModelTable> table,
                                  QList<CanvasCourse> snapshot, QPointer<CourseMaterialController> owner,
                                  std::function<void()> done)
{
    const QHash<qint64, quint64> begun = syncsBegun(snapshot);
    for (const CanvasCourse &course : snapshot) {
        CourseContentViewModel *model = table->obtain(course);
        // A course that syncs already (its card, the refresh run, another tab or the hub's own
        // sync) is passed over rather than waited for, and so is one such a sync has synced since
        // this run began.
        if (model->isSyncing() || CourseRunRegistry::shared().runningSync(course.id))
            continue;
        co_await model->syncUnlessSyncedSince(begun.value(course.id));
    }
    if (owner)
        done();
}

QCoro::Task<void> syncStaleCourses(std::shared_ptr<CourseMaterialController::ModelTable> table,
                                   QList<CanvasCourse> snapshot, CourseMaterialController::Clock clock)
{
    const CourseContentStorage &storage = CourseContentStorage::shared();
    const QHash<qint64, quint64> begun = syncsBegun(snapshot);
    for (const CanvasCourse &course : snapshot) {
        // One course per turn of the event loop: the tab draws first.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // A course without a loaded model is judged by its sync record alone; only a stale one
        // gets a model now (the cards make the others' when they are shown).
        std::optional<QDateTime> lastSynced;
        CourseContentViewModel *existing = table->models.value(course.id);
        if (existing && existing->isLoaded())
            lastSynced = existing->lastSynced();
        else if (const auto record = storage.loadSyncMetadata(course.id))
            lastSynced = record->lastSynced;
        const QDateTime now = clock ? clock() : QDateTime::currentDateTimeUtc();
        // A sync that never ended (the app was ended during it) left the course as it was part-way
        // through, whatever the age of the sync before it.
        const auto last = CourseRunRegistry::shared().lastSync(course.id);
        const bool interrupted = last && last->outcome == CourseSyncOutcome::interrupted;
        if (!interrupted && !CourseMaterialRules::needsRefresh(lastSynced, now))
            continue;
        CourseContentViewModel *model = table->obtain(course);
        // A course another tab or the hub is syncing is joined: the model waits for that run and
        // then shows what it stored, so the course is synced once.
        if (interrupted || CourseMaterialRules::needsRefresh(model->lastSynced(), now))
            co_await model->syncUnlessSyncedSince(begun.value(course.id));
    }
}

QString measureDataFolder()
{
    return CourseContentStorage::shared().totalStorageSize();
}

} // namespace

CourseMaterialController::CourseMaterialController(QObject *parent)
    : QObject(parent),
      m_table(std::make_shared<ModelTable>()),
      m_courses(new KeyedRowModel({"courseId", "title", "name", "grade", "hasGrade"}, this))
{
    m_table->owner = this;
    m_storageTimer.setSingleShot(true);
    m_storageTimer.setInterval(storageDebounceMilliseconds);
    connect(&m_storageTimer, &QTimer::timeout, this, [this] { measureStorage(); });
    connect(this, &CourseMaterialController::isSyncingAllChanged, this, &CourseMaterialController::scheduleStorageSize);
    // The first total as soon as the event loop runs, not after the debounce.
    QTimer::singleShot(0, this, [this] { measureStorage(); });
}

CourseMaterialController::~CourseMaterialController() = default;

int CourseMaterialController::modelTablesAlive()
{
    return ModelTable::alive;
}

QObject *CourseMaterialController::hub() const
{
    return m_hub.data();
}

void CourseMaterialController::setHub(QObject *hub)
{
    auto *model = qobject_cast<DashboardViewModel *>(hub);
    if (model == m_hub)
        return;
    for (const auto &connection : std::as_const(m_hubConnections))
        disconnect(connection);
    m_hubConnections.clear();
    m_hub = model;
    m_table->hub = model;
    if (model) {
        for (auto signal : {&DashboardViewModel::coursesChanged, &DashboardViewModel::courseGradesChanged,
                            &DashboardViewModel::allAssignmentsChanged, &DashboardViewModel::submissionsChanged}) {
            m_hubConnections.append(connect(model, signal, this, [this] {
                rebuildCourses();
                scheduleStorageSize();
            }));
        }
    }
    rebuildCourses();
    Q_EMIT hubChanged();
}

void CourseMaterialController::rebuildCourses()
{
    const bool hadCourses = hasCourses();
    QList<QVariantMap> rows;
    if (m_hub) {
        const auto &grades = m_hub->courseGrades();
        for (const CanvasCourse &course : m_hub->courses()) {
            const auto grade = grades.constFind(course.id);
            rows.append({
                {QStringLiteral("key"), QString::number(course.id)},
                {QStringLiteral("courseId"), course.id},
                {QStringLiteral("title"), course.courseCode.value_or(course.name)},
                {QStringLiteral("name"), course.name},
                {QStringLiteral("hasGrade"), grade != grades.cend()},
                {QStringLiteral("grade"), grade != grades.cend() ? grade->displayGrade() : QString()},
            });
        }
    }
    m_courses->setRows(rows);
    if (hadCourses != hasCourses()) {
        Q_EMIT coursesChanged();
        Q_EMIT canSyncAllChanged();
    }
}

CourseContentViewModel *CourseMaterialController::contentFor(double courseId)
{
    if (!m_hub)
        return nullptr;
    for (const CanvasCourse &course : m_hub->courses())
        if (course.id == qint64(courseId))
            return cachedContentViewModel(course);
    return m_table->models.value(qint64(courseId));
}

CourseContentViewModel *CourseMaterialController::cachedContentViewModel(const CanvasCourse &course)
{
    return m_table->obtain(course);
}

void CourseMaterialController::syncAllCourses()
{
    if (!canSyncAll())
        return;
    syncAllRun();
}

QCoro::Task<void> CourseMaterialController::syncAllRun()
{
    setIsSyncingAll(true);
    const QList<CanvasCourse> snapshot = m_hub ? m_hub->courses() : QList<CanvasCourse>();
    QPointer<CourseMaterialController> self(this);
    // The run ends on its own after the tab is gone; only a living tab's flag is cleared.
    return syncEveryCourse(m_table, snapshot, self, [self] {
        if (self)
            self->setIsSyncingAll(false);
    });
}

void CourseMaterialController::refreshStaleCourses()
{
    if (!hasCourses())
        return;
    refreshRun();
}

QCoro::Task<void> CourseMaterialController::refreshRun()
{
    const QList<CanvasCourse> snapshot = m_hub ? m_hub->courses() : QList<CanvasCourse>();
    return syncStaleCourses(m_table, snapshot, clockForTesting);
}

void CourseMaterialController::syncNow()
{
    if (m_hub)
        m_hub->requestFullSync();
}

void CourseMaterialController::setIsSyncingAll(bool value)
{
    if (m_isSyncingAll == value)
        return;
    m_isSyncingAll = value;
    Q_EMIT isSyncingAllChanged();
    Q_EMIT canSyncAllChanged();
}

void CourseMaterialController::scheduleStorageSize()
{
    m_storageTimer.start();
}

QCoro::Task<void> CourseMaterialController::measureStorage()
{
    // The walk covers the whole data folder (caches, ingestion store, vector index): it runs on the
    // thread pool, and only the newest walk's answer is shown.
    const quint64 generation = ++m_storageGeneration;
    QPointer<CourseMaterialController> self(this);
    const QString size = co_await QtConcurrent::run(&measureDataFolder);
    if (!self || generation != self->m_storageGeneration || size == self->m_storageSize)
        co_return;
    self->m_storageSize = size;
    Q_EMIT self->storageSizeChanged();
}
