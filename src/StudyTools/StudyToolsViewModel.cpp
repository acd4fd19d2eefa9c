// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/StudyToolsViewModel.h"

#include "Backend/QuotaService.h"
#include "Canvas/CanvasAPIService.h"
#include "CourseContent/CourseContentStorage.h"
#include "Platform/Graphemes.h"
#include "Platform/Pasteboard.h"
#include "Platform/SaveLocation.h"
#include "Retrieval/SemanticRetriever.h"
#include "StudyTools/LinkedDocumentPass.h"
#include "StudyTools/MaterialCatalogue.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "StudyTools/StudyToolPdf.h"
#include "StudyTools/StudyToolsLog.h"

#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <cmath>

namespace {

// Catalogues are read on one thread that stays: the texts of the catalogue a load replaces are
// freed back to that thread's heap, so the next load reuses that memory instead of faulting in
// a hundred megabytes of fresh pages (which costs more than the decoding itself).
class CatalogueThread : public QThreadPool
{
public:
    // Keeps catalogue reads on a single long-lived worker. With at most one thread, queued loads
    // run strictly one after another, and an expiry timeout of -1 keeps that thread alive between
    // loads instead of letting it retire when idle.
    CatalogueThread()
    {
        setMaxThreadCount(1);
        setExpiryTimeout(-1);
    }
};
// Created lazily on first use and shared by every view model, so loads from all instances queue on
// the same single thread.
Q_GLOBAL_STATIC(CatalogueThread, catalogueThread)

QCoro::Task<QList<RetrievalResult>> retrieveFromSharedIndex(QString query, qint64 courseId)
{
    // Asks the shared retriever for StudyToolPrompt::relatedPassageCount passages (six) for the
    // query within the given course. This is the default for Collaborators::retrieve.
    co_return co_await SemanticRetriever::shared().retrieve(std::move(query), courseId,
                                                            StudyToolPrompt::relatedPassageCount, false);
}

// The default for Collaborators::studyTool. It forwards the system prompt, user prompt and request
// config to the shared AI service and hands back its outcome unchanged.
QCoro::Task<AIService::StudyToolOutcome> askSharedService(QString system, QString user, AIRequestConfig config)
{
    co_return co_await AIService::shared().studyToolOutcome(std::move(system), std::move(user), std::move(config));
}

// Fills in each unset collaborator on its own, so a caller can override only some of them, for
// example just retrieve, and still get the shared services for the rest.
StudyToolsViewModel::Collaborators withDefaults(StudyToolsViewModel::Collaborators c)
{
    if (!c.retrieve)
        c.retrieve = &retrieveFromSharedIndex;
    if (!c.studyTool)
        c.studyTool = &askSharedService;
    if (!c.refreshQuota)
        c.refreshQuota = [] { QuotaService::shared().requestRefresh(); };
    if (!c.history)
        c.history = []() -> StudyToolHistoryStore & { return StudyToolHistoryStore::shared(); };
    return c;
}

// Returns the name of the first course whose id matches. When none matches, the text "Course" is
// used, so the catalogue always has a name to show.
QString courseNameIn(const QList<CanvasCourse> &courses, qint64 courseId)
{
    for (const CanvasCourse &course : courses) {
        if (course.id == courseId)
            return course.name;
    }
    return QStringLiteral("Course");
}

// Maps a UI index to a tool. Anything outside 0..allStudyTools.size()-1, including -1, gives
// nullopt, which callers treat as "no tool".
std::optional<AIStudyTool> toolAt(int index)
{
    if (index < 0 || index >= static_cast<int>(allStudyTools.size()))
        return std::nullopt;
    return allStudyTools[static_cast<std::size_t>(index)];
}

// The inverse of toolAt. The enum's underlying value is returned as the index, and -1 stands for
// no tool, which toolAt maps back to nullopt.
int indexOf(const std::optional<AIStudyTool> &tool)
{
    return tool ? static_cast<int>(*tool) : -1;
}

} // namespace

// Delegates with an empty Collaborators, so every collaborator falls back to its shared default.
StudyToolsViewModel::StudyToolsViewModel(QObject *parent)
    : StudyToolsViewModel(Collaborators{}, parent)
{
}

