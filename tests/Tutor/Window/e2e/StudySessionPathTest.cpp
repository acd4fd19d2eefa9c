// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A student opens a demo assignment in the study-session window of the real application, with
// both stand-ins: the study browser (its own profile, so the school asks for a sign-in once more)
// signs in, shows the assignment and reads it; Exit ends the focus session.

#include "App/Hub/DashboardViewModel.h"
#include "App/Shell/MainWindowController.h"
#include "App/e2e/ScreenCapture.h"
#include "App/e2e/WalkSignIn.h"
#include "Backend/AccountSignInModel.h"
#include "Backend/AppAuthViewModel.h"
#include "Backend/AuthService.h"
#include "Backend/EmailVerificationModel.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/LoginViewModel.h"
#include "CanvasAuth/SchoolPickerModel.h"
#include "Dashboard/FocusSessionManager.h"
#include "Tutor/Window/CanvasBrowserController.h"
#include "WebTestEnvironment.h"
#include "WebTestSupport.h"
#include "WebWait.h"
#include "backend/BackendServer.h"
#include "demo-school/DemoSchoolServer.h"
#include "support/QuickFrames.h"

#include "Platform/Workspace.h"
#include "support/HangTimeout.h"

#include <QQmlComponent>
#include <QRegularExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(VemparistoPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_BackendPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_CalendarPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_AnnotatorPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_DashboardPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_StudyToolsPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_RenderPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_WindowPlugin)

