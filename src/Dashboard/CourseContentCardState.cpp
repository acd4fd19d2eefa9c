// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/CourseContentCardState.h"

#include "Ui/ConfirmationTexts.h"

#include "App/Hub/DashboardViewModel.h"
#include "Canvas/CanvasThrottle.h"
#include "Config/AppConfigStore.h"
#include "CourseContent/CourseContentViewModel.h"
#include "CourseContent/CourseRunRegistry.h"
#include "CourseContent/CourseSyncProblem.h"
#include "Dashboard/CourseMaterialRules.h"
#include "Platform/OpenProblem.h"
#include "Tutor/Session/StudySubject.h"

#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <algorithm>
#include <utility>

using namespace CourseMaterialRules;

namespace {

template <typename List, typename Key>
bool isLastOf(const List &list, qsizetype index, Key key)
{
    return index == list.size() - 1 || key(list.at(index)) == key(list.constLast());
}

// "1 file could not be downloaded:", "3 files could not be saved:", "The text of 2 files could
// not be saved:", or a heading for both when the list holds files of more than one kind.
QString failedFilesHeadingFor(const QList<CourseSyncRun::FailedFile> &files)
{
    if (files.isEmpty())
        return {};
    using What = CourseSyncRun::FailedFile::What;
    qsizetype downloads = 0;
    qsizetype texts = 0;
    for (const CourseSyncRun::FailedFile &file : files) {
        downloads += file.what == What::download;
        texts += file.what == What::text;
    }
    const qsizetype count = files.size();
    const QString counted = count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
    if (texts == count)
        return QStringLiteral("The text of ") + counted + QStringLiteral(" could not be saved:");
    const QString what = downloads == count ? QStringLiteral("downloaded")
                         : downloads == 0   ? QStringLiteral("saved")
                                            : QStringLiteral("downloaded or saved");
    return counted + QStringLiteral(" could not be ") + what + QLatin1Char(':');
}

} // namespace

CourseContentCardState::CourseContentCardState(QObject *parent)
    : QObject(parent),
      m_modules(new KeyedRowModel({"moduleId", "name", "hasItems", "itemCount"}, this)),
      m_pages(new KeyedRowModel({"slug", "title", "hasBody", "isLast"}, this)),
      m_files(new KeyedRowModel({"path", "name", "icon", "iconColor", "sizeText", "isLast", "downloaded", "note",
                                 "fileId"},
                                this)),
      m_announcements(new KeyedRowModel({"topicId", "title", "date", "preview", "openable"}, this)),
      m_discussions(new KeyedRowModel({"topicId", "title", "date", "preview", "openable"}, this)),
      m_failedFiles(new KeyedRowModel({"fileId", "name", "reason"}, this))
{
    m_changeTimer.setSingleShot(true);
    m_changeTimer.setInterval(0);
    connect(&m_changeTimer, &QTimer::timeout, this, &CourseContentCardState::applyPendingChanges);
    connect(&CourseRunRegistry::shared().notifier(), &CourseRunNotifier::courseChanged, this, [this](qint64 courseId) {
        if (m_content && m_content->courseId() == courseId)
            refreshActivity();
    });
    connect(&CanvasThrottleWaits::shared(), &CanvasThrottleWaits::changed, this,
            &CourseContentCardState::refreshActivity);
}

