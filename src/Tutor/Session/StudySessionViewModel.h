// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Backend/AIRequestConfig.h"
#include "Backend/AIService.h"
#include "Canvas/CanvasAssignment.h"
#include "Retrieval/QueryIntent.h"
#include "Retrieval/RetrievalResult.h"
#include "Tutor/Session/AssignmentAnalyzer.h"
#include "Tutor/Session/ChatMessage.h"
#include "Tutor/Session/ContextManager.h"
#include "Tutor/Session/EmbeddedPdfCache.h"
#include "Tutor/Session/FileDownloads.h"
#include "Tutor/Session/PageLink.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CanvasAPIService;
class HiddenPageLoader;
class StudyWebProfile;

// One AI tutor session: what the embedded browser reports about the current page, the tutor
// chat, the page's links, the automatic assignment overview and the course-material text.
// Lives on the main thread; the dashboard hub owns it and deletes it when the window closes,
// so every task it starts checks that it is still alive after each wait.
class StudySessionViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl currentURL READ currentURLValue NOTIFY currentURLChanged)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY pageTitleChanged)
    Q_PROPERTY(QString pageContent READ pageContent NOTIFY pageContentChanged)
    Q_PROPERTY(bool isExtractingContent READ isExtractingContent WRITE setExtractingContent NOTIFY isExtractingContentChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack WRITE setCanGoBack NOTIFY canGoBackChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward WRITE setCanGoForward NOTIFY canGoForwardChanged)
    // Maps with "id", "role" ("user", "assistant", "thinking", "system"), "content", "timestamp".
    Q_PROPERTY(QVariantList messages READ messagesForQml NOTIFY messagesChanged)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY messagesChanged)
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputTextChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(bool isChatVisible READ isChatVisible WRITE setChatVisible NOTIFY isChatVisibleChanged)
    // Maps with "id", "text", "href", "isFetching", "fetchedContent" and "fetchError" (absent when none).
    Q_PROPERTY(QVariantList extractedLinks READ extractedLinksForQml NOTIFY extractedLinksChanged)
    Q_PROPERTY(QStringList selectedLinkIDs READ selectedLinkIDList NOTIFY selectedLinkIDsChanged)
    Q_PROPERTY(bool isFetchingLinks READ isFetchingLinks NOTIFY isFetchingLinksChanged)
    Q_PROPERTY(QString linkedPagesContext READ linkedPagesContext NOTIFY linkedPagesContextChanged)
    Q_PROPERTY(ContextManager *contextManager READ contextManager CONSTANT)
    // A map with "summary", "keyRequirements", "relevantMaterials", "suggestedApproach" and
    // "estimatedTime" (absent when unknown); null when there is no overview.
    Q_PROPERTY(QVariant assignmentAnalysis READ assignmentAnalysisForQml NOTIFY assignmentAnalysisChanged)
    Q_PROPERTY(bool isCourseIndexed READ isCourseIndexed NOTIFY courseIndexStateChanged)