namespace {

// A picture of the window as it stands, once it has drawn what it holds now (the session view's
// contrast is audited by its own test; the dashboard beneath the session layer stays on screen for
// the audit here).
void saveShot(QQuickWindow *window, const char *name)
{
    ASSERT_TRUE(waitForNextFrame(*window));
    const QImage shot = window->grabWindow();
    EXPECT_TRUE(shot.save(ScreenCapture::folder() + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
}

// Words of `text` a question can share with it: the first few of four letters or more.
QString wordsOf(const QString &text, int count)
{
    QStringList words;
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{4,}"));
    for (auto it = word.globalMatch(text); it.hasNext() && words.size() < count;) {
        const QString next = it.next().captured().toLower();
        if (!words.contains(next))
            words.append(next);
    }
    return words.join(QLatin1Char(' '));
}

QQuickItem *visibleItemIn(QQuickItem *item, const QString &name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    // A web view's inner items are QtWebEngine's, built without type information (UBSan's check
    // of a call on them fails), and are never the named item.
    if (item->inherits("QQuickWebEngineView"))
        return nullptr;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = visibleItemIn(child, name))
            return found;
    return nullptr;
}

// Runs a script in the study browser's world (where its page reads run) and waits for its answer:
// the view answers in order, so whatever it was asked before has been answered too.
class BrowserProbe
{
public:
    explicit BrowserProbe(ScreenHarness &harness)
    {
        QQmlComponent component(&harness.engine());
        component.setData("import QtQml\nimport QtWebEngine\nQtObject { property bool done: false;"
                          " function run(view) { done = false;"
                          " view.runJavaScript('true', WebEngineScript.ApplicationWorld, function () { done = true }) } }",
                          QUrl(QStringLiteral("qrc:/tests/BrowserProbe.qml")));
        m_probe.reset(component.create());
        if (!m_probe)
            ADD_FAILURE() << component.errorString().toStdString();
    }

    bool roundTrip(QObject *view)
    {
        if (!m_probe)
            return false;
        QMetaObject::invokeMethod(m_probe.get(), "run", Q_ARG(QVariant, QVariant::fromValue(view)));
        return waitUntil([&] { return m_probe->property("done").toBool(); });
    }

private:
    std::unique_ptr<QObject> m_probe;
};

QList<QQuickItem *> itemsNamed(QQuickItem *item, const QString &name)
{
    QList<QQuickItem *> out;
    if (!item)
        return out;
    if (item->objectName() == name)
        out.append(item);
    for (QQuickItem *child : item->childItems())
        out.append(itemsNamed(child, name));
    return out;
}

} // namespace

TEST(StudySessionPathTest, OpensADemoAssignmentSignsInReadsThePageAndExits)
{
    WebTestEnvironment environment;
    WalkStandIns standIns(environment.dataDir(), true);
    ASSERT_TRUE(standIns.started);
    backend::BackendServer &backendServer = standIns.backend;
    demoschool::DemoSchoolServer &school = standIns.school;

    ScreenHarness harness;
    std::unique_ptr<QObject> root = showMainWindow(harness);
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    ASSERT_TRUE(window);

    // An account on the backend and the school's sign-in in the app.
    createAccountAndSignInToSchool(window, standIns, QStringLiteral("Study Student"),
                                   QStringLiteral("study.student@example.edu"));
    ASSERT_FALSE(HasFatalFailure());
    MainWindowController *controller = findIn<MainWindowController>(window);
    DashboardViewModel *hub = controller->hub();
    const QString providerHost = QUrl(QString::fromStdString(school.identityProviderUrl())).host();
    ASSERT_TRUE(waitUntil([&] { return controller->showOnboarding(); }));
    controller->setShowOnboarding(false); // the first-run tour is another walk's

    // Open a demo assignment with a description, as its Start button does.
    std::optional<CanvasAssignment> assignment;
    for (const CanvasAssignment &candidate : hub->allAssignments())
        if (candidate.htmlUrl && candidate.description && candidate.description->size() > 100) {
            assignment = candidate;
            break;
        }
    ASSERT_TRUE(assignment.has_value());
    hub->openStudySession(*assignment, hub->courseName(*assignment));
    ASSERT_TRUE(FocusSessionManager::shared().isActive());
    StudySessionViewModel *session = hub->activeStudySessionVM();
    ASSERT_TRUE(session);

    // The study browser has a profile of its own: the school asks for a sign-in first.
    CanvasBrowserController *browser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *item = findItem(window, "canvasWebBrowser");
        browser = item ? item->property("controller").value<CanvasBrowserController *>() : nullptr;
        return browser != nullptr;
    })) << harness.warnings().join(QLatin1Char('\n')).toStdString();
    QObject *studyView = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (studyView = findItem(window, "canvasWebBrowser")->property("webView").value<QObject *>()) != nullptr;
    }));
    ASSERT_TRUE(waitUntil([&] {
        return studyView->property("url").toUrl().host() == providerHost && !studyView->property("loading").toBool()
               && !browser->isNavigating();
    })) << "the study browser never showed the school's sign-in: "
               << studyView->property("url").toUrl().toString().toStdString() << " session at "
               << session->currentURL().value_or(QUrl()).toString().toStdString() << " navigating " << browser->isNavigating()
               << " html " << assignment->htmlUrl->toStdString() << " same session " << (browser->session() == session) << "\n"
               << harness.warnings().join(QLatin1Char('\n')).toStdString();
    saveShot(window, "16-study-session-sign-in");
    // The page is on the study profile, which the hidden page loader and the downloads share.
    EXPECT_EQ(studyView->property("profile").value<QObject *>(), static_cast<QObject *>(browser->profile()));
    // Every page the browser finishes from here on (a finished load asks for the page's text, then
    // its links; a read after that is the page's second read).
    QStringList pagesRead;
    int readsSinceLoad = 0;
    const auto reading = QObject::connect(browser, &CanvasBrowserController::scriptRequested, [&](const QString &, int purpose) {
        if (purpose == CanvasBrowserController::Links) {
            pagesRead.append(studyView->property("url").toUrl().path());
            readsSinceLoad = 0;
        } else if (purpose == CanvasBrowserController::PageText) {
            ++readsSinceLoad;
        }
    });
    ASSERT_TRUE(QMetaObject::invokeMethod(studyView, "runJavaScript", Q_ARG(QString, QString::fromUtf8(fillIdentityProviderForm))));

    // Signed in, the school sends the browser back to the assignment that asked, not to its
    // dashboard: nothing opens it again.
    const QUrl assignmentPage(*assignment->htmlUrl);
    ASSERT_TRUE(waitUntil([&] {
        const QUrl now = studyView->property("url").toUrl();
        return !browser->isNavigating() && now.host() == assignmentPage.host() && now.path() != u"/login"
               && !now.path().startsWith(u"/login/");
    }));
    EXPECT_EQ(studyView->property("url").toUrl().path(), assignmentPage.path());
    ASSERT_TRUE(waitUntil([&] {
        return studyView->property("url").toUrl().path() == assignmentPage.path() && !browser->isNavigating()
               && !session->isExtractingContent();
    })) << studyView->property("url").toUrl().toString().toStdString();
    EXPECT_FALSE(pagesRead.contains(u"/"_qs)) << pagesRead.join(u' ').toStdString();
    // The page is read: its text and title reach the session (the chat pane's status row shows
    // "Page loaded · N chars" from them).
    ASSERT_TRUE(waitUntil([&] { return session->pageContent().contains(assignment->name); }))
        << session->pageContent().toStdString();
    EXPECT_FALSE(session->pageTitle().isEmpty());
    QQuickItem *title = findItem(window, "pageTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), session->pageTitle());
    // The picture shows the page as its second read left it.
    ASSERT_TRUE(waitUntil([&] { return readsSinceLoad > 0; }));
    QObject::disconnect(reading);
    ASSERT_TRUE(BrowserProbe(harness).roundTrip(studyView));
    saveShot(window, "17-study-session-assignment");

    // The chat pane says the page is read; the overview card and suggestions wait for a question.
    QQuickItem *statusText = findItem(window, "statusText");
    ASSERT_TRUE(statusText);
    ASSERT_TRUE(waitUntil([&] { return statusText->property("text").toString().startsWith(u"Page loaded · "); }))
        << statusText->property("text").toString().toStdString();
    EXPECT_TRUE(waitUntil([&] { return findItem(window, "assignmentAnalysisCard") != nullptr; }));
    EXPECT_EQ(itemsNamed(window->contentItem(), QStringLiteral("suggestionButton")).size(), 3);

    // The sidebar opens with the page's links; two of them are loaded as context.
    ASSERT_TRUE(waitUntil([&] { return visibleItemIn(window->contentItem(), QStringLiteral("linkList")) != nullptr; }));
    QStringList chosen;
    QString fileLink;
    for (const QVariant &entry : session->property("extractedLinks").toList()) {
        const QVariantMap link = entry.toMap();
        const QString href = link.value(QStringLiteral("href")).toString();
        if (href.contains(u"/files/") && fileLink.isEmpty())
            fileLink = href;
        else if (href.contains(u"/pages/") && chosen.size() < 2)
            chosen.append(link.value(QStringLiteral("id")).toString());
    }
    ASSERT_EQ(chosen.size(), 2) << "the demo assignment should link two course pages";
    for (const QString &id : chosen)
        session->toggleLinkSelection(id);
    QQuickItem *loadSelected = findItem(window, "loadSelectedButton");
    ASSERT_TRUE(loadSelected);
    // A hidden page has 20 s to load, which two busy cores can take; that limit is not what this
    // test checks.
    session->hiddenPageTimeout = std::chrono::milliseconds(hangTimeoutMs);
    QMetaObject::invokeMethod(loadSelected, "clicked");
    ASSERT_TRUE(waitUntil([&] { return !session->isFetchingLinks() && session->linkedPagesContext().count(u"--- Content from: ") == 2; }))
        << session->linkedPagesContext().toStdString();
    // A linked page reads as the student sees it: its heading apart from its text.
    EXPECT_FALSE(session->linkedPagesContext().contains(u"HomeWelcome")) << session->linkedPagesContext().toStdString();
    saveShot(window, "18-study-session-links-loaded");

    // A question shares words with the page and a linked page: dots, then an answer with sources.
    QStringList opened;
    Workspace::shared().setOpener({[&](const QUrl &url) { opened.append(url.toString()); return true; },
                                   [](const QUrl &) { return true; }});
    const QString linkedText = session->linkedPagesContext().section(u"---\n"_qs, 1, 1);
    const QString question = QStringLiteral("Explain %1 and %2").arg(wordsOf(linkedText, 6), wordsOf(assignment->name, 3));
    backendServer.clearRequests();
    session->setInputText(question);
    session->sendMessage();
    EXPECT_TRUE(waitUntil([&] { return findItem(window, "thinkingDots") != nullptr || !session->isGenerating(); }));
    ASSERT_TRUE(waitUntil([&] { return !session->isGenerating(); }));
    const QVariantList messages = session->property("messages").toList();
    ASSERT_FALSE(messages.isEmpty());
    const QString answer = messages.last().toMap().value(QStringLiteral("content")).toString();
    EXPECT_TRUE(answer.contains(u"\nSources:\n")) << answer.toStdString();

    // What the stand-in received holds the page text and both linked pages.
    std::string prompt;
    for (const auto &request : backendServer.requests())
        if (request.path == "/v1/ai/chat")
            prompt = request.body;
    ASSERT_FALSE(prompt.empty());
    EXPECT_NE(prompt.find(assignment->name.toStdString()), std::string::npos);
    EXPECT_NE(prompt.find("Linked page content"), std::string::npos);
    std::size_t linkedPages = 0;
    for (std::size_t at = prompt.find("--- Content from: "); at != std::string::npos; at = prompt.find("--- Content from: ", at + 1))
        ++linkedPages;
    EXPECT_EQ(linkedPages, 2u);

    // The sources open, and a linked page's row goes to the default browser.
    QQuickItem *toggle = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (toggle = visibleItemIn(window->contentItem(), QStringLiteral("citationToggle"))) != nullptr; }));
    QMetaObject::invokeMethod(toggle, "clicked");
    QQuickItem *linkRow = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QQuickItem *row : itemsNamed(window->contentItem(), QStringLiteral("citationRow")))
            if (row->isVisible() && row->isEnabled())
                linkRow = row;
        return linkRow != nullptr;
    })) << answer.toStdString();
    QMetaObject::invokeMethod(linkRow, "clicked");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().startsWith(u"http")) << opened.first().toStdString();
    Workspace::shared().setOpener(Workspace::desktopOpener());
    // The picture shows the answer rendered in its bubble.
    EXPECT_TRUE(waitUntil([&] {
        const QList<QQuickItem *> answers = itemsNamed(window->contentItem(), QStringLiteral("answerMessage"));
        for (QQuickItem *answer : answers)
            if (answer->isVisible() && answer->property("loading").toBool())
                return false;
        return !answers.isEmpty();
    }));
    saveShot(window, "19-study-session-answer");

    // A file of the page: the browser opens it and the tutor reads the downloaded file.
    if (!fileLink.isEmpty()) {
        session->setCurrentURL(QUrl(fileLink));
        EXPECT_TRUE(waitUntil([&] { return statusText->property("text").toString().startsWith(u"File loaded · "); }))
            << statusText->property("text").toString().toStdString();
    } else {
        ADD_FAILURE() << "the demo assignment links no file";
    }

    // Exit ends the focus session and closes the window.
    QQuickItem *exitButton = findItem(window, "exitButton");
    ASSERT_TRUE(exitButton);
    QMetaObject::invokeMethod(exitButton, "clicked");
    ASSERT_TRUE(waitUntil([&] { return !hub->isStudySessionActive(); }));
    EXPECT_FALSE(FocusSessionManager::shared().isActive());
    ASSERT_TRUE(waitUntil([&] { return hub->activeStudySessionVM() == nullptr; }));

    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
    root.reset();
}
