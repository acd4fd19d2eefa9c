// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/StudySessionViewModel.h"

#include "Backend/QuotaService.h"
#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasPoints.h"
#include "Canvas/DueDateCache.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Graphemes.h"
#include "Platform/Log.h"
#include "Platform/NetworkSession.h"
#include "Platform/TimeText.h"
#include "Retrieval/SemanticRetriever.h"
#include "Tutor/Session/CanvasAddresses.h"
#include "Tutor/Session/HiddenPageLoader.h"
#include "Tutor/Session/PageMarkers.h"
#include "Tutor/Session/PageMerge.h"
#include "Tutor/Session/SessionLog.h"
#include "Tutor/Session/StudyCookieRules.h"
#include "Tutor/Session/StudySubject.h"
#include "Tutor/Session/StudyWebProfile.h"
#include "Tutor/Session/TutorPrompt.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QVariantMap>


namespace {

// Gives the role names that conversation() sends with each turn. The return after the switch is
// reached only by a value outside the enum.
QString roleText(ChatMessage::Role role)
{
    switch (role) {
    case ChatMessage::Role::system: return QStringLiteral("system");
    case ChatMessage::Role::user: return QStringLiteral("user");
    case ChatMessage::Role::assistant: return QStringLiteral("assistant");
    case ChatMessage::Role::thinking: return QStringLiteral("thinking");
    }
    return {};
}

// online_text_entry → Online Text Entry
QString submissionTypeLabel(QString type)
{
    // Empty words survive the split and join. For example, "a__b" becomes "a  b", splits into "a",
    // "", "b", and joins back as "A  B" with the double space kept.
    type.replace(QLatin1Char('_'), QLatin1Char(' '));
    QStringList words = type.split(QLatin1Char(' '));
    for (QString &word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

QCoro::Task<QList<RetrievalResult>> sharedRetrieve(QString query, qint64 courseId)
{
    // This is the default function held in the retrieve member. It passes the query and course id
    // through to the shared retriever, together with the fixed arguments 0, true and nullopt.
    co_return co_await SemanticRetriever::shared().retrieve(std::move(query), courseId, 0, true, std::nullopt);
}

QCoro::Task<bool> sharedHasIndex(qint64 courseId)
{
    // This is the default function held in the hasIndex member. loadCourseIndexState awaits it.
    co_return co_await SemanticRetriever::shared().hasIndex(courseId);
}

} // namespace

// retrieve and hasIndex are stored as members, so generateResponse and loadCourseIndexState call
// whatever function those members hold. The context manager is created with this object as its
// parent.
StudySessionViewModel::StudySessionViewModel(QObject *parent)
    : QObject(parent)
    , retrieve(&sharedRetrieve)
    , hasIndex(&sharedHasIndex)
    , m_contextManager(new ContextManager(this))
{
}

StudySessionViewModel::~StudySessionViewModel() = default;

// --- Published state ---------------------------------------------------------------------

void StudySessionViewModel::setCurrentURL(std::optional<QUrl> url)
{
    // Comparing the optionals means a move between nullopt and an address counts as a change,
    // while two nullopts do not emit.
    if (m_currentURL == url)
        return;
    m_currentURL = std::move(url);
    Q_EMIT currentURLChanged();
}

QString StudySessionViewModel::subject() const
{
    // An assignment in the session overrides subjectKind. Without one, an empty subjectKind falls
    // back to the page subject.
    if (m_assignment)
        return StudySubject::assignment;
    return subjectKind.isEmpty() ? StudySubject::page : subjectKind;
}

void StudySessionViewModel::setPageTitle(const QString &title)
{
    if (m_pageTitle == title)
        return;
    m_pageTitle = title;
    Q_EMIT pageTitleChanged();
}

void StudySessionViewModel::setPageContent(const QString &content)
{
    if (m_pageContent == content)
        return;
    m_pageContent = content;
    Q_EMIT pageContentChanged();
}

void StudySessionViewModel::setExtractingContent(bool extracting)
{
    if (m_isExtractingContent == extracting)
        return;
    m_isExtractingContent = extracting;
    Q_EMIT isExtractingContentChanged();
}

void StudySessionViewModel::setCanGoBack(bool value)
{
    if (m_canGoBack == value)
        return;
    m_canGoBack = value;
    Q_EMIT canGoBackChanged();
}

void StudySessionViewModel::setCanGoForward(bool value)
{
    if (m_canGoForward == value)
        return;
    m_canGoForward = value;
    Q_EMIT canGoForwardChanged();
}

void StudySessionViewModel::setMessages(QList<ChatMessage> messages)
{
    // Unlike the other setters, this one does not compare first. Every call emits messagesChanged.
    m_messages = std::move(messages);
    Q_EMIT messagesChanged();
}

void StudySessionViewModel::setInputText(const QString &text)
{
    if (m_inputText == text)
        return;
    m_inputText = text;
    Q_EMIT inputTextChanged();
}

void StudySessionViewModel::setGenerating(bool generating)
{
    if (m_isGenerating == generating)
        return;
    m_isGenerating = generating;
    Q_EMIT isGeneratingChanged();
}

void StudySessionViewModel::setChatVisible(bool visible)
{
    if (m_isChatVisible == visible)
        return;
    m_isChatVisible = visible;
    Q_EMIT isChatVisibleChanged();
}

void StudySessionViewModel::setAssignmentAnalysis(std::optional<AssignmentAnalysis> analysis)
{
    // This emits even when the value is unchanged. That is why dismissAssignmentAnalysis checks
    // first, so dismissing an empty analysis emits nothing.
    m_assignmentAnalysis = std::move(analysis);
    Q_EMIT assignmentAnalysisChanged();
}

void StudySessionViewModel::dismissAssignmentAnalysis()
{
    if (m_assignmentAnalysis)
        setAssignmentAnalysis(std::nullopt);
}

QVariantList StudySessionViewModel::messagesForQml() const
{
    QVariantList list;
    // The list is rebuilt on every call. Each entry has the id as a brace-less UUID string, the
    // role text, the content and the timestamp.
    list.reserve(m_messages.size());
    for (const ChatMessage &message : m_messages)
        list.append(QVariantMap{{QStringLiteral("id"), message.id.toString(QUuid::WithoutBraces)},
                                {QStringLiteral("role"), roleText(message.role)},
                                {QStringLiteral("content"), message.content},
                                {QStringLiteral("timestamp"), message.timestamp}});
    return list;
}

QVariantList StudySessionViewModel::extractedLinksForQml() const
{
    QVariantList list;
    for (const PageLink &link : m_extractedLinks) {
        // isSelected is computed from m_selectedLinkIDs at read time, which is why selection
        // changes must also emit extractedLinksChanged.
        QVariantMap entry{{QStringLiteral("id"), link.id},
                          {QStringLiteral("text"), link.text},
                          {QStringLiteral("href"), link.href},
                          {QStringLiteral("isFetching"), link.isFetching},
                          {QStringLiteral("isSelected"), m_selectedLinkIDs.contains(link.id)}};
        // fetchedContent and fetchError become keys only when they are set, so QML sees them as
        // undefined otherwise.
        if (link.fetchedContent)
            entry.insert(QStringLiteral("fetchedContent"), *link.fetchedContent);
        if (link.fetchError)
            entry.insert(QStringLiteral("fetchError"), *link.fetchError);
        list.append(entry);
    }
    return list;
}

QStringList StudySessionViewModel::selectedLinkIDList() const
{
    QStringList ids;
    for (const PageLink &link : m_extractedLinks) // list order, not hash order
        if (m_selectedLinkIDs.contains(link.id))
            ids.append(link.id);
    return ids;
}

QVariant StudySessionViewModel::assignmentAnalysisForQml() const
{
    // With no analysis, an invalid QVariant is returned, which QML sees as absent. estimatedTime
    // is added only when the analysis has one.
    if (!m_assignmentAnalysis)
        return {};
    QVariantMap map{{QStringLiteral("summary"), m_assignmentAnalysis->summary},
                    {QStringLiteral("keyRequirements"), m_assignmentAnalysis->keyRequirements},
                    {QStringLiteral("relevantMaterials"), m_assignmentAnalysis->relevantMaterials},
                    {QStringLiteral("suggestedApproach"), m_assignmentAnalysis->suggestedApproach}};
    if (m_assignmentAnalysis->estimatedTime)
        map.insert(QStringLiteral("estimatedTime"), *m_assignmentAnalysis->estimatedTime);
    return map;
}

// --- Session start and page text ---------------------------------------------------------

QString StudySessionViewModel::greetingMessage(const CanvasAssignment &assignment, const QString &courseName)
{
    QString text = QStringLiteral("👋 I'm your study assistant for **") + assignment.name + QStringLiteral("** in *")
        + courseName + QStringLiteral("*.");
    // The points line appears only when the points are positive and CanvasPoints::number yields
    // text. Zero, negative or missing points leave it out.
    if (assignment.pointsPossible && *assignment.pointsPossible > 0)
        if (const auto points = CanvasPoints::number(*assignment.pointsPossible))
            text += QStringLiteral("\n\n📝 **") + *points + QStringLiteral(" points**");
    // The submission types attach after " · " even when no points line was written. For example,
    // ["online_upload", "online_url"] adds " · Online Upload, Online Url".
    if (assignment.submissionTypes && !assignment.submissionTypes->isEmpty()) {
        QStringList labels;
        for (const QString &type : *assignment.submissionTypes)
            labels.append(submissionTypeLabel(type));
        text += QStringLiteral(" · ") + labels.join(QStringLiteral(", "));
    }
    if (assignment.dueAt) {
        // The due line is added only when DueDateCache yields a date; it is shown in local time.
        if (const auto due = DueDateCache::shared().date(*assignment.dueAt)) {
            text += QStringLiteral("\n📅 Due: ") + TimeText::dateAndTime(DueDateCache::toDateTime(*due).toLocalTime());
        }
    }
    text += QStringLiteral("\n\nI can see the assignment page and will help you understand what's being asked. "
                           "Ask me anything — I'll guide you without giving away the answers.");
    return text;
}

void StudySessionViewModel::beginSession(const CanvasAssignment &assignment, const QString &name,
                                         const QString &contextText)
{
    // The assignment, course name, course id and context are stored first, because
    // refreshContextSources and the deferred overview both read them.
    m_assignment = assignment;
    courseName = name;
    currentCourseId = assignment.courseId;
    courseContextText = contextText;
    // The window's title until the page itself reports one.
    if (m_pageTitle.isEmpty())
        setPageTitle(assignment.name);
    // A strict parse is used here. An invalid or relative address leaves the current URL
    // untouched.
    if (assignment.htmlUrl) {
        const QUrl url(*assignment.htmlUrl, QUrl::StrictMode);
        if (url.isValid() && !url.isRelative())
            setCurrentURL(url);
    }
    // This replaces any earlier conversation with the greeting alone.
    setMessages({ChatMessage::make(ChatMessage::Role::assistant, greetingMessage(assignment, name))});
    refreshContextSources();

    // The stored flag suppresses the automatic overview once it is true. A missing value counts as
    // false.
    if (!DefaultsStore::standard().boolean(dismissedAutoAnalysisKey).value_or(false)) {
        // Runs once the opener is done, so it sees the page text and course material of that moment.
        QTimer::singleShot(0, this, [this, assignment] { runAutomaticOverview(assignment); });
    }
}

QCoro::Task<void> StudySessionViewModel::runAutomaticOverview(CanvasAssignment assignment)
{
    // The lambda holds its own copy of the assignment. The QPointer is checked after the await
    // because the view model can be destroyed while analyze runs, and the page text used is the
    // text present when the call starts.
    QPointer<StudySessionViewModel> self(this);
    AssignmentAnalyzer analyzer;
    auto analysis = co_await analyzer.analyze(std::move(assignment), m_pageContent, courseContextText);
    if (!self)
        co_return;
    setAssignmentAnalysis(std::move(analysis));
    Q_EMIT assignmentAnalysisFinished();
}

void StudySessionViewModel::readCourseIndexState()
{
    // Without a course id, the state goes straight to notIndexed and no lookup runs.
    if (!currentCourseId) {
        setCourseIndexState(CourseIndexState::notIndexed);
        return;
    }
    // checking is published before the asynchronous lookup, so the interface shows a pending state
    // until loadCourseIndexState sets the result.
    setCourseIndexState(CourseIndexState::checking);
    loadCourseIndexState(*currentCourseId);
}

QCoro::Task<void> StudySessionViewModel::loadCourseIndexState(qint64 courseId)
{
    QPointer<StudySessionViewModel> self(this);
    const bool indexed = co_await hasIndex(courseId);
    // A course changed meanwhile has its own read.
    if (!self || currentCourseId != courseId)
        co_return;
    setCourseIndexState(indexed ? CourseIndexState::indexed : CourseIndexState::notIndexed);
}

void StudySessionViewModel::setCourseIndexState(CourseIndexState state)
{
    if (m_courseIndexState == state)
        return;
    m_courseIndexState = state;
    Q_EMIT courseIndexStateChanged();
}

void StudySessionViewModel::refreshContextSources()
{
    // The context is rebuilt from scratch each time, passing nullptr when there is no assignment.
    // Every change to the page text, title, selected links or course context calls this.
    m_contextManager->rebuildSources(m_assignment ? &*m_assignment : nullptr, m_pageContent, m_pageTitle,
                                     courseContextText, linkedPagesContext());
}

void StudySessionViewModel::resetPageState()
{
    // Raising the counter makes the pending description, file and PDF loads, which captured the
    // old count, drop their results. Clearing the fetched keys lets the same file or assignment be
    // fetched again on a later visit.
    ++m_navigationCount;
    lastFetchedFileURL.reset();
    lastFetchedAssignmentKey.reset();
    m_embeddedPdfs.forgetFailures();
    // File text is cleared here because updatePageContent refuses to overwrite it with ordinary
    // page text.
    if (m_pageContent.contains(PageMarkers::fileContent))
        setPageContent(QString());
}

void StudySessionViewModel::updatePageContent(const QString &title, const QString &text, const QUrl &address)
{
    // An empty QUrl becomes nullopt, so setCurrentURL clears the address instead of storing an
    // empty one.
    updatePageContent(title, text, address.isEmpty() ? std::nullopt : std::optional(address));
}

void StudySessionViewModel::updatePageContent(const QString &title, const QString &text,
                                              const std::optional<QUrl> &address)
{
    // Lengths here and in the logs count graphemes, not UTF-16 units.
    const qsizetype textLength = Graphemes::count(text);
    // Once downloaded file text holds the content, page text without the marker cannot replace it
    // until resetPageState clears it. Incoming text that carries the marker itself is still
    // accepted.
    if (m_pageContent.contains(PageMarkers::fileContent) && !text.contains(PageMarkers::fileContent)) {
        qCInfo(lcStudySession).noquote()
            << QStringLiteral("📄 [StudySession] Skipping updatePageContent — already have [File Content] (%1 chars), "
                              "ignoring %2 chars of page text (title: '%3' → keeping '%4')")
                   .arg(Graphemes::count(m_pageContent))
                   .arg(textLength)
                   .arg(title, m_pageTitle);
        setExtractingContent(false);
        return;
    }

    // Title, content and address are set before the merge and rebuild, so both see the new page.
    setPageTitle(title);
    setPageContent(text);
    setCurrentURL(address);
    setExtractingContent(false);
    // The page's text comes again 2.5 s after each load, without the description merged into
    // the first one: put it back.
    if (address)
        if (const auto key = CanvasAddresses::assignmentKey(*address))
            mergeKnownDescription(*key);
    refreshContextSources();

    // The tag is used only in the log line. For example, a /files/ address with 1200 graphemes of
    // text is tagged page-chrome-only.
    QString tag;
    if (text.contains(PageMarkers::fileContent))
        tag = QStringLiteral("file-content");
    else if (text.contains(PageMarkers::pdfContent))
        tag = QStringLiteral("pdf-content");
    else if (textLength < 1500 && address && address->path().contains(QLatin1String("/files/")))
        tag = QStringLiteral("⚠️ page-chrome-only (file page with <1500 chars)");
    else
        tag = QStringLiteral("page-text");
    qCInfo(lcStudySession).noquote()
        << QStringLiteral("📄 [StudySession] Extracted %1 chars [%2] from '%3'").arg(textLength).arg(tag, title);

    // The description fetch runs on every update. fetchAssignmentDescription itself skips
    // non-assignment pages and assignments already requested.
    if (address)
        fetchAssignmentDescription(*address);
}

void StudySessionViewModel::mergeKnownDescription(const QString &key)
{
    // m_descriptions is filled by loadAssignmentDescription. An unknown key does nothing, and when
    // mergeDescription returns nullopt the content is left as it is.
    const auto known = m_descriptions.constFind(key);
    if (known == m_descriptions.constEnd())
        return;
    if (const auto merged = PageMerge::mergeDescription(m_pageContent, *known))
        setPageContent(*merged);
}

// --- Assignment description ----------------------------------------------------------------

void StudySessionViewModel::fetchAssignmentDescription(const QUrl &pageURL)
{
    const auto ids = CanvasAddresses::extractAssignmentIds(pageURL);
    // Addresses that are not assignment pages return quietly without logging.
    if (!ids)
        return;
    if (!apiService) {
        qCInfo(lcStudySession).noquote() << "⚠️ [AssignmentAPI] No apiService available for description fetch";
        return;
    }
    // For example, course 12 and assignment 345 give the key "12-345".
    const QString key = QString::number(ids->first) + QLatin1Char('-') + QString::number(ids->second);
    if (lastFetchedAssignmentKey == key) {
        qCInfo(lcStudySession).noquote() << "📝 [AssignmentAPI] Already fetched description for assignment" << key;
        return;
    }
    // The key is recorded before the request. A failed fetch is therefore not retried on the same
    // page until resetPageState clears it.
    lastFetchedAssignmentKey = key;
    qCInfo(lcStudySession).noquote()
        << QStringLiteral("📝 [AssignmentAPI] Fetching full description for course=%1 assignment=%2")
               .arg(ids->first)
               .arg(ids->second);
    // The shared pointer is passed by value, which keeps the service alive across the await. The
    // current navigation count lets the result be checked against later page changes.
    loadAssignmentDescription(apiService, ids->first, ids->second, key, m_navigationCount);
}

QCoro::Task<void> StudySessionViewModel::loadAssignmentDescription(std::shared_ptr<CanvasAPIService> api,
                                                                   qint64 courseId, qint64 assignmentId, QString key,
                                                                   quint64 navigation)
{
    QPointer<StudySessionViewModel> self(this);
    auto fetched = co_await api->fetchAssignment(courseId, assignmentId);
    if (!self)
        co_return;
    // After the destruction check, the guard emits assignmentDescriptionFinished on every exit,
    // failures included.
    auto finish = qScopeGuard([this] { Q_EMIT assignmentDescriptionFinished(); });
    if (!fetched) {
        qCInfo(lcStudySession).noquote() << "⚠️ [AssignmentAPI] Failed to fetch assignment description:"
                                         << fetched.error().message();
        co_return;
    }
    // The stored assignment is replaced by the fetched one only when there is none or the ids
    // match. A different assignment keeps the session's own.
    if (!m_assignment || m_assignment->id == fetched->id)
        m_assignment = *fetched;
    if (!fetched->description || fetched->description->isEmpty()) {
        qCInfo(lcStudySession).noquote() << "📝 [AssignmentAPI] Assignment has no description";
        co_return;
    }
    const QString plain = PageMerge::plainDescription(*fetched->description);
    const qsizetype plainLength = Graphemes::count(plain);
    // A description this short is dropped and not cached.
    if (plainLength < PageMerge::minimumDescriptionLength) {
        qCInfo(lcStudySession).noquote()
            << QStringLiteral("📝 [AssignmentAPI] Description too short after stripping HTML (%1 chars)").arg(plainLength);
        co_return;
    }
    qCInfo(lcStudySession).noquote() << QStringLiteral("📝 [AssignmentAPI] Got %1 chars of description (plain text: %2 chars)")
                                            .arg(Graphemes::count(*fetched->description))
                                            .arg(plainLength);
    // The text is cached before the navigation check, so mergeKnownDescription can apply it when
    // the page is revisited.
    m_descriptions.insert(key, plain);
    if (navigation != m_navigationCount) {
        // The browser has moved on; the text is kept for this page's next visit.
        qCInfo(lcStudySession).noquote() << "📝 [AssignmentAPI] Page changed during the fetch — not merging";
        co_return;
    }
    // A nullopt result means there is nothing to add. In that case neither the content nor the
    // context is touched.
    const auto merged = PageMerge::mergeDescription(m_pageContent, plain);
    if (!merged) {
        qCInfo(lcStudySession).noquote()
            << "📝 [AssignmentAPI] Page content already contains the full description — skipping merge";
        co_return;
    }
    setPageContent(*merged);
    refreshContextSources();
    qCInfo(lcStudySession).noquote()
        << QStringLiteral("✅ [AssignmentAPI] Merged API description — total content now %1 chars")
               .arg(Graphemes::count(m_pageContent));
}

// --- Files and embedded PDFs --------------------------------------------------------------

FileDownloads::Context StudySessionViewModel::downloadContext() const
{
    // Without a web profile, the session, school host and user agent keep their default values.
    FileDownloads::Context context;
    if (webProfile) {
        context.session = &webProfile->downloadSession();
        context.schoolHost = webProfile->schoolHost();
        context.userAgent = webProfile->downloadUserAgent();
    }
    context.currentURL = m_currentURL;
    context.courseName = courseName.value_or(QString());
    return context;
}

QCoro::Task<std::optional<QString>> StudySessionViewModel::downloadFile(QUrl url, int retryDepth)
{
    // The context is taken when the call is made, so it reflects the current address and course
    // name at that moment.
    return FileDownloads::downloadFile(downloadContext(), std::move(url), retryDepth);
}

void StudySessionViewModel::fetchCanvasFile(const QString &address, const QString &title)
{
    // The skip applies only while the content still holds file text. After resetPageState clears
    // it, the same address is downloaded again.
    if (lastFetchedFileURL == address && m_pageContent.contains(PageMarkers::fileContent)) {
        qCInfo(lcStudySession).noquote() << "📎 [FileFetch] Skipping — already fetched this URL:" << Log::redactUrl(address);
        return;
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        qCInfo(lcStudySession).noquote() << "⚠️ [FileFetch] Invalid URL:" << Log::redactUrl(address);
        return;
    }
    qCInfo(lcStudySession).noquote() << "📎 [FileFetch] Downloading Canvas file:" << Log::redactUrl(url);
    loadCanvasFile(url, address, title, m_navigationCount);
}

QCoro::Task<void> StudySessionViewModel::loadCanvasFile(QUrl url, QString address, QString title, quint64 navigation)
{
    QPointer<StudySessionViewModel> self(this);
    const std::optional<QString> text = co_await downloadFile(url, 0);
    if (!self)
        co_return;
    // Once the object is known to survive, every exit emits canvasFileFinished.
    auto finish = qScopeGuard([this] { Q_EMIT canvasFileFinished(); });
    if (navigation != m_navigationCount) {
        qCInfo(lcStudySession).noquote() << "📎 [FileFetch] Page changed during the download — dropping"
                                         << Log::redactUrl(url);
        co_return;
    }
    if (!text) {
        qCInfo(lcStudySession).noquote() << "⚠️ [FileFetch] Could not extract text from" << Log::redactUrl(address);
        co_return;
    }
    // The marker prefix is what updatePageContent and resetPageState look for. The total is cut to
    // the grapheme cap.
    setPageContent(Graphemes::truncated(PageMarkers::fileContent + QLatin1Char('\n') + *text, PageMarkers::pageContentCap));
    // The raw address string is stored here, and fetchCanvasFile compares against that same
    // string.
    lastFetchedFileURL = address;
    // A generic title replaces the current one only when the current title is empty, "Document
    // Preview", or at most two graphemes long. For example, "Week 3 Notes" is kept, while "Hi"
    // becomes the new title.
    if (title.isEmpty() || title == QLatin1String("Document")) {
        const bool keep = !m_pageTitle.isEmpty() && m_pageTitle != QLatin1String("Document Preview")
            && Graphemes::count(m_pageTitle) > 2;
        if (!keep)
            setPageTitle(title);
    } else {
        setPageTitle(title);
        qCInfo(lcStudySession).noquote() << "📎 [FileFetch] Updated pageTitle to:" << title;
    }
    refreshContextSources();
    qCInfo(lcStudySession).noquote() << QStringLiteral("✅ [FileFetch] Got %1 chars from Canvas file, total content now %2")
                                            .arg(Graphemes::count(*text))
                                            .arg(Graphemes::count(m_pageContent));
}

void StudySessionViewModel::fetchEmbeddedPDFs(const QString &pageText)
{
    // Embedded addresses are resolved against the current page address.
    const QList<QUrl> urls = CanvasAddresses::embeddedPDFURLs(pageText, m_currentURL);
    if (urls.isEmpty())
        return;
    qCInfo(lcStudySession).noquote() << QStringLiteral("📎 [PDFExtract] Found %1 embedded PDF URL(s)").arg(urls.size());
    // The cache key is the page address without its fragment, fully encoded, or empty when there
    // is no address.
    const QString pageKey = m_currentURL ? m_currentURL->adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded) : QString();
    loadEmbeddedPDFs(urls, pageKey, m_navigationCount);
}

QCoro::Task<void> StudySessionViewModel::loadEmbeddedPDFs(QList<QUrl> urls, QString pageKey, quint64 navigation)
{
    QPointer<StudySessionViewModel> self(this);
    QStringList texts;
    // One after another, as a page's documents are usually on the same host.
    for (const QUrl &url : std::as_const(urls)) {
        // Downloads run one at a time, each with a fresh download context. Failures are skipped,
        // so the block holds only the successful texts, in address order.
        std::optional<QString> text = co_await m_embeddedPdfs.text(downloadContext(), pageKey, url);
        if (!self)
            co_return;
        if (text)
            texts.append(*text);
    }
    // The guard is created after the loop, so no signal is emitted if the object is destroyed
    // mid-loop.
    auto finish = qScopeGuard([this] { Q_EMIT embeddedPDFsFinished(); });
    if (navigation != m_navigationCount) {
        qCInfo(lcStudySession).noquote() << "📎 [PDFExtract] Page changed during the download — dropping";
        co_return;
    }
    if (texts.isEmpty())
        co_return;
    const QString joined = texts.join(PageMarkers::pdfSeparator);
    const QString block = PageMarkers::pdfBlockHeading + joined;
    // The page is read twice after a load: the second reading gets the same block once again.
    if (m_pageContent.contains(block))
        co_return;
    // The block is appended and the whole text is then cut to the cap, so the cap can truncate the
    // PDF text.
    setPageContent(Graphemes::truncated(m_pageContent + block, PageMarkers::pageContentCap));
    refreshContextSources();
    qCInfo(lcStudySession).noquote()
        << QStringLiteral("📎 [PDFExtract] Appended %1 chars of PDF text to page content").arg(Graphemes::count(joined));
}

// --- Page links ------------------------------------------------------------------------------

void StudySessionViewModel::setExtractedLinks(QList<PageLink> links)
{
    // The count is of the links passed in and is used only for the log.
    const qsizetype given = links.size();
    for (PageLink &link : links) {
        // A link whose id is already listed with loaded text keeps the old entry whole, href and
        // text included. Links still loading or failed are taken from the new list. Each incoming
        // link scans the whole old list.
        for (const PageLink &existing : std::as_const(m_extractedLinks)) {
            if (existing.id == link.id) {
                if (existing.fetchedContent)
                    link = existing; // keep what was loaded
                break;
            }
        }
    }
    m_extractedLinks = std::move(links);
    // The selection is pruned to ids still listed. selectedLinkIDsChanged fires only when pruning
    // removed something.
    QSet<QString> kept;
    for (const PageLink &link : std::as_const(m_extractedLinks))
        if (m_selectedLinkIDs.contains(link.id))
            kept.insert(link.id);
    const bool selectionChanged = kept != m_selectedLinkIDs;
    m_selectedLinkIDs = std::move(kept);
    Q_EMIT extractedLinksChanged();
    if (selectionChanged)
        Q_EMIT selectedLinkIDsChanged();
    Q_EMIT linkedPagesContextChanged();
    qCInfo(lcStudySession).noquote() << QStringLiteral("🔗 [StudySession] Found %1 links on page").arg(given);
}

void StudySessionViewModel::toggleLinkSelection(const QString &linkId)
{
    // remove returns false when the id was absent, in which case it is added instead. Each call
    // flips the id's selection.
    if (!m_selectedLinkIDs.remove(linkId))
        m_selectedLinkIDs.insert(linkId);
    Q_EMIT selectedLinkIDsChanged();
    Q_EMIT extractedLinksChanged(); // rows show their selection
    Q_EMIT linkedPagesContextChanged();
}

void StudySessionViewModel::setFetchingLinks(bool fetching)
{
    if (m_isFetchingLinks == fetching)
        return;
    m_isFetchingLinks = fetching;
    Q_EMIT isFetchingLinksChanged();
}

PageLink *StudySessionViewModel::linkWithId(const QString &id)
{
    // This returns the first match. loadSelectedLinks looks a link up again after each await
    // instead of holding the pointer, because setExtractedLinks can replace the list in the
    // meantime.
    for (PageLink &link : m_extractedLinks)
        if (link.id == id)
            return &link;
    return nullptr;
}

void StudySessionViewModel::fetchSelectedLinks()
{
    if (m_isFetchingLinks) {
        // A second pass would share the first one's hidden view.
        qCInfo(lcStudySession).noquote() << "🔗 [LinkFetch] A loading pass is already running";
        return;
    }
    if (!webProfile) {
        qCInfo(lcStudySession).noquote() << "⚠️ [LinkFetch] No webDataStore available";
        return;
    }
    QList<PageLink> toLoad;
    // Only selected links with no content that are not already loading are queued. Links that
    // failed before, with an error and no content, are tried again.
    for (const PageLink &link : std::as_const(m_extractedLinks))
        if (m_selectedLinkIDs.contains(link.id) && !link.fetchedContent && !link.isFetching)
            toLoad.append(link);
    if (toLoad.isEmpty())
        return;
    // The flags and row states are published before the loader is created, so the rows show
    // loading at once.
    setFetchingLinks(true);
    for (const PageLink &link : std::as_const(toLoad))
        if (PageLink *listed = linkWithId(link.id))
            listed->isFetching = true;
    Q_EMIT extractedLinksChanged();
    qCInfo(lcStudySession).noquote() << QStringLiteral("🔗 [LinkFetch] Starting fetch for %1 links").arg(toLoad.size());
    webProfile->addUser(this); // the page loader's views are this session's
    // The loader is parented to this view model. loadSelectedLinks schedules its deletion once the
    // pass ends.
    m_hiddenPages = new HiddenPageLoader(webProfile->engineProfile(), hiddenPageTimeout, this);
    loadSelectedLinks(std::move(toLoad));
}

QCoro::Task<void> StudySessionViewModel::loadSelectedLinks(QList<PageLink> links)
{
    QPointer<StudySessionViewModel> self(this);
    // Keeping a QPointer lets each iteration tell whether the loader still exists.
    QPointer<HiddenPageLoader> loader = m_hiddenPages;
    for (const PageLink &link : std::as_const(links)) {
        qCInfo(lcStudySession).noquote() << "🔗 [LinkFetch] Loading:" << Log::redactUrl(link.href);
        const QUrl url(link.href, QUrl::StrictMode);
        std::optional<QString> content;
        std::optional<QString> error;
        // Each address is checked in turn: first a strict parse, then the allowed-address rule,
        // then a direct download for Canvas file links. Only after that is the page loaded in the
        // hidden view.
        if (!url.isValid() || url.isRelative()) {
            error = QStringLiteral("Invalid URL");
        } else if (!ContentAddressRules::mayFetch(url, webProfile ? webProfile->schoolHost() : QString())) {
            error = QStringLiteral("Address not allowed (not http(s), or on a local network)");
        } else if (CanvasAddresses::isCanvasFileLink(url)) {
            qCInfo(lcStudySession).noquote() << "🔗 [LinkFetch] File link detected, using direct download:"
                                             << Log::redactUrl(url);
            content = co_await downloadFile(url, 0);
            if (!self)
                co_return;
            // If the file link itself yields no text, its download address is tried once, but only
            // when it differs from the address already used.
            if (!content) {
                const auto download = CanvasAddresses::fileDownloadURL(url);
                if (download && *download != url) {
                    content = co_await downloadFile(*download, 0);
                    if (!self)
                        co_return;
                }
            }
            if (!content)
                error = QStringLiteral("Could not extract file content");
        } else if (loader) {
            HiddenPageLoader::Awaiter loading = loader->load(url);
            HiddenPageLoader::Outcome outcome = co_await loading;
            if (!self)
                co_return; // the session closed: the loader went with it
            content = std::move(outcome.content);
            error = std::move(outcome.error);
        } else {
            error = QStringLiteral("Session closed");
        }

        // The link is looked up again after the awaits; a link no longer listed is skipped.
        PageLink *listed = linkWithId(link.id);
        if (!listed)
            continue; // the student navigated away
        listed->isFetching = false;
        // Both fields are overwritten, so a retried link that now succeeds drops its earlier
        // error.
        listed->fetchedContent = content;
        listed->fetchError = error;
        Q_EMIT extractedLinksChanged();
        Q_EMIT linkedPagesContextChanged();
        if (!content)
            qCInfo(lcStudySession).noquote() << QStringLiteral("⚠️ [LinkFetch] Failed '%1': %2")
                                                    .arg(link.text, error.value_or(QStringLiteral("unknown")));
        else
            qCInfo(lcStudySession).noquote()
                << QStringLiteral("✅ [LinkFetch] Got %1 chars from '%2'").arg(Graphemes::count(*content)).arg(link.text);
    }
    if (loader)
        loader->deleteLater();
    setFetchingLinks(false);
    // The count covers every listed link with content, including links loaded in earlier passes.
    qsizetype loaded = 0;
    for (const PageLink &link : std::as_const(m_extractedLinks))
        loaded += link.fetchedContent ? 1 : 0;
    qCInfo(lcStudySession).noquote() << QStringLiteral("🔗 [LinkFetch] Done. %1 links have content").arg(loaded);
    refreshContextSources();
    Q_EMIT linkPassFinished();
}

QString StudySessionViewModel::linkedPagesContext() const
{
    QStringList blocks;
    // Only selected links with loaded text are included, in list order. Each block starts with a
    // "--- Content from: title (href) ---" line, and blocks are separated by a blank line.
    for (const PageLink &link : m_extractedLinks) {
        if (!m_selectedLinkIDs.contains(link.id) || !link.fetchedContent)
            continue;
        blocks.append(QStringLiteral("--- Content from: ") + link.text + QStringLiteral(" (") + link.href
                      + QStringLiteral(") ---\n") + *link.fetchedContent);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

// --- Questions -------------------------------------------------------------------------------

ModelTier StudySessionViewModel::tierForIntent(QueryIntent intent)
{
    // Concept explanations get the reasoning tier, and lookups of dates, details, policy and
    // announcements get the efficient tier. The return after the switch covers values outside the
    // enum.
    switch (intent) {
    case QueryIntent::conceptExplanation:
        return ModelTier::reasoning;
    case QueryIntent::examInfo:
    case QueryIntent::generalQuestion:
        return ModelTier::appDefault;
    case QueryIntent::dueDates:
    case QueryIntent::assignmentDetails:
    case QueryIntent::coursePolicy:
    case QueryIntent::announcements:
        return ModelTier::efficient;
    }
    return ModelTier::appDefault;
}

bool StudySessionViewModel::isQuizPage() const
{
    return TutorPrompt::isQuizURL(m_currentURL);
}

QString StudySessionViewModel::buildSystemPrompt() const
{
    TutorPrompt::Inputs inputs;
    // The pointer refers to the stored assignment and is used only during this build call.
    inputs.assignment = m_assignment ? &*m_assignment : nullptr;
    inputs.courseName = courseName;
    inputs.currentURL = m_currentURL;
    inputs.pageTitle = m_pageTitle;
    inputs.pageContent = m_pageContent;
    inputs.courseContextText = courseContextText;
    inputs.linkedPagesContext = linkedPagesContext();
    return TutorPrompt::build(inputs);
}

QList<AIChatMessage> StudySessionViewModel::conversation() const
{
    QList<AIChatMessage> turns;
    // The window is taken over all messages before filtering. For example, with a window of 10 and
    // 12 messages, it starts at index 2, and thinking or system messages in it reduce the number
    // of turns sent.
    const qsizetype first = std::max<qsizetype>(0, m_messages.size() - conversationWindow);
    for (qsizetype i = first; i < m_messages.size(); ++i) {
        const ChatMessage &message = m_messages.at(i);
        if (message.role == ChatMessage::Role::user || message.role == ChatMessage::Role::assistant)
            turns.append(AIChatMessage{roleText(message.role), message.content});
    }
    return turns;
}

AIRequestConfig StudySessionViewModel::requestConfig(const QString &question) const
{
    const QueryIntent intent = QueryIntents::classify(question);
    const ModelTier tier = tierForIntent(intent);
    // The token estimate is a quarter of the course context's graphemes, so 8000 graphemes give
    // 2000.
    RoutingMetadata routing{QueryIntents::textForm(intent),
                            ModelTiers::textForm(tier),
                            std::int64_t(Graphemes::count(courseContextText) / 4),
                            std::int64_t(m_messages.size()),
                            false,
                            std::int64_t(Graphemes::count(question)),
                            QueryIntents::isTrivialQuery(question)};
    // These settings are the same for every question; only the tier and routing metadata vary with
    // the question.
    return AIRequestConfig{2048, 0.7, true, 0, false, 3, 120, AIProviderOverride::appDefault, tier,
                           TutorPrompt::tutorText(), QStringLiteral("chat"), routing};
}

void StudySessionViewModel::sendMessage()
{
    // Empty input is ignored, and so is a send while an answer is being generated. In both cases
    // the typed text stays in place.
    const QString question = m_inputText.trimmed();
    if (question.isEmpty() || m_isGenerating)
        return;
    // The placeholder's id is kept, so answer removes exactly this message even if the list
    // changes meanwhile.
    ChatMessage placeholder = ChatMessage::make(ChatMessage::Role::thinking, thinkingText);
    const QUuid placeholderId = placeholder.id;
    // The question goes in before the placeholder. Both appends are announced with a single
    // messagesChanged.
    m_messages.append(ChatMessage::make(ChatMessage::Role::user, question));
    setInputText(QString());
    m_messages.append(std::move(placeholder));
    Q_EMIT messagesChanged();
    setGenerating(true);
    // The coroutine is started and not awaited. sendMessage returns at its first suspension.
    answer(question, placeholderId);
}

QCoro::Task<void> StudySessionViewModel::answer(QString question, QUuid placeholderId)
{
    QPointer<StudySessionViewModel> self(this);
    const QString reply = co_await generateResponse(question);
    if (!self)
        co_return; // the window closed meanwhile
    // The reply replaces the placeholder. If the placeholder is already gone, the reply is still
    // appended.
    m_messages.removeIf([&placeholderId](const ChatMessage &message) { return message.id == placeholderId; });
    m_messages.append(ChatMessage::make(ChatMessage::Role::assistant, reply));
    Q_EMIT messagesChanged();
    setGenerating(false);
    Q_EMIT answerFinished();
    // The quota refresh is started after each answer and is not awaited.
    refreshQuota();
}

QCoro::Task<QString> StudySessionViewModel::generateResponse(QString question)
{
    QPointer<StudySessionViewModel> self(this);
    if (currentCourseId) {
        QString query = question;
        // The loop stops at the newest assistant message, even if it is empty. For example, the
        // query becomes the question plus " context: " and the first 200 graphemes of that reply.
        for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it) {
            if (it->role != ChatMessage::Role::assistant)
                continue;
            if (!it->content.isEmpty())
                query += QStringLiteral(" context: ") + Graphemes::truncated(it->content, 200);
            break;
        }
        const auto results = co_await retrieve(query, *currentCourseId);
        if (!self)
            co_return QString();
        // The course context is replaced only when formatContext yields a block. The new text
        // remains for later questions and context rebuilds.
        if (auto block = SemanticRetriever::formatContext(results, retrievalTokenBudget))
            courseContextText = std::move(*block);
    }
    // The prompt is built after retrieval, so it includes the new context. The conversation
    // already holds the question that sendMessage appended.
    const QString systemPrompt = buildSystemPrompt();
    const QList<AIChatMessage> turns = conversation();
    const AIRequestConfig config = requestConfig(question);
    co_return co_await AIService::shared().chat(systemPrompt, turns, config);
}

QCoro::Task<void> StudySessionViewModel::refreshQuota()
{
    co_await QuotaService::shared().refresh();
}