void CourseContentCardState::refreshActivity()
{
    QString activity;
    bool syncing = false;
    double progress = 0.0;
    QString status;
    bool waiting = false;
    QList<QVariantMap> failedRows;
    QList<CourseSyncRun::FailedFile> failed;
    QList<CourseSyncRun::FailedFile> missing;
    bool incomplete = false;
    bool interrupted = false;
    bool failedSync = false;
    QString problem;
    QString rebuilt;
    QString unshared;
    QString ingestionProblem;
    if (m_content) {
        const qint64 courseId = m_content->courseId();
        CourseRunRegistry &registry = CourseRunRegistry::shared();
        const std::shared_ptr<CourseSyncRun> run = registry.runningSync(courseId);
        const bool ingesting = registry.isIngesting(courseId) || m_content->isEmbedding();
        // The card's own sync publishes through its model; another model's through the registry.
        if (m_content->isSyncing()) {
            syncing = true;
            progress = m_content->syncProgress();
            status = m_content->syncStatus();
        } else if (run) {
            syncing = true;
            progress = run->progress();
            status = run->status();
        }
        if (syncing) {
            activity = syncActivity(status);
        } else if (ingesting) {
            const QString message = registry.isIngesting(courseId) ? registry.ingestionMessage(courseId)
                                                                   : m_content->embeddingProgress();
            activity = ingestionActivity(message);
        }
        waiting = (syncing || ingesting) && CanvasThrottle::forSchool(baseURL())->isWaiting();
        if (waiting)
            activity = CourseMaterialRules::waitingForSchool;
        const std::optional<CourseRunRegistry::LastSync> last = registry.lastSync(courseId);
        failed = run ? run->failedFiles() : last ? last->failedFiles : QList<CourseSyncRun::FailedFile>();
        for (const CourseSyncRun::FailedFile &file : std::as_const(failed)) {
            failedRows.append({{QStringLiteral("key"), QString::number(file.fileId)},
                               {QStringLiteral("fileId"), file.fileId},
                               {QStringLiteral("name"), file.name},
                               {QStringLiteral("reason"), file.reason}});
            if (!run && file.missing())
                missing.append(file);
        }
        if (!syncing) {
            if (last) {
                interrupted = last->outcome == CourseSyncOutcome::interrupted;
                incomplete = last->outcome == CourseSyncOutcome::incomplete || interrupted;
                failedSync = last->outcome == CourseSyncOutcome::failed || last->outcome == CourseSyncOutcome::sessionExpired;
                problem = last->problem;
                if (last->rebuiltFileIndex)
                    rebuilt = CourseSyncProblem::indexRebuilt;
            } else {
                problem = m_content->errorMessage().value_or(QString());
            }
        }
        const QList<NotDownloadedFile> &passedOver = m_content->notDownloadedFiles();
        unshared = CourseSyncProblem::unsharedFiles(
            std::count_if(passedOver.cbegin(), passedOver.cend(), [](const NotDownloadedFile &file) { return file.isRefused(); }));
        if (!ingesting) {
            ingestionProblem = registry.ingestionProblem(courseId);
            // An index older than the last completed sync: its ingestion did not finish.
            if (ingestionProblem.isEmpty() && !syncing && !m_content->isHandingOff()
                && CourseContentViewModel::indexIsBehind(courseId))
                ingestionProblem = CourseSyncProblem::ingestionUnfinished;
        }
    }
    m_failedFiles->setRows(failedRows);
    const QString heading = failedFilesHeadingFor(failed);
    // Only a course not syncing is incomplete, and then every missing file is listed in `missing`.
    const QString unfinished = incomplete ? CourseSyncProblem::unfinishedBadge(interrupted, missing.size()) : QString();
    if (missing != m_missingFiles) {
        m_missingFiles = missing;
        markChanged(filesSection);
    }
    if (activity == m_activity && syncing == m_courseSyncing && progress == m_courseSyncProgress
        && status == m_courseSyncStatus && waiting == m_waitingForSchool && heading == m_failedFilesHeading
        && incomplete == m_syncIncomplete && unfinished == m_unfinishedText && failedSync == m_syncFailed
        && problem == m_syncProblem && rebuilt == m_rebuiltNotice && unshared == m_unsharedFiles
        && ingestionProblem == m_ingestionProblem)
        return;
    const bool syncingChanged = syncing != m_courseSyncing;
    m_activity = activity;
    m_courseSyncing = syncing;
    m_courseSyncProgress = progress;
    m_courseSyncStatus = status;
    m_waitingForSchool = waiting;
    m_failedFilesHeading = heading;
    m_syncIncomplete = incomplete;
    m_unfinishedText = unfinished;
    m_syncFailed = failedSync;
    m_syncProblem = problem;
    m_rebuiltNotice = rebuilt;
    m_unsharedFiles = unshared;
    m_ingestionProblem = ingestionProblem;
    Q_EMIT activityChanged();
    if (syncingChanged)
        Q_EMIT summaryChanged(); // canClear
}