public:
    // What the session knows of its course's index: nothing yet (and no course) counts as not
    // indexed; while it is being read the answer is pending.
    enum class CourseIndexState { notIndexed, checking, indexed };

    static inline const QString dismissedAutoAnalysisKey = QStringLiteral("dismissed_auto_analysis");
    static inline const QString thinkingText = QStringLiteral("Thinking...");
    static constexpr qsizetype conversationWindow = 10; // last chat entries considered
    static constexpr std::int64_t retrievalTokenBudget = 4000;

    explicit StudySessionViewModel(QObject *parent = nullptr);
    ~StudySessionViewModel() override;

    // Set by the opener.
    std::shared_ptr<CanvasAPIService> apiService;
    std::optional<qint64> currentCourseId;
    QString courseContextText;
    std::optional<QString> courseName;
    // What the session was opened on (a StudySubject word: "page", "video", ...); an assignment
    // session is about its assignment whatever this says.
    QString subjectKind;
    // A script the session's browser runs once, after the next page has loaded.
    std::optional<QString> pendingJavaScript;
    // Address of the file last downloaded into the page text, and key of the assignment
    // description last fetched; both cleared on navigation.
    std::optional<QString> lastFetchedFileURL;
    std::optional<QString> lastFetchedAssignmentKey;

    // The study browser's profile, set by the browser: its cookies and identity for every
    // download and hidden page. Without it nothing is downloaded.
    QPointer<StudyWebProfile> webProfile;
    // How long a hidden page may take to load.
    std::chrono::milliseconds hiddenPageTimeout{20000};

    // Course passages for a question; the shared retriever unless a test says otherwise.
    std::function<QCoro::Task<QList<RetrievalResult>>(QString query, qint64 courseId)> retrieve;
    // Whether a course has an index; the shared retriever unless a test says otherwise.
    std::function<QCoro::Task<bool>(qint64 courseId)> hasIndex;

    const std::optional<QUrl> &currentURL() const { return m_currentURL; }
    void setCurrentURL(std::optional<QUrl> url);
    QString pageTitle() const { return m_pageTitle; }
    void setPageTitle(const QString &title);
    QString pageContent() const { return m_pageContent; }
    bool isExtractingContent() const { return m_isExtractingContent; }
    void setExtractingContent(bool extracting);
    bool canGoBack() const { return m_canGoBack; }
    void setCanGoBack(bool value);
    bool canGoForward() const { return m_canGoForward; }
    void setCanGoForward(bool value);
    const QList<ChatMessage> &messages() const { return m_messages; }
    void setMessages(QList<ChatMessage> messages);
    int messageCount() const { return int(m_messages.size()); }
    QString inputText() const { return m_inputText; }
    void setInputText(const QString &text);
    bool isGenerating() const { return m_isGenerating; }
    bool isChatVisible() const { return m_isChatVisible; }
    void setChatVisible(bool visible);
    const QList<PageLink> &extractedLinks() const { return m_extractedLinks; }
    const QSet<QString> &selectedLinkIDs() const { return m_selectedLinkIDs; }
    bool isFetchingLinks() const { return m_isFetchingLinks; }
    ContextManager *contextManager() const { return m_contextManager; }
    const std::optional<AssignmentAnalysis> &assignmentAnalysis() const { return m_assignmentAnalysis; }
    const std::optional<CanvasAssignment> &assignment() const { return m_assignment; }
    // The word the chat names the session's subject by ("assignment", "video", ...).
    QString subject() const;
    CourseIndexState courseIndexState() const { return m_courseIndexState; }
    bool isCourseIndexed() const { return m_courseIndexState == CourseIndexState::indexed; }
    // The opener calls it once the course is set: reads (off the main thread) whether the
    // course has an index, so the chat pane knows before the first question.
    Q_INVOKABLE void readCourseIndexState();
    // How many navigations the browser has started; results of an older page are dropped.
    quint64 navigationCount() const { return m_navigationCount; }

    // Starts an assignment session: greeting, context list and (unless the student turned it
    // off) the one automatic overview.
    void beginSession(const CanvasAssignment &assignment, const QString &courseName, const QString &courseContextText);
    Q_INVOKABLE void refreshContextSources();
    // A new navigation starts: the old page's file text and fetch keys go.
    Q_INVOKABLE void resetPageState();
    // The browser's text of the page it shows.
    void updatePageContent(const QString &title, const QString &text, const std::optional<QUrl> &address);
    Q_INVOKABLE void updatePageContent(const QString &title, const QString &text, const QUrl &address);
    Q_INVOKABLE void dismissAssignmentAnalysis();

    // Merges the full description of the assignment page at `pageURL` (once per page visit).
    void fetchAssignmentDescription(const QUrl &pageURL);

    // The text of the file a file page or a preview dialog shows, in place of the page text.
    Q_INVOKABLE void fetchCanvasFile(const QString &address, const QString &title);
    // The text of the file at `url` (with at most one retry at its download address).
    QCoro::Task<std::optional<QString>> downloadFile(QUrl url, int retryDepth);
    // The PDFs the page text lists as embedded, appended under "[PDF Content]"; each is
    // downloaded once per page, however often the page is read.
    Q_INVOKABLE void fetchEmbeddedPDFs(const QString &pageText);

    void setExtractedLinks(QList<PageLink> links);
    Q_INVOKABLE void toggleLinkSelection(const QString &linkId);
    // Loads the selected links that have no text yet, one after another: files by download,
    // pages in the hidden page loader. Refused while a pass runs.
    Q_INVOKABLE void fetchSelectedLinks();
    // The loaded selected links, each under "--- Content from: text (href) ---".
    QString linkedPagesContext() const;

    // Sends `inputText` as a question (ignored when blank or while an answer is coming).
    Q_INVOKABLE void sendMessage();
    QCoro::Task<QString> generateResponse(QString question);
    QString buildSystemPrompt() const;
    bool isQuizPage() const;
    // The request settings and routing hints of a question (after any retrieval for it).
    AIRequestConfig requestConfig(const QString &question) const;
    // The last ten chat entries that are questions or answers, as the conversation to send.
    QList<AIChatMessage> conversation() const;
    // The first chat message of an assignment session.
    static QString greetingMessage(const CanvasAssignment &assignment, const QString &courseName);
    static ModelTier tierForIntent(QueryIntent intent);