// The row model is parented to this object, and the view model keeps it for its own lifetime.
StudyToolsViewModel::StudyToolsViewModel(Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_collaborators(withDefaults(std::move(collaborators)))
    , m_storage(&CourseContentStorage::shared())
    , m_rows(new MaterialRowModel(this))
{
    // Both notices are one-shot: each start() schedules one clearing, and a later start()
    // reschedules it.
    m_savedNoticeTimer.setSingleShot(true);
    m_errorNoticeTimer.setSingleShot(true);
    // When a timer fires, the "saved" link or the export error goes away on its own; savePDF
    // starts these timers with the delays from StudyToolPdf::noticeDelays().
    connect(&m_savedNoticeTimer, &QTimer::timeout, this, [this] { setSavedPDFURL(std::nullopt); });
    connect(&m_errorNoticeTimer, &QTimer::timeout, this, [this] { setPDFExportError(std::nullopt); });
}

// Defaulted; the timers and the row model go with the object.
StudyToolsViewModel::~StudyToolsViewModel() = default;

// --- catalogue ---

QCoro::Task<void> StudyToolsViewModel::loadMaterials(qint64 courseId, QList<CanvasCourse> courses)
{
    // Another course's result would read as this one's: the panel starts empty for it.
    if (m_currentCourseId && *m_currentCourseId != courseId)
        dismissResult();
    // Recorded before the worker starts, so resolveLinkedFiles and runGeneration see the course
    // being loaded even while its catalogue is still on the way.
    m_currentCourseId = courseId;
    // Each call takes the next ticket from the shared counter. Example: the first load gets 1; a
    // second call before it finishes gets 2, and from then on only load 2 may publish.
    const quint64 ticket = ++*m_newestLoad;
    // The worker holds its own reference to the counter, so it can check the ticket even if the
    // view model is destroyed during the read.
    std::shared_ptr<const std::atomic<quint64>> newestLoad = m_newestLoad;
    // The course name, storage pointer and ticket are taken as plain values now, because the
    // worker must not touch the view model.
    const QString courseName = courseNameIn(courses, courseId);
    CourseContentStorage *storage = m_storage;
    QPointer<StudyToolsViewModel> self(this);
    // Counted before the worker starts, so isLoading turns true at once; the matching -1 comes
    // after the await.
    changeLoadsRunning(+1);

    // Graphemes are counted once, on the worker: over megabytes of text the count would stall
    // the window, and the selection total and the loading view need it per material.
    struct Loaded
    {
        QList<StudyMaterialItem> materials;
        QHash<QString, qint64> graphemes;
        MaterialCatalogue::Summary summary;
    };
    // Using the single catalogue thread makes loads run in the order they were requested.
    QThreadPool *thread = catalogueThread();
    // Only copies of the captured values go to the worker, never this. What comes back is an empty
    // Loaded when the load was superseded, or else the materials with their counts.
    QFuture<Loaded> reading = QtConcurrent::run(thread, [storage, courseId, courseName, ticket, newestLoad] {
        Loaded loaded;
        // Loads take turns: one superseded before its turn comes reads nothing.
        if (newestLoad->load() != ticket)
            return loaded;
        // The summary's material count includes items without content; withContent and totalChars
        // are filled in below.
        loaded.materials = MaterialCatalogue::load(*storage, courseId, courseName);
        loaded.summary.materials = static_cast<int>(loaded.materials.size());
        // Counting only reads the texts (it allocates none), so the pool shares it out.
        const QList<qint64> counts = QtConcurrent::blockingMapped(loaded.materials, [](const StudyMaterialItem &item) {
            return item.content ? qint64(Graphemes::count(*item.content)) : qint64(0);
        });
        // Reserves one slot per material, although items without content get no entry at all.
        loaded.graphemes.reserve(loaded.materials.size());
        for (qsizetype i = 0; i < loaded.materials.size(); ++i) {
            const StudyMaterialItem &item = loaded.materials[i];
            // Items without content get no grapheme entry, so graphemesOf returns 0 for them
            // without a lookup.
            if (!item.content)
                continue;
            // Present but empty content still gets an entry (0), but it is not counted in
            // withContent. Example: contents "abc", "" and none give withContent 1, totalChars 3,
            // and two map entries.
            if (!item.content->isEmpty())
                ++loaded.summary.withContent;
            loaded.graphemes.insert(item.id, counts[i]);
            loaded.summary.totalChars += counts[i];
        }
        return loaded;
    });
    // Back on the coroutine's resuming context; the results are moved out of the future's value
    // before self is checked.
    Loaded result = co_await reading;
    QList<StudyMaterialItem> materials = std::move(result.materials);
    QHash<QString, qint64> graphemes = std::move(result.graphemes);
    const MaterialCatalogue::Summary summary = result.summary;

    // If the view model was destroyed during the read, nothing is published and the counter is not
    // touched.
    if (!self)
        co_return;
    // Decremented before the ticket check, so a superseded load still balances its own +1 and
    // isLoading turns false once every load is done.
    self->changeLoadsRunning(-1);
    // A load whose worker skipped reading (ticket mismatch) ends here too, so its empty result
    // never replaces the catalogue.
    if (ticket != self->m_newestLoad->load())
        co_return; // a newer load owns the catalogue now
    // The counts are stored before publishing, so anything reacting to the catalogue signals
    // already finds them.
    self->m_graphemeCounts = std::move(graphemes);
    self->publishCatalogue(std::move(materials));
    qCInfo(lcStudyTools).noquote() << QStringLiteral("📚 [StudyTools] Loaded %1 materials (%2 with content, %3 total "
                                                     "chars) for course %4")
                                          .arg(summary.materials)
                                          .arg(summary.withContent)
                                          .arg(summary.totalChars)
                                          .arg(courseId);
    // Emitted only by the load that won, after the catalogue and groups are in place.
    Q_EMIT self->materialsLoaded();
}

// Every new catalogue also empties the selection, including the reload after linked files are
// resolved, so stale ids never point into a replaced list.
void StudyToolsViewModel::publishCatalogue(QList<StudyMaterialItem> materials)
{
    // Views learn of the new materials first, then of the cleared selection, and last of the
    // regrouped rows.
    m_allMaterials = std::move(materials);
    Q_EMIT allMaterialsChanged();
    m_selectedMaterialIds.clear();
    Q_EMIT selectedMaterialIdsChanged();
    rebuildGroups();
}

void StudyToolsViewModel::rebuildGroups()
{
    // Grouping is computed from scratch each time; the grouped list and the flat rows are kept
    // together so they stay consistent.
    MaterialRows::Grouping grouping = MaterialRows::group(m_allMaterials);
    m_groupedMaterials = std::move(grouping.groups);
    m_flatRows = std::move(grouping.rows);
    // The row model gets the current selection along with the rows, so the checkmarks match at
    // once.
    m_rows->setRows(m_flatRows, m_selectedMaterialIds);
    Q_EMIT groupsChanged();
}

// Enriches course pages whose file links have not yet been resolved, one page at a time. When any
// file was resolved and the course is still current, it then reloads the catalogue.
QCoro::Task<void> StudyToolsViewModel::resolveLinkedFiles(qint64 courseId, QList<CanvasCourse> courses,
                                                          std::shared_ptr<CanvasAPIService> api)
{
    // Without an API service no links can be fetched, so the pass does nothing.
    if (!api)
        co_return;
    CourseContentStorage *storage = m_storage;
    QPointer<StudyToolsViewModel> self(this);

    // Finding pending pages reads storage, so it runs off the GUI thread on the global pool.
    QFuture<QList<LinkedDocumentPass::PendingPage>> finding =
        QtConcurrent::run([storage, courseId] { return LinkedDocumentPass::pendingPages(*storage, courseId); });
    const QList<LinkedDocumentPass::PendingPage> pending = co_await finding;
    // An empty list means nothing to resolve, and in that case isResolvingLinks is never raised.
    if (!self || pending.isEmpty())
        co_return;

    // Totals the links across all pending pages for the log line only.
    qsizetype linkCount = 0;
    for (const auto &page : pending)
        linkCount += page.links.size();
    qCInfo(lcStudyTools).noquote()
        << QStringLiteral("🔗 [StudyTools] Found %1 pages with %2 unresolved file links — resolving on-demand...")
               .arg(pending.size())
               .arg(linkCount);
    // Raised for the whole loop. The early returns after a destroyed object skip the -1, but by
    // then no one can read it.
    self->changeResolvingPasses(+1);

    qsizetype resolvedTotal = 0;
    // Pages are resolved in order, each awaited before the next, so at most one page's requests
    // are in flight.
    for (qsizetype i = 0; i < pending.size(); ++i) {
        // Arguments live in named locals: GCC 12 mishandles temporaries inside a co_await expression.
        const CanvasPage page = pending[i].page;
        const QString body = page.body.value_or(QString());
        // The page body may be absent; an empty string is passed then.
        QCoro::Task<LinkedFileResolver::PageResult> resolving =
            LinkedFileResolver::resolveLinks(body, page.url, page.title, api);
        // self is checked after every await, because the view model may have been destroyed while
        // the request ran.
        const LinkedFileResolver::PageResult result = co_await std::move(resolving);
        if (!self)
            co_return;
        // A page where nothing resolved is neither rewritten nor counted.
        if (result.resolved.isEmpty())
            continue;
        const QString text = LinkedDocumentPass::enrichedText(page, result);
        const QString pageUrl = page.url;
        // The write runs off the GUI thread with copies of the URL and the enriched text.
        QFuture<bool> writing = QtConcurrent::run([storage, courseId, pageUrl, text] {
            return LinkedDocumentPass::writeEnrichedText(*storage, courseId, pageUrl, text);
        });
        const bool written = co_await writing;
        if (!self)
            co_return;
        // A failed write is only logged; its files still count towards resolvedTotal below.
        if (!written)
            qCWarning(lcStudyTools).noquote() << "⚠️ [StudyTools] Could not write the enriched page text";
        // resolvedTotal decides whether a reload follows the loop.
        resolvedTotal += result.resolved.size();
        qCInfo(lcStudyTools).noquote() << QStringLiteral("✅ [StudyTools] Enriched '%1' with %2 linked files (%3 words)")
                                              .arg(page.title)
                                              .arg(result.resolved.size())
                                              .arg(result.totalWordCount());
    }
    // Lowered once every pending page has been tried.
    self->changeResolvingPasses(-1);

    // Nothing resolved means the stored texts are unchanged, so there is no reload.
    if (resolvedTotal == 0)
        co_return;
    qCInfo(lcStudyTools).noquote()
        << QStringLiteral("🔗 [StudyTools] Resolved %1 linked files — refreshing materials").arg(resolvedTotal);
    // The student may have moved on to another course meanwhile; its catalogue stays.
    if (self->m_currentCourseId != courseId)
        co_return;
    // The reload goes through the usual ticket scheme, and publishing it clears the current
    // selection.
    QCoro::Task<void> reloading = self->loadMaterials(courseId, std::move(courses));
    co_await std::move(reloading);
}

// The counter can exceed one when loads overlap. The signal fires only when isLoading() actually
// flips, for example going 0→1 or 1→0, not 1→2.
void StudyToolsViewModel::changeLoadsRunning(int delta)
{
    const bool before = isLoading();
    m_loadsRunning += delta;
    if (before != isLoading())
        Q_EMIT isLoadingChanged();
}

// Same rule as changeLoadsRunning, applied to the link-resolving passes.
void StudyToolsViewModel::changeResolvingPasses(int delta)
{
    const bool before = isResolvingLinks();
    m_resolvingPasses += delta;
    if (before != isResolvingLinks())
        Q_EMIT isResolvingLinksChanged();
}

// --- selection ---

void StudyToolsViewModel::toggleSelection(const QString &materialId)
{
    // QSet::remove returns whether the id was present, so one lookup both removes a selected id
    // and tells when to add an unselected one.
    if (!m_selectedMaterialIds.remove(materialId))
        m_selectedMaterialIds.insert(materialId);
    // The row model and the property are both updated on every toggle, so the checkmarks and the
    // totals agree.
    m_rows->setSelection(m_selectedMaterialIds);
    Q_EMIT selectedMaterialIdsChanged();
}

// Selects every material in the catalogue, including those without content.
void StudyToolsViewModel::selectAll()
{
    QSet<QString> all;
    for (const StudyMaterialItem &item : m_allMaterials)
        all.insert(item.id);
    m_selectedMaterialIds = std::move(all);
    m_rows->setSelection(m_selectedMaterialIds);
    Q_EMIT selectedMaterialIdsChanged();
}

void StudyToolsViewModel::deselectAll()
{
    m_selectedMaterialIds.clear();
    m_rows->setSelection(m_selectedMaterialIds);
    Q_EMIT selectedMaterialIdsChanged();
}

// Keeps catalogue order, not the order of selection, so prompts and history titles list materials
// in catalogue order.
QList<StudyMaterialItem> StudyToolsViewModel::selectedMaterials() const
{
    QList<StudyMaterialItem> selected;
    for (const StudyMaterialItem &item : m_allMaterials) {
        if (m_selectedMaterialIds.contains(item.id))
            selected.append(item);
    }
    return selected;
}

// Uses the count cached by the last load. An id missing from the cache is counted on the calling
// thread as a fallback.
qint64 StudyToolsViewModel::graphemesOf(const StudyMaterialItem &item) const
{
    if (!item.content)
        return 0;
    const auto it = m_graphemeCounts.constFind(item.id);
    return it != m_graphemeCounts.constEnd() ? *it : Graphemes::count(*item.content);
}

// Only materials with content count; selected items without content add nothing.
qint64 StudyToolsViewModel::selectedTotalChars() const
{
    qint64 total = 0;
    for (const StudyMaterialItem &item : m_allMaterials) {
        if (item.content && m_selectedMaterialIds.contains(item.id))
            total += graphemesOf(item);
    }
    return total;
}

// --- choices ---

void StudyToolsViewModel::setSelectedTool(std::optional<AIStudyTool> tool)
{
    // Setting the same tool again, or nullopt again, emits nothing.
    if (m_selectedTool == tool)
        return;
    m_selectedTool = tool;
    Q_EMIT selectedToolChanged();
}

void StudyToolsViewModel::setFamiliarity(double value)
{
    // NaN and infinities are ignored outright, instead of being clamped.
    if (!std::isfinite(value))
        return;
    // Clamped to 0..1, then snapped to hundredths. Example: 1.7 becomes 1.0, and -0.2 becomes 0.0.
    const double snapped = StudyToolPrompt::snappedFamiliarity(std::clamp(value, 0.0, 1.0));
    // Compares after snapping, so slider moves that snap to the current value emit nothing.
    if (snapped == m_familiarity)
        return;
    m_familiarity = snapped;
    Q_EMIT familiarityChanged();
}

void StudyToolsViewModel::setStudyGuideMode(StudyGuideMode mode)
{
    if (m_studyGuideMode == mode)
        return;
    m_studyGuideMode = mode;
    Q_EMIT studyGuideModeChanged();
}

int StudyToolsViewModel::selectedToolIndex() const
{
    return indexOf(m_selectedTool);
}

void StudyToolsViewModel::setSelectedToolIndex(int index)
{
    setSelectedTool(toolAt(index));
}

int StudyToolsViewModel::activeToolIndex() const
{
    return indexOf(m_activeTool);
}

int StudyToolsViewModel::lastGeneratedToolIndex() const
{
    return indexOf(m_lastGeneratedTool);
}

void StudyToolsViewModel::setStudyGuideModeIndex(int index)
{
    // An out-of-range index is ignored, and the mode is left as it was.
    if (index >= 0 && index < static_cast<int>(allStudyGuideModes.size()))
        setStudyGuideMode(allStudyGuideModes[static_cast<std::size_t>(index)]);
}

// --- generation ---

void StudyToolsViewModel::generate(int tool, bool doubleSided, double cardWidth, double cardHeight)
{
    // An invalid index is a no-op rather than an error.
    if (const auto chosen = toolAt(tool))
        generate(*chosen, doubleSided, cardWidth, cardHeight);
}

void StudyToolsViewModel::generate(AIStudyTool tool, bool doubleSided, double cardWidth, double cardHeight)
{
    // Only one generation runs at a time; a call made while one is running is dropped.
    if (m_isGenerating)
        return;
    QList<StudyMaterialItem> selected = selectedMaterials();
    if (selected.isEmpty())
        return;

    // Summed from the cached counts for the loading view, so nothing has to be recounted here.
    qint64 totalChars = 0;
    for (const StudyMaterialItem &item : selected)
        totalChars += item.content ? graphemesOf(item) : 0;

    // Both the active and the last-generated tool are set before anything else, so the loading
    // view and a later export name know the tool.
    m_activeTool = tool;
    Q_EMIT activeToolChanged();
    m_lastGeneratedTool = tool;
    Q_EMIT lastGeneratedToolChanged();
    setGenerating(true);
    // Clears the previous history error and result before starting. Clearing the result also drops
    // the saved-PDF and export notices that belonged to it.
    setHistorySaveError(QString());
    setGeneratedContent(QString(), false);
    m_resultCourseName.clear();
    m_resultTime = QDateTime();
    m_generationStartTime = QDateTime::currentDateTimeUtc();
    Q_EMIT generationStartTimeChanged();
    m_generationFileCount = static_cast<int>(selected.size());
    Q_EMIT generationFileCountChanged();
    m_generationTotalChars = totalChars;
    Q_EMIT generationTotalCharsChanged();

    // Not awaited: the task continues after generate returns and clears isGenerating itself when
    // it finishes.
    runGeneration(std::move(selected), tool, doubleSided, cardWidth, cardHeight); // finishes on its own
}

QCoro::Task<void> StudyToolsViewModel::runGeneration(QList<StudyMaterialItem> selected, AIStudyTool tool,
                                                     bool doubleSided, double cardWidth, double cardHeight)
{
    QPointer<StudyToolsViewModel> self(this);

    // Counts the selected items that have no usable text, per StudyToolPrompt::hasText.
    qsizetype withoutText = 0;
    for (const StudyMaterialItem &item : selected)
        withoutText += StudyToolPrompt::hasText(item) ? 0 : 1;
    // If no selected item has text, the warning is shown as ordinary content with no request sent;
    // no quota refresh or history entry follows.
    if (withoutText == selected.size()) {
        setGeneratedContent(StudyToolPrompt::noTextWarning(), false);
        setGenerating(false);
        Q_EMIT generationFinished();
        co_return;
    }
    if (withoutText > 0) {
        qCInfo(lcStudyTools).noquote() << QStringLiteral("⚠️ [StudyTools] %1 of %2 selected items have no text content")
                                              .arg(withoutText)
                                              .arg(selected.size());
    }

    QList<RetrievalResult> related;
    // Without a current course there is no retrieval, and the prompt then carries the selected
    // materials alone.
    if (m_currentCourseId) {
        QCoro::Task<QList<RetrievalResult>> retrieving =
            m_collaborators.retrieve(StudyToolPrompt::relatedQuery(selected), *m_currentCourseId);
        const QList<RetrievalResult> found = co_await std::move(retrieving);
        if (!self)
            co_return;
        // Drops passages that are titled like a selected material, since those materials are
        // already in the prompt.
        related = StudyToolPrompt::unrelatedToSelection(found, selected);
    }

    // Joining and capping megabytes of selected text takes a while: built on a worker so the orb
    // keeps turning, and joined only as far as the cap reaches.
    struct Prompts
    {
        QString system;
        QString user;
    };
    StudyToolPrompt::UserPromptInput input;
    // The input is copied into the worker, which fills in sourceText there; the lambda is mutable
    // for that reason.
    input.selected = selected;
    input.familiarity = m_familiarity;
    input.mode = m_studyGuideMode;
    input.tool = tool;
    // Prompt building runs on the global pool; only copies are captured, never this.
    QFuture<Prompts> building =
        QtConcurrent::run([input, related, tool, doubleSided, cardWidth, cardHeight]() mutable {
            Prompts prompts;
            input.sourceText = StudyToolPrompt::cappedSourceText(input.selected, related);
            prompts.user = StudyToolPrompt::userPrompt(input);
            prompts.system = StudyToolPrompt::systemPrompt(tool, doubleSided, cardWidth, cardHeight);
            return prompts;
        });
    const Prompts prompts = co_await building;
    if (!self)
        co_return;
    // The selection's total from the catalogue's counts: recounting megabytes for a log line
    // would delay the request.
    qCInfo(lcStudyTools).noquote() << QStringLiteral("📤 [StudyTools] Generating %1 for %2 items (%3 total chars)")
                                          .arg(StudyTools::textForm(tool))
                                          .arg(selected.size())
                                          .arg(m_generationTotalChars);
    const QString user = prompts.user;
    const QString system = prompts.system;

    QCoro::Task<AIService::StudyToolOutcome> asking =
        m_collaborators.studyTool(system, user, StudyToolPrompt::requestConfig(tool));
    // The reply carries text and an accepted flag. A rejected reply's text is shown as a failure
    // message.
    const AIService::StudyToolOutcome reply = co_await std::move(asking);
    if (!self)
        co_return;

    // The result is labelled with the first selected material's course.
    m_resultCourseName = selected.isEmpty() ? QString() : selected.first().courseName;
    const QDateTime finishedAt = QDateTime::currentDateTimeUtc();
    m_resultTime = finishedAt;
    // The card settings are stored with every result, though only index cards use them.
    setGeneratedContent(reply.text, !reply.accepted, IndexCardSettings{cardWidth, cardHeight, doubleSided});
    // Only the model's own answers are kept: a failure sentence is shown, never saved.
    if (reply.accepted && tool != AIStudyTool::practiceExam && !reply.text.isEmpty()) {
        StudyToolHistoryEntry entry;
        entry.id = QUuid::createUuid();
        // The history entry's timestamp is the same finish time the panel shows.
        entry.timestamp = StudyToolHistoryEntry::referenceSeconds(finishedAt);
        entry.tool = tool;
        entry.content = reply.text;
        entry.courseName = selected.isEmpty() ? QStringLiteral("Unknown Course") : selected.first().courseName;
        for (const StudyMaterialItem &item : selected)
            entry.materialTitles.append(item.title);
        // Only index cards carry card dimensions in history; the other tools leave these fields
        // unset.
        if (tool == AIStudyTool::indexCard) {
            entry.cardWidthInches = cardWidth;
            entry.cardHeightInches = cardHeight;
            entry.cardDoubleSided = doubleSided;
        }
        StudyToolHistoryStore &history = m_collaborators.history();
        // UniqueConnection keeps repeated generations from connecting the failure handler more
        // than once.
        connect(&history, &StudyToolHistoryStore::saveFailed, this, &StudyToolsViewModel::reportHistorySaveFailure,
                Qt::UniqueConnection);
        history.insertAtFront(std::move(entry));
        // Any save failure arrives through saveFailed and becomes historySaveError.
        history.save();
    }
    setGenerating(false);
    // The quota is refreshed after every answered request, accepted or not.
    m_collaborators.refreshQuota();
    Q_EMIT generationFinished();
}

// A call that changes nothing (same text, failure flag and card) is ignored, so the notices
// survive.
void StudyToolsViewModel::setGeneratedContent(QString content, bool failed, IndexCardSettings card)
{
    if (m_generatedContent == content && m_generationFailed == failed && m_resultCard.width == card.width
        && m_resultCard.height == card.height && m_resultCard.doubleSided == card.doubleSided)
        return;
    m_generatedContent = std::move(content);
    m_generationFailed = failed;
    m_resultCard = card;
    // "Saved", an export failure and what the desktop could not open belong to the result they
    // were about.
    setSavedPDFURL(std::nullopt);
    setPDFExportError(std::nullopt);
    // Clears whatever the desktop could not open for the previous result.
    m_openProblem.dismiss();
    Q_EMIT generatedContentChanged();
}

void StudyToolsViewModel::setGenerating(bool generating)
{
    if (m_isGenerating == generating)
        return;
    m_isGenerating = generating;
    Q_EMIT isGeneratingChanged();
}

// Copies the current result, which may be empty or a failure message.
void StudyToolsViewModel::copyResult() const
{
    Pasteboard::copyText(m_generatedContent);
}

// Clearing the content also clears the saved and error notices through setGeneratedContent.
void StudyToolsViewModel::dismissResult()
{
    setGeneratedContent(QString(), false);
}

void StudyToolsViewModel::exportPDF()
{
    // Nothing to export, or an export already running, makes this a no-op.
    if (m_generatedContent.isEmpty() || m_isExporting)
        return;
    setExporting(true);
    setSavedPDFURL(std::nullopt);
    setPDFExportError(std::nullopt);
    m_openProblem.dismiss();
    // The content and file name are captured now, so a result arriving during rendering does not
    // change this export.
    runExport(m_generatedContent,
              StudyToolPdf::panelFileName(m_lastGeneratedTool, m_resultCourseName, m_resultTime));
}

QCoro::Task<void> StudyToolsViewModel::runExport(QString content, QString suggestedName)
{
    QPointer<StudyToolsViewModel> self(this);
    // Renders into m_pendingPDF; the PDF stays pending until savePDF or discardPDF.
    QCoro::Task<bool> rendering = m_pendingPDF.render(std::move(content), this);
    const bool ready = co_await std::move(rendering);
    if (!self)
        co_return;
    setExporting(false);
    // A failed render ends quietly, with exporting cleared and no save prompt.
    if (!ready)
        co_return;
    // The UI answers this by picking a location and calling savePDF, or by calling discardPDF.
    Q_EMIT pdfReadyToSave(suggestedName);
}

void StudyToolsViewModel::savePDF(const QUrl &url)
{
    // An empty optional means nothing was written, and no notice is shown.
    const auto written = m_pendingPDF.save(url);
    if (!written)
        return;
    if (*written) {
        // When localPath gives no local path for the URL, the saved URL is left empty and the
        // reveal and open actions do nothing.
        setSavedPDFURL(SaveLocation::localPath(url).transform(&QUrl::fromLocalFile));
        m_savedNoticeTimer.start(StudyToolPdf::noticeDelays().savedMs);
        return;
    }
    // The error text reaches the user through pdfExportError and clears itself after the error
    // delay.
    setPDFExportError(QStringLiteral("Failed to save: ") + written->error());
    qCInfo(lcStudyTools).noquote() << "❌ [StudyTools] PDF write failed:" << written->error();
    m_errorNoticeTimer.start(StudyToolPdf::noticeDelays().errorMs);
}

void StudyToolsViewModel::discardPDF()
{
    m_pendingPDF.discard();
}

void StudyToolsViewModel::revealSavedPDF()
{
    // Acts only on a saved file; a problem opening it is handed to m_openProblem.
    if (m_savedPDFURL)
        m_openProblem.revealFile(m_savedPDFURL->toLocalFile());
}

void StudyToolsViewModel::openSavedPDF()
{
    if (m_savedPDFURL)
        m_openProblem.openFile(m_savedPDFURL->toLocalFile());
}

void StudyToolsViewModel::reportHistorySaveFailure(const QString &message)
{
    setHistorySaveError(QStringLiteral("Not saved to History: ") + message);
}

// An empty message means no error; generate sets it to empty at the start of each run.
void StudyToolsViewModel::setHistorySaveError(const QString &message)
{
    if (m_historySaveError == message)
        return;
    m_historySaveError = message;
    Q_EMIT historySaveErrorChanged();
}

void StudyToolsViewModel::setExporting(bool exporting)
{
    if (m_isExporting == exporting)
        return;
    m_isExporting = exporting;
    Q_EMIT isExportingChanged();
}

// Emits only on change, so the timers' clearing of an already cleared value stays silent.
void StudyToolsViewModel::setSavedPDFURL(std::optional<QUrl> url)
{
    if (m_savedPDFURL == url)
        return;
    m_savedPDFURL = std::move(url);
    Q_EMIT savedPDFURLChanged();
}

void StudyToolsViewModel::setPDFExportError(std::optional<QString> message)
{
    if (m_pdfExportError == message)
        return;
    m_pdfExportError = std::move(message);
    Q_EMIT pdfExportErrorChanged();
}