QStringList CourseContentCardState::sections()
{
    return {QStringLiteral("Modules"), QStringLiteral("Pages"), QStringLiteral("Files"),
            QStringLiteral("Syllabus"), QStringLiteral("Announcements"), QStringLiteral("Discussions")};
}

void CourseContentCardState::setContent(CourseContentViewModel *content)
{
    if (content == m_content)
        return;
    for (const auto &connection : std::as_const(m_contentConnections))
        disconnect(connection);
    m_contentConnections.clear();
    m_content = content;
    if (content) {
        const auto summary = [this] { Q_EMIT summaryChanged(); };
        for (auto signal : {&CourseContentViewModel::moduleCountChanged, &CourseContentViewModel::pageCountChanged,
                            &CourseContentViewModel::fileCountChanged, &CourseContentViewModel::announcementCountChanged,
                            &CourseContentViewModel::discussionCountChanged, &CourseContentViewModel::assignmentCountChanged,
                            &CourseContentViewModel::syllabusHTMLChanged, &CourseContentViewModel::storageSizeChanged,
                            &CourseContentViewModel::isSyncingChanged, &CourseContentViewModel::lastSyncedChanged})
            m_contentConnections.append(connect(content, signal, this, summary));
        const auto changes = [this](int sections) { return [this, sections] { markChanged(sections); }; };
        m_contentConnections.append(
            connect(content, &CourseContentViewModel::modulesChanged, this, changes(modulesSection)));
        m_contentConnections.append(connect(content, &CourseContentViewModel::pagesChanged, this, changes(pagesSection)));
        m_contentConnections.append(
            connect(content, &CourseContentViewModel::downloadedFilesChanged, this, changes(filesSection)));
        m_contentConnections.append(
            connect(content, &CourseContentViewModel::announcementsChanged, this, changes(topicsSection)));
        m_contentConnections.append(
            connect(content, &CourseContentViewModel::discussionsChanged, this, changes(topicsSection)));
        m_contentConnections.append(
            connect(content, &CourseContentViewModel::syllabusHTMLChanged, this, changes(syllabusSection)));
        m_contentConnections.append(
            connect(content, &CourseContentViewModel::fileDetailsChanged, this, changes(filesSection)));
        m_contentConnections.append(
            connect(content, &CourseContentViewModel::fileDetailsChanged, this, &CourseContentCardState::refreshActivity));
        for (auto signal : {&CourseContentViewModel::isSyncingChanged, &CourseContentViewModel::syncProgressChanged,
                            &CourseContentViewModel::syncStatusChanged, &CourseContentViewModel::isEmbeddingChanged,
                            &CourseContentViewModel::embeddingProgressChanged,
                            &CourseContentViewModel::errorMessageChanged})
            m_contentConnections.append(connect(content, signal, this, &CourseContentCardState::refreshActivity));
    }
    // Another course: its rows at once, and nothing of the previous course's left to apply.
    m_changeTimer.stop();
    m_changedSections = 0;
    m_fileSizes.clear();
    if (m_rowsWanted) {
        rebuildModules();
        rebuildPages();
        rebuildFiles();
        rebuildTopics();
    } else {
        clearRows();
        m_changedSections = rowSections;
    }
    rebuildSyllabus();
    refreshActivity();
    Q_EMIT contentChanged();
    Q_EMIT summaryChanged();
}

QObject *CourseContentCardState::hub() const
{
    return m_hub.data();
}

void CourseContentCardState::setHub(QObject *hub)
{
    auto *model = qobject_cast<DashboardViewModel *>(hub);
    if (model == m_hub)
        return;
    m_hub = model;
    Q_EMIT hubChanged();
}

qint64 CourseContentCardState::totalItemCount() const
{
    if (!m_content)
        return 0;
    return m_content->moduleCount() + m_content->pageCount() + m_content->fileCount()
           + m_content->announcementCount() + m_content->discussionCount();
}