Q_SIGNALS:
    void currentURLChanged();
    void pageTitleChanged();
    void pageContentChanged();
    void isExtractingContentChanged();
    void canGoBackChanged();
    void canGoForwardChanged();
    void messagesChanged();
    void inputTextChanged();
    void isGeneratingChanged();
    void isChatVisibleChanged();
    void extractedLinksChanged();
    void selectedLinkIDsChanged();
    void isFetchingLinksChanged();
    void linkedPagesContextChanged();
    void assignmentAnalysisChanged();
    void courseIndexStateChanged();
    // An answer (or failure sentence) replaced the placeholder.
    void answerFinished();
    // The automatic overview finished (with or without a result).
    void assignmentAnalysisFinished();
    // A description fetch ended, merged or not.
    void assignmentDescriptionFinished();
    // A file download, an embedded-PDF pass or a link pass ended, with or without text.
    void canvasFileFinished();
    void embeddedPDFsFinished();
    void linkPassFinished();

private:
    QUrl currentURLValue() const { return m_currentURL.value_or(QUrl()); }
    QVariantList messagesForQml() const;
    QVariantList extractedLinksForQml() const;
    QStringList selectedLinkIDList() const;
    QVariant assignmentAnalysisForQml() const;
    void setPageContent(const QString &content);
    void setGenerating(bool generating);
    void setAssignmentAnalysis(std::optional<AssignmentAnalysis> analysis);
    void mergeKnownDescription(const QString &key);

    QCoro::Task<void> answer(QString question, QUuid placeholderId);
    QCoro::Task<void> runAutomaticOverview(CanvasAssignment assignment);
    QCoro::Task<void> loadCourseIndexState(qint64 courseId);
    void setCourseIndexState(CourseIndexState state);
    QCoro::Task<void> loadAssignmentDescription(std::shared_ptr<CanvasAPIService> api, qint64 courseId,
                                                qint64 assignmentId, QString key, quint64 navigation);
    static QCoro::Task<void> refreshQuota();
    FileDownloads::Context downloadContext() const;
    QCoro::Task<void> loadCanvasFile(QUrl url, QString address, QString title, quint64 navigation);
    QCoro::Task<void> loadEmbeddedPDFs(QList<QUrl> urls, QString pageKey, quint64 navigation);
    QCoro::Task<void> loadSelectedLinks(QList<PageLink> links);
    void setFetchingLinks(bool fetching);
    PageLink *linkWithId(const QString &id);

    std::optional<QUrl> m_currentURL;
    QString m_pageTitle;
    QString m_pageContent;
    bool m_isExtractingContent = false;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    QList<ChatMessage> m_messages;
    QString m_inputText;
    bool m_isGenerating = false;
    bool m_isChatVisible = true;
    QList<PageLink> m_extractedLinks;
    QSet<QString> m_selectedLinkIDs;
    bool m_isFetchingLinks = false;
    ContextManager *m_contextManager = nullptr;
    std::optional<AssignmentAnalysis> m_assignmentAnalysis;
    std::optional<CanvasAssignment> m_assignment;
    CourseIndexState m_courseIndexState = CourseIndexState::notIndexed;
    quint64 m_navigationCount = 0;
    // Plain descriptions by assignment key: a later extraction of the same page gets it again.
    QHash<QString, QString> m_descriptions;
    EmbeddedPdfCache m_embeddedPdfs;
    // The hidden page view of the running link pass.
    QPointer<HiddenPageLoader> m_hiddenPages;
};