bool CourseContentCardState::hasDownloadedContent() const
{
    if (!m_content)
        return false;
    return totalItemCount() > 0 || m_content->assignmentCount() > 0 || m_content->syllabusHTML().has_value();
}

bool CourseContentCardState::showsStorage() const
{
    if (!m_content || m_content->storageSize() == QLatin1String("0 KB"))
        return false;
    return hasDownloadedContent() || m_content->lastSynced().has_value();
}

bool CourseContentCardState::canClear() const
{
    return m_content && !m_content->isSyncing() && !m_courseSyncing;
}

// MARK: - Rows

void CourseContentCardState::markChanged(int sections)
{
    m_changedSections |= sections;
    m_changeTimer.start();
}

void CourseContentCardState::setRowsWanted(bool wanted)
{
    if (wanted == m_rowsWanted)
        return;
    m_rowsWanted = wanted;
    if (wanted) {
        applyPendingChanges();
    } else {
        // Rows of a hidden card would only go stale; they are built afresh when it opens. A
        // pending syllabus change still applies on the next turn.
        m_changedSections |= rowSections;
        ++m_fileSizeGeneration;
        clearRows();
    }
    Q_EMIT rowsWantedChanged();
}

void CourseContentCardState::clearRows()
{
    for (KeyedRowModel *rows : {m_modules, m_pages, m_files, m_announcements, m_discussions})
        rows->setRows({});
}

void CourseContentCardState::applyPendingChanges()
{
    m_changeTimer.stop();
    const int held = m_rowsWanted ? 0 : rowSections;
    const int sections = m_changedSections & ~held;
    m_changedSections &= held;
    if (sections & modulesSection)
        rebuildModules();
    if (sections & pagesSection)
        rebuildPages();
    if (sections & filesSection)
        rebuildFiles();
    if (sections & topicsSection)
        rebuildTopics();
    if (sections & syllabusSection)
        rebuildSyllabus();
}

void CourseContentCardState::rebuildModules()
{
    QList<QVariantMap> rows;
    if (m_content) {
        for (const CanvasModule &module : m_content->modules()) {
            rows.append({
                {QStringLiteral("key"), QString::number(module.id)},
                {QStringLiteral("moduleId"), module.id},
                {QStringLiteral("name"), module.name},
                {QStringLiteral("hasItems"), module.items.has_value()},
                {QStringLiteral("itemCount"), module.items ? qint64(module.items->size()) : 0},
            });
        }
    }
    m_modules->setRows(rows);
    for (auto it = m_moduleItems.cbegin(); it != m_moduleItems.cend(); ++it)
        fillModuleItems(it.key(), it.value());
}

KeyedRowModel *CourseContentCardState::moduleItems(double moduleId)
{
    const qint64 id = qint64(moduleId);
    if (auto *existing = m_moduleItems.value(id))
        return existing;
    auto *model = new KeyedRowModel({"itemId", "title", "icon", "iconColor", "indentWidth", "isSubHeader",
                                     "hasCompletion", "completed", "openable", "isLast"},
                                    this);
    m_moduleItems.insert(id, model);
    fillModuleItems(id, model);
    return model;
}

void CourseContentCardState::fillModuleItems(qint64 moduleId, KeyedRowModel *model) const
{
    QList<QVariantMap> rows;
    const CanvasModule *module = nullptr;
    if (m_content) {
        for (const CanvasModule &candidate : m_content->modules())
            if (candidate.id == moduleId)
                module = &candidate;
    }
    if (module && module->items) {
        const QList<CanvasModuleItem> &items = *module->items;
        for (qsizetype index = 0; index < items.size(); ++index) {
            const CanvasModuleItem &item = items.at(index);
            rows.append({
                {QStringLiteral("key"), QString::number(item.id)},
                {QStringLiteral("itemId"), item.id},
                {QStringLiteral("title"), item.title},
                {QStringLiteral("icon"), itemIcon(item.type)},
                {QStringLiteral("iconColor"), itemColor(item.type)},
                {QStringLiteral("indentWidth"), std::max<qint64>(0, item.indent.value_or(0)) * 16},
                {QStringLiteral("isSubHeader"), item.type == QLatin1String("SubHeader")},
                {QStringLiteral("hasCompletion"), item.completionRequirement.has_value()},
                {QStringLiteral("completed"),
                 item.completionRequirement && item.completionRequirement->completed.value_or(false)},
                {QStringLiteral("openable"), isOpenable(item)},
                {QStringLiteral("isLast"), isLastOf(items, index, [](const CanvasModuleItem &i) { return i.id; })},
            });
        }
    }
    // Canvas repeats an item id only by mistake; the first one keeps its row.
    QSet<QString> seen;
    rows.removeIf([&seen](const QVariantMap &row) {
        const QString key = row.value(QStringLiteral("key")).toString();
        if (seen.contains(key))
            return true;
        seen.insert(key);
        return false;
    });
    model->setRows(rows);
}

void CourseContentCardState::rebuildPages()
{
    QList<QVariantMap> rows;
    if (m_content) {
        const QList<CanvasPage> &pages = m_content->pages();
        for (qsizetype index = 0; index < pages.size(); ++index) {
            const CanvasPage &page = pages.at(index);
            rows.append({
                {QStringLiteral("key"), page.url},
                {QStringLiteral("slug"), page.url},
                {QStringLiteral("title"), page.title},
                {QStringLiteral("hasBody"), page.body.has_value()},
                {QStringLiteral("isLast"), isLastOf(pages, index, [](const CanvasPage &p) { return p.url; })},
            });
        }
    }
    QSet<QString> seen;
    rows.removeIf([&seen](const QVariantMap &row) {
        const QString key = row.value(QStringLiteral("key")).toString();
        return seen.contains(key) || (seen.insert(key), false);
    });
    m_pages->setRows(rows);
}

void CourseContentCardState::rebuildFiles()
{
    fillFileRows();
    measureFileSizes();
}

// Rows with the sizes known so far: a file new to the list shows its size once the read is in.
void CourseContentCardState::fillFileRows()
{
    QList<QVariantMap> rows;
    if (m_content) {
        const QStringList &files = m_content->downloadedFiles();
        const QHash<QString, QString> &displayNames = m_content->fileDisplayNames();
        const QList<NotDownloadedFile> &passedOver = m_content->notDownloadedFiles();
        for (qsizetype index = 0; index < files.size(); ++index) {
            const QString &path = files.at(index);
            const QString storedName = QFileInfo(path).fileName();
            const QString extension = fileExtension(path);
            const std::optional<qint64> size = m_fileSizes.value(path);
            rows.append({
                {QStringLiteral("key"), path},
                {QStringLiteral("path"), path},
                // Canvas's "filename" is the stored name ("Lab+Safety+Briefing.docx"); the student
                // knows the file by its display name.
                {QStringLiteral("name"), displayNames.value(storedName, storedName)},
                {QStringLiteral("icon"), fileIcon(extension)},
                {QStringLiteral("iconColor"), fileIconColor(extension)},
                {QStringLiteral("sizeText"), size ? formatFileSize(*size) : QString()},
                {QStringLiteral("isLast"), isLastOf(files, index, [](const QString &p) { return p; })},
                {QStringLiteral("downloaded"), true},
                {QStringLiteral("note"), QString()},
                {QStringLiteral("fileId"), 0},
            });
        }
        const qsizetype downloadedRows = rows.size();
        const auto notDownloadedRow = [](qint64 fileId, const QString &name, std::optional<qint64> size,
                                         const QString &note) -> QVariantMap {
            const QString extension = fileExtension(name);
            return {
                {QStringLiteral("key"), QStringLiteral("not-downloaded:") + QString::number(fileId)},
                {QStringLiteral("path"), QString()},
                {QStringLiteral("name"), name},
                {QStringLiteral("icon"), fileIcon(extension)},
                {QStringLiteral("iconColor"), fileIconColor(extension)},
                {QStringLiteral("sizeText"), size ? formatFileSize(*size) : QString()},
                {QStringLiteral("isLast"), false},
                {QStringLiteral("downloaded"), false},
                {QStringLiteral("note"), note},
                {QStringLiteral("fileId"), fileId},
            };
        };
        for (const NotDownloadedFile &file : passedOver)
            rows.append(notDownloadedRow(file.fileId, file.displayName, file.size, file.reasonText()));
        // The files the last sync could not fetch or keep, with why (the school's answer, the
        // disk's refusal), unless an older copy of one is listed above.
        QSet<QString> shownNames;
        for (const QString &path : files)
            shownNames.insert(displayNames.value(QFileInfo(path).fileName(), QFileInfo(path).fileName()));
        for (const CourseSyncRun::FailedFile &file : std::as_const(m_missingFiles)) {
            if (shownNames.contains(file.name))
                continue;
            const QString note = file.what == CourseSyncRun::FailedFile::What::download
                                     ? QStringLiteral("Not downloaded: ") + file.reason
                                     : file.reason;
            rows.append(notDownloadedRow(file.fileId, file.name, std::nullopt, note));
        }
        // The list's last row is the last file not downloaded, when there is one.
        if (rows.size() > downloadedRows) {
            for (qsizetype index = 0; index < downloadedRows; ++index)
                rows[index][QStringLiteral("isLast")] = false;
            rows.last()[QStringLiteral("isLast")] = true;
        }
    }
    // A file listed twice (a damaged list) keeps its first row.
    QSet<QString> seen;
    rows.removeIf([&seen](const QVariantMap &row) {
        const QString key = row.value(QStringLiteral("key")).toString();
        return seen.contains(key) || (seen.insert(key), false);
    });
    m_files->setRows(rows);
}

namespace {

QHash<QString, std::optional<qint64>> readFileSizes(const QStringList &paths)
{
    QHash<QString, std::optional<qint64>> sizes;
    sizes.reserve(paths.size());
    for (const QString &path : paths)
        sizes.insert(path, CourseMaterialRules::fileSize(path));
    return sizes;
}

} // namespace

// A stat per file is too slow for the main thread with hundreds of files; every list is measured
// whole (a file downloaded again may have a new size), and only the newest list's sizes are shown.
QCoro::Task<void> CourseContentCardState::measureFileSizes()
{
    const quint64 generation = ++m_fileSizeGeneration;
    const QStringList paths = m_content ? m_content->downloadedFiles() : QStringList();
    if (paths.isEmpty()) {
        m_fileSizes.clear();
        co_return;
    }
    QPointer<CourseContentCardState> self(this);
    QFuture<FileSizes> reading = QtConcurrent::run(&readFileSizes, paths);
    FileSizes sizes = co_await reading;
    if (!self || generation != self->m_fileSizeGeneration)
        co_return;
    self->m_fileSizes = std::move(sizes);
    self->fillFileRows();
}

void CourseContentCardState::rebuildTopics()
{
    const auto rowsOf = [](const QList<CanvasDiscussionTopic> &topics) {
        QList<QVariantMap> rows;
        QSet<qint64> seen;
        for (const CanvasDiscussionTopic &topic : topics) {
            if (seen.contains(topic.id))
                continue;
            seen.insert(topic.id);
            rows.append({
                {QStringLiteral("key"), QString::number(topic.id)},
                {QStringLiteral("topicId"), topic.id},
                {QStringLiteral("title"), topic.title},
                {QStringLiteral("date"), topic.postedAt ? formatDate(*topic.postedAt) : QString()},
                {QStringLiteral("preview"), topicPreview(topic.message)},
                {QStringLiteral("openable"), topicAddress(topic).has_value()},
            });
        }
        return rows;
    };
    m_announcements->setRows(m_content ? rowsOf(m_content->announcements()) : QList<QVariantMap>());
    m_discussions->setRows(m_content ? rowsOf(m_content->discussions()) : QList<QVariantMap>());
}

void CourseContentCardState::rebuildSyllabus()
{
    const SyllabusPreview preview = syllabusPreview(m_content ? m_content->syllabusHTML() : std::nullopt);
    static const char *const stateNames[] = {"missing", "empty", "text"};
    m_syllabusState = QString::fromLatin1(stateNames[int(preview.state)]);
    m_syllabusText = preview.text;
    m_syllabusNote = preview.note;
    Q_EMIT syllabusChanged();
}

// MARK: - Actions

QVariantMap CourseContentCardState::clearConfirmation() const
{
    // Downloading the big courses again takes minutes: worth a question.
    return ConfirmationTexts::make(QStringLiteral("Clear downloaded content?"),
                                   QStringLiteral("This deletes everything downloaded for \u201c%1\u201d from this "
                                                  "computer. Downloading it again can take a few minutes.")
                                       .arg(m_content ? m_content->courseName() : QString()),
                                   QStringLiteral("Clear"));
}

void CourseContentCardState::download()
{
    if (m_content && !m_content->isSyncing())
        m_content->startSync();
}

void CourseContentCardState::clear()
{
    if (!canClear())
        return;
    m_content->clearCourseData();
    applyPendingChanges();
}

QString CourseContentCardState::baseURL() const
{
    return baseURLForTesting.isEmpty() ? AppConfigStore::currentBaseURL() : baseURLForTesting;
}

void CourseContentCardState::open(const std::optional<QUrl> &address, const QString &title, const QString &subject)
{
    if (!address || !m_content)
        return;
    if (openerForTesting)
        openerForTesting(*address, title, m_content->courseId());
    else if (m_hub)
        m_hub->openStudySessionForURL(*address, title, m_content->courseId(), subject);
}

void CourseContentCardState::openPage(const QString &slug)
{
    if (!m_content)
        return;
    for (const CanvasPage &page : m_content->pages()) {
        if (page.url == slug) {
            open(pageAddress(page, baseURL(), m_content->courseId()), page.title, StudySubject::page);
            return;
        }
    }
}

void CourseContentCardState::openSyllabus()
{
    if (m_content)
        open(syllabusAddress(baseURL(), m_content->courseId()), QStringLiteral("Syllabus"), StudySubject::syllabus);
}

void CourseContentCardState::openTopic(double topicId)
{
    if (!m_content)
        return;
    for (const auto *list : {&m_content->announcements(), &m_content->discussions()}) {
        for (const CanvasDiscussionTopic &topic : *list) {
            if (topic.id == qint64(topicId)) {
                open(topicAddress(topic), topic.title,
                     list == &m_content->announcements() ? StudySubject::announcement : StudySubject::discussion);
                return;
            }
        }
    }
}

void CourseContentCardState::openModuleItem(double moduleId, double itemId)
{
    if (!m_content)
        return;
    for (const CanvasModule &module : m_content->modules()) {
        if (module.id != qint64(moduleId) || !module.items)
            continue;
        for (const CanvasModuleItem &item : *module.items) {
            if (item.id == qint64(itemId)) {
                if (isOpenable(item))
                    open(itemURL(item), item.title, StudySubject::forModuleItem(item.type));
                return;
            }
        }
    }
}

void CourseContentCardState::openFileOnSchoolSite(double fileId)
{
    if (!m_content)
        return;
    for (const CourseSyncRun::FailedFile &file : std::as_const(m_missingFiles)) {
        if (file.fileId == qint64(fileId)) {
            open(fileAddress(baseURL(), m_content->courseId(), file.fileId), file.name, StudySubject::file);
            return;
        }
    }
    for (const NotDownloadedFile &file : m_content->notDownloadedFiles()) {
        if (file.fileId == qint64(fileId)) {
            const QString subject = file.reason == NotDownloadedFile::Reason::video   ? StudySubject::video
                                    : file.reason == NotDownloadedFile::Reason::audio ? StudySubject::recording
                                                                                      : StudySubject::file;
            open(fileAddress(baseURL(), m_content->courseId(), file.fileId), file.displayName, subject);
            return;
        }
    }
}

void CourseContentCardState::revealFile(const QString &path)
{
    // Only a file this course downloaded: the path comes back from the screen.
    if (!m_content || !m_content->downloadedFiles().contains(path))
        return;
    OpenProblem::shared().revealFile(path);
}
