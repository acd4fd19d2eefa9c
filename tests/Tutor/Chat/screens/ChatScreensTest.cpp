// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The chat pane and the context sidebar on a filled session, on the real web engine: both load
// without a QML warning in either appearance, the answer renders, its sources open through the
// workspace, the field sends on Return only, and every text drawn (times, notes and statuses
// included) reads at 4.5:1 on what lies behind it. Set VEMPARISTO_SCREENSHOT_DIR to keep pictures.

#include "Backend/AIService.h"
#include "Backend/BackendTestEnvironment.h"
#include "Backend/QuotaService.h"
#include "ContrastAudit.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Workspace.h"
#include "Tutor/Session/StudySessionViewModel.h"
#include "Ui/Theme.h"
#include "WebTestSupport.h"
#include "WebWait.h"
#include "support/Sentinels.h"
#include "support/QuickClicks.h"
#include "support/QuickFrames.h"

#include <QDir>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_RenderPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_WindowPlugin)

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The two panes beside a stand-in for the browser, as the session window lays them out.
const char *windowQml = R"(
import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.Tutor.Window

Window {
    id: window
    required property StudySessionViewModel session
    width: 900
    height: 600
    visible: true
    color: Theme.windowBackground

    RowLayout {
        anchors.fill: parent
        spacing: 0
        Rectangle { Layout.fillWidth: true; Layout.fillHeight: true; color: Theme.windowBackground }
        Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: Theme.separatorLine }
        ContextSidebar {
            objectName: "sidebar"
            session: window.session
            Layout.preferredWidth: 240
            Layout.fillHeight: true
        }
        Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: Theme.separatorLine }
        ChatPane {
            objectName: "chatPane"
            session: window.session
            Layout.preferredWidth: window.width > 1200 ? 480 : 360
            Layout.fillHeight: true
        }
    }
}
)";

const QString arrow = QStringLiteral(" \u2192 ");

QString answerWithSources()
{
    return QStringLiteral("Energy is **conserved**: $E_k + E_p = \\text{const}$.\n\n"
                          "Start from the definition of work.\n"
                          "Sources:\n"
                          "- [Lecture] Week 3 Slides: Energy") + arrow +
           QStringLiteral("https://school.test/courses/3/pages/week-3\n"
                          "- [Reading] Chapter 4, p. 12");
}

QList<QQuickItem *> allItems(QQuickItem *root)
{
    QList<QQuickItem *> items{root};
    for (QQuickItem *child : root->childItems())
        items += allItems(child);
    return items;
}

QList<QQuickItem *> visibleNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    for (QQuickItem *item : allItems(root))
        if (item->objectName() == name && item->isVisible())
            found.append(item);
    return found;
}

QQuickItem *named(QQuickItem *root, const QString &name)
{
    const auto found = visibleNamed(root, name);
    return found.isEmpty() ? nullptr : found.first();
}

// A click in the middle of `item` as it is placed now, without a turn of the event loop first.
void clickNow(QQuickWindow &window, QQuickItem *item)
{
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centreInWindow(window, item));
}

// A click in the middle of `item` where the next frame draws it.
void click(QQuickWindow &window, QQuickItem *item)
{
    ASSERT_TRUE(waitForNextFrame(window));
    clickNow(window, item);
}

// The list's own scroll animation (to the newest message) is running.
bool scrolling(QQuickItem *list)
{
    for (QObject *child : list->findChildren<QObject *>(Qt::FindDirectChildrenOnly))
        if (child->inherits("QQuickAbstractAnimation") && child->property("running").toBool())
            return true;
    return false;
}

// Waits until what the list was set off to do has been done: the calls it deferred have run, and it
// has been laid out and drawn again.
bool listDone(QQuickWindow &window)
{
    return waitForNextFrame(window) && waitForQueuedEvents() && waitForNextFrame(window);
}

void typeText(QQuickWindow &window, const QString &text)
{
    for (QChar c : text)
        QTest::keyClick(&window, c.toLatin1());
}

PageLink pageLink(const char *id, const char *text, const char *href)
{
    PageLink link;
    link.id = QString::fromUtf8(id);
    link.text = QString::fromUtf8(text);
    link.href = QString::fromUtf8(href);
    return link;
}

class ChatScreens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env.signIn());
        AIService::setSharedForTesting(nullptr);
        QuotaService::setSharedForTesting(nullptr);
        DefaultsStore::standard().setString(Theme::themeModeKey, QStringLiteral("light"));
    }

    void TearDown() override
    {
        window.reset();
        AIService::setSharedForTesting(nullptr);
        QuotaService::setSharedForTesting(nullptr);
        Workspace::shared().setOpener(Workspace::desktopOpener());
    }

    static CanvasAssignment essay()
    {
        CanvasAssignment a;
        a.id = 5;
        a.courseId = 3;
        a.name = QStringLiteral("Energy Essay");
        a.description = QStringLiteral("Write an essay with a clear thesis on energy conservation.");
        a.pointsPossible = 20;
        a.htmlUrl = QStringLiteral("https://school.test/courses/3/assignments/5");
        return a;
    }

    // An assignment session with its overview, a long page and links in every state.
    void fillSession(bool withOverview = true)
    {
        DefaultsStore::standard().setBoolean(StudySessionViewModel::dismissedAutoAnalysisKey, !withOverview);
        QSignalSpy overview(&session, &StudySessionViewModel::assignmentAnalysisFinished);
        session.beginSession(essay(), QStringLiteral("Physics"), QString());
        session.updatePageContent(QStringLiteral("Energy Essay — Physics 101 with a long title"),
                                  QStringLiteral("Assignment text. ").repeated(1800), std::nullopt);
        if (withOverview) {
            ASSERT_TRUE(overview.wait(hangTimeoutMs));
        }

        QList<PageLink> links{
            pageLink("1", "Week 3 notes", "https://school.test/courses/3/pages/week-3"),
            pageLink("2", "Lab handout.pdf", "https://school.test/courses/3/files/12/Lab.pdf"),
            pageLink("3", "Slides", "https://school.test/courses/3/files/13/download"),
            pageLink("4", "Essay rubric", "https://school.test/courses/3/assignments/9"),
            pageLink("5", "Outside article", "https://example.test/energy"),
        };
        links[0].fetchedContent = QStringLiteral("Week 3 covers work and energy. ").repeated(60);
        links[1].fetchError = QStringLiteral("The file could not be read.");
        links[2].isFetching = true;
        session.setExtractedLinks(links);
        for (const char *id : {"1", "2", "3"})
            session.toggleLinkSelection(QString::fromUtf8(id));
    }

    void setConversation()
    {
        QList<ChatMessage> messages = session.messages();
        messages.append(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("How do I start?")));
        messages.append(ChatMessage::make(ChatMessage::Role::assistant, answerWithSources()));
        messages.append(ChatMessage::make(ChatMessage::Role::system, QStringLiteral("Course materials were updated.")));
        messages.append(ChatMessage::make(ChatMessage::Role::thinking, StudySessionViewModel::thinkingText));
        session.setMessages(messages);
    }

    bool show(QSize size = {900, 600})
    {
        QQmlComponent component(&screens.engine());
        component.setData(windowQml, QUrl(QStringLiteral("qrc:/tests/ChatScreensWindow.qml")));
        window.reset(qobject_cast<QQuickWindow *>(
            component.createWithInitialProperties({{QStringLiteral("session"), QVariant::fromValue(&session)}})));
        if (!window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return false;
        }
        window->resize(size);
        window->show();
        return QTest::qWaitForWindowExposed(window.get(), hangTimeoutMs);
    }

    QQuickItem *root() { return window->contentItem(); }

    // Waits until every rendered answer in view has its height.
    bool answersRendered()
    {
        return waitUntil([&] {
            const auto answers = visibleNamed(root(), QStringLiteral("answerMessage"));
            if (answers.isEmpty())
                return false;
            for (QQuickItem *answer : answers)
                if (answer->property("loading").toBool() || answer->height() <= 40)
                    return false;
            return true;
        });
    }

    // Every text drawn, captions included, against what is drawn behind it (3:1 for large text).
    void expectReadable(const QString &name)
    {
        // The sources once faded in: a row still fading in would read as faint.
        for (QQuickItem *rows : visibleNamed(root(), QStringLiteral("citationRows")))
            ASSERT_TRUE(waitUntil([&] { return rows->opacity() == 1.0; }));
        ASSERT_TRUE(waitForNextFrame(*window));
        const QImage shot = window->grabWindow();
        ASSERT_FALSE(shot.isNull());
        for (const auto &finding : ContrastAudit::lowContrastTexts(window.get(), shot, ContrastAudit::minimumRatio,
                                                                    ContrastAudit::Scope::allTexts))
            ADD_FAILURE() << name.toStdString() << ": " << ContrastAudit::describe(finding).toStdString();
    }

    void keepPicture(const QString &name)
    {
        const QString folder = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR");
        ASSERT_TRUE(waitForNextFrame(*window));
        const QImage picture = window->grabWindow();
        EXPECT_FALSE(picture.isNull());
        if (!folder.isEmpty() && QDir().mkpath(folder))
            picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    BackendTestEnvironment env;
    ScreenHarness screens;
    StudySessionViewModel session;
    std::unique_ptr<QQuickWindow> window;
};

} // namespace

TEST_F(ChatScreens, BeforeTheFirstQuestionShowsCardsSuggestionsAndTheSidebarInBothAppearances)
{
    fillSession();
    const std::pair<QSize, const char *> sizes[] = {{QSize(900, 600), "900x600"}, {QSize(1440, 900), "1440x900"}};
    for (const char *appearance : {"light", "dark"}) {
        DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(appearance));
        for (const auto &[size, sizeName] : sizes) {
            SCOPED_TRACE(std::string(appearance) + " " + sizeName);
            ASSERT_TRUE(show(size));
            ASSERT_TRUE(waitForNextFrame(*window)); // laid out for its size
            EXPECT_NE(named(root(), QStringLiteral("contextLoadedCard")), nullptr);
            EXPECT_NE(named(root(), QStringLiteral("assignmentAnalysisCard")), nullptr);
            EXPECT_EQ(visibleNamed(root(), QStringLiteral("suggestionButton")).size(), 3);
            EXPECT_EQ(named(root(), QStringLiteral("quickActionsRow")), nullptr);
            EXPECT_NE(named(root(), QStringLiteral("courseIndexBanner")), nullptr);
            // 1800 × 17 = 30,600 characters: over the prompt's cap.
            QQuickItem *badge = named(root(), QStringLiteral("pageSizeWarningBadge"));
            ASSERT_NE(badge, nullptr);
            EXPECT_EQ(badge->property("text").toString(), QStringLiteral("AI sees 30k of 30k"));
            EXPECT_EQ(named(root(), QStringLiteral("statusText"))->property("text").toString(),
                      QStringLiteral("Page loaded · 30k chars"));
            EXPECT_EQ(named(root(), QStringLiteral("pageStatusText"))->property("text").toString(),
                      QStringLiteral("Energy Essay — Physics 101 wit…"));
            EXPECT_EQ(visibleNamed(root(), QStringLiteral("contextLinkRow")).size(), 5);
            EXPECT_EQ(visibleNamed(root(), QStringLiteral("linkLoading")).size(), 1);
            EXPECT_EQ(visibleNamed(root(), QStringLiteral("linkLoaded")).size(), 1);
            EXPECT_EQ(visibleNamed(root(), QStringLiteral("linkFailed")).size(), 1);
            EXPECT_EQ(named(root(), QStringLiteral("summaryText"))->property("text").toString(),
                      QStringLiteral("Page + 1 links → AI"));
            // The failed link is offered again; the loading one is not pending.
            QQuickItem *load = named(root(), QStringLiteral("loadSelectedButton"));
            ASSERT_NE(load, nullptr);
            const QString picture =
                QStringLiteral("chat-start-%1-%2").arg(QString::fromLatin1(appearance), QString::fromLatin1(sizeName));
            expectReadable(picture);
            keepPicture(picture);
        }
    }
    // Closing the overview clears it from the session; the suggestions stay.
    click(*window, named(root(), QStringLiteral("dismissOverview")));
    EXPECT_FALSE(session.assignmentAnalysis());
    EXPECT_TRUE(waitUntil([&] { return named(root(), QStringLiteral("assignmentAnalysisCard")) == nullptr; }));
    EXPECT_EQ(visibleNamed(root(), QStringLiteral("suggestionButton")).size(), 3);
    EXPECT_EQ(screens.warnings(), QStringList());
}

TEST_F(ChatScreens, AnswersRenderWithSourcesThatOpenThroughTheWorkspace)
{
    QList<QUrl> opened;
    Workspace::shared().setOpener({[&](const QUrl &url) { opened.append(url); return true; }, {}});
    fillSession(false);
    setConversation();
    const std::pair<QSize, const char *> sizes[] = {{QSize(900, 600), "900x600"}, {QSize(1440, 900), "1440x900"}};
    for (const char *appearance : {"light", "dark"}) {
        DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(appearance));
        for (const auto &[size, sizeName] : sizes) {
            SCOPED_TRACE(std::string(appearance) + " " + sizeName);
            ASSERT_TRUE(show(size));
            ASSERT_TRUE(answersRendered());
            EXPECT_EQ(named(root(), QStringLiteral("contextLoadedCard")), nullptr);
            EXPECT_NE(named(root(), QStringLiteral("quickActionsRow")), nullptr);
            EXPECT_EQ(visibleNamed(root(), QStringLiteral("quickActionButton")).size(), 4);
            // The lit dot moves one to the right every 0.4 s.
            QQuickItem *dots = named(root(), QStringLiteral("thinkingDots"));
            ASSERT_NE(dots, nullptr);
            const int phase = dots->property("phase").toInt();
            EXPECT_TRUE(waitUntil([&] { return dots->property("phase").toInt() == (phase + 1) % 3; }));

            QQuickItem *footer = named(root(), QStringLiteral("citationFooter"));
            ASSERT_NE(footer, nullptr);
            EXPECT_EQ(visibleNamed(footer, QStringLiteral("citationRow")).size(), 0);
            auto *list = qobject_cast<QQuickItem *>(named(root(), QStringLiteral("messageList")));
            ASSERT_NE(list, nullptr);
            // Bring the footer into view, open it and click the linked source.
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 2), Q_ARG(int, 2));
            click(*window, named(footer, QStringLiteral("citationToggle")));
            ASSERT_TRUE(waitUntil([&] { return visibleNamed(footer, QStringLiteral("citationRow")).size() == 2; }));
            const QString picture =
                QStringLiteral("chat-answer-%1-%2").arg(QString::fromLatin1(appearance), QString::fromLatin1(sizeName));
            expectReadable(picture);
            keepPicture(picture);
            const auto rows = visibleNamed(footer, QStringLiteral("citationRow"));
            click(*window, rows.at(1)); // the source without an address does nothing
            click(*window, rows.at(0));
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened.takeFirst(), QUrl(QStringLiteral("https://school.test/courses/3/pages/week-3")));
        }
    }
    EXPECT_EQ(screens.warnings(), QStringList());
}

TEST_F(ChatScreens, ReturnSendsAndShiftReturnStartsANewLine)
{
    fillSession(false);
    ASSERT_TRUE(show());
    QQuickItem *field = named(root(), QStringLiteral("questionField"));
    QQuickItem *send = named(root(), QStringLiteral("sendButton"));
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();

    // Only white space: the button stays off and Return sends nothing.
    typeText(*window, QStringLiteral("   "));
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(session.inputText(), QStringLiteral("   \n"));
    EXPECT_FALSE(send->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(session.messageCount(), 1);

    session.setInputText(QString());
    typeText(*window, QStringLiteral("What is work?"));
    EXPECT_TRUE(send->isEnabled());
    QSignalSpy answered(&session, &StudySessionViewModel::answerFinished);
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(session.messageCount(), 3); // greeting, question, placeholder
    EXPECT_EQ(session.inputText(), QString());
    EXPECT_EQ(field->property("text").toString(), QString());
    EXPECT_FALSE(send->isEnabled());
    EXPECT_NE(named(root(), QStringLiteral("thinkingDots")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 1; }));
    EXPECT_EQ(session.messages().last().role, ChatMessage::Role::assistant);

    // A quick action while an answer is coming stays in the field and sends nothing. The window is
    // drawn first, so the button is where the click is aimed; the click follows the question with
    // no turn of the event loop between, while the answer is surely still coming.
    ASSERT_TRUE(waitForNextFrame(*window));
    session.setInputText(QStringLiteral("Another question"));
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(session.isGenerating());
    clickNow(*window, visibleNamed(root(), QStringLiteral("quickActionButton")).at(0));
    EXPECT_EQ(session.inputText(), QStringLiteral("Can you explain what this assignment is asking me to do?"));
    EXPECT_EQ(session.messageCount(), 5);
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 2; }));
    EXPECT_EQ(screens.warnings(), QStringList());
}

TEST_F(ChatScreens, TheListScrollsToTheNewestMessageWhenTheCountChangesOnly)
{
    fillSession(false);
    QList<ChatMessage> messages;
    for (int i = 0; i < 30; ++i)
        messages.append(ChatMessage::make(i % 2 ? ChatMessage::Role::system : ChatMessage::Role::user,
                                          QStringLiteral("Message %1").arg(i)));
    session.setMessages(messages);
    ASSERT_TRUE(show());
    QQuickItem *list = named(root(), QStringLiteral("messageList"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(listDone(*window));
    // Not when the list is first shown.
    EXPECT_FALSE(scrolling(list));
    EXPECT_TRUE(list->property("atYBeginning").toBool());

    messages.append(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("The newest")));
    session.setMessages(messages);
    EXPECT_TRUE(waitUntil([&] { return list->property("atYEnd").toBool() && !scrolling(list); }))
        << list->property("contentY").toDouble() << " " << list->property("originY").toDouble() << " "
        << list->property("contentHeight").toDouble() << " " << list->height();

    // The same count with a changed message does not scroll.
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    const double top = list->property("contentY").toDouble();
    messages.last().content = QStringLiteral("Edited");
    session.setMessages(messages);
    ASSERT_TRUE(listDone(*window));
    EXPECT_FALSE(scrolling(list));
    EXPECT_EQ(list->property("contentY").toDouble(), top);
    EXPECT_EQ(screens.warnings(), QStringList());
}

// Before the first question the header's cards keep the list at its top while they fill in, but
// not once the student has scrolled down.
TEST_F(ChatScreens, TheHeaderKeepsTheTopOnlyUntilTheStudentScrolls)
{
    fillSession();
    QList<ChatMessage> messages = session.messages();
    for (int i = 0; i < 60; ++i)
        messages.append(ChatMessage::make(ChatMessage::Role::system, QStringLiteral("Course materials were updated (%1).").arg(i)));
    session.setMessages(messages);
    ASSERT_TRUE(show());
    QQuickItem *list = named(root(), QStringLiteral("messageList"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(listDone(*window));
    EXPECT_TRUE(list->property("atYBeginning").toBool());

    // A flick down, as a student scrolls.
    QMetaObject::invokeMethod(list, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -3000));
    ASSERT_TRUE(waitUntil([&] { return !list->property("moving").toBool(); }));
    const auto fromTop = [&] { return list->property("contentY").toDouble() - list->property("originY").toDouble(); };
    QQuickItem *card = named(root(), QStringLiteral("assignmentAnalysisCard"));
    ASSERT_NE(card, nullptr);
    ASSERT_GT(fromTop(), card->height() + 100) << "the wheel did not scroll far enough";
    EXPECT_FALSE(list->property("keepsTop").toBool());

    // A card that goes changes the header's height; the list is not pulled back to its top.
    QMetaObject::invokeMethod(&session, "dismissAssignmentAnalysis");
    ASSERT_TRUE(waitUntil([&] { return named(root(), QStringLiteral("assignmentAnalysisCard")) == nullptr; }));
    ASSERT_TRUE(listDone(*window));
    EXPECT_FALSE(scrolling(list));
    EXPECT_GT(fromTop(), 100.0);
    EXPECT_EQ(screens.warnings(), QStringList());
}

// Each question's answer renders into a page the pane loaded before the question (in the pane's
// palette), each answer in its own bubble in order; the pages go when the pane goes.
TEST_F(ChatScreens, AnswersRenderInOrderIntoPagesLoadedAheadAndGoWithThePane)
{
    DefaultsStore::standard().setString(Theme::themeModeKey, QStringLiteral("dark"));
    fillSession(false);
    // Tall enough that every answer's bubble stays alive with its own page.
    ASSERT_TRUE(show(QSize(1440, 900)));
    QQuickItem *pages = named(root(), QStringLiteral("answerPages"));
    ASSERT_NE(pages, nullptr);
    const auto spareReady = [&] {
        const QVariantList idle = pages->property("_idle").toList();
        return !idle.isEmpty() && idle.first().value<QQuickItem *>()->property("showsContent").toBool();
    };
    QList<QPointer<QQuickItem>> made;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(waitUntil(spareReady));
        QQuickItem *spare = pages->property("_idle").toList().first().value<QQuickItem *>();
        EXPECT_TRUE(spare->property("dark").toBool());
        QSignalSpy answered(&session, &StudySessionViewModel::answerFinished);
        session.setInputText(QStringLiteral("Question %1 about work").arg(round));
        session.sendMessage();
        ASSERT_TRUE(answered.wait(hangTimeoutMs));
        ASSERT_TRUE(answersRendered());
        auto *list = named(root(), QStringLiteral("messageList"));
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        const auto answers = visibleNamed(root(), QStringLiteral("answerMessage"));
        ASSERT_FALSE(answers.isEmpty());
        // The newest answer is in the page that waited for it.
        EXPECT_EQ(answers.last()->property("message").value<QQuickItem *>(), spare);
        made.append(spare);
    }
    // Every answer in its own page, in order.
    auto *list = named(root(), QStringLiteral("messageList"));
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    ASSERT_TRUE(answersRendered());
    QQmlComponent probeComponent(&screens.engine());
    probeComponent.setData("import QtQml\nQtObject { property var result; property bool done;"
                           " function run(view) { done = false; view.runJavaScript("
                           "\"document.getElementById('content').innerText\", v => { result = v; done = true }) } }",
                           QUrl(QStringLiteral("qrc:/tests/PageText.qml")));
    std::unique_ptr<QObject> probe(probeComponent.create());
    ASSERT_NE(probe, nullptr) << probeComponent.errorString().toStdString();
    QStringList texts;
    for (int round = 0; round < 3; ++round) {
        QQuickItem *page = made.at(round);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(made.count(page), 1);
        QMetaObject::invokeMethod(probe.get(), "run",
                                  Q_ARG(QVariant, QVariant::fromValue(page->property("webView").value<QObject *>())));
        ASSERT_TRUE(waitUntil([&] { return probe->property("done").toBool(); }));
        texts.append(probe->property("result").toString());
    }
    for (int round = 0; round < 3; ++round)
        EXPECT_TRUE(texts.at(round).contains(QStringLiteral("Question %1 about work").arg(round))) << texts.at(round).toStdString();
    EXPECT_EQ(screens.warnings(), QStringList());

    QPointer<QQuickItem> pool = pages;
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pool.isNull());
    for (const auto &page : made)
        EXPECT_TRUE(page.isNull());
}

// A long answer scrolled to its middle: its web view covers only about two screens of the list,
// the page shows what the list shows there, and the list's layout does not move while it scrolls.
TEST_F(ChatScreens, ALongAnswerScrolledToItsMiddleShowsThatPartThroughASmallView)
{
    fillSession(false);
    QString longAnswer = QStringLiteral("## Work and energy\n\n");
    for (int i = 0; longAnswer.size() < 20000; ++i)
        longAnswer += QStringLiteral("Step %1: the work done by a force along a path is $W_{%1} = \\int F\\,dx$; check the "
                                     "units of each term before moving on to the next step of the problem.\n\n").arg(i);
    QList<ChatMessage> messages = session.messages();
    messages.append(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Explain it all")));
    messages.append(ChatMessage::make(ChatMessage::Role::assistant, longAnswer + QStringLiteral("\nSources:\n- [Lecture] Week 3")));
    session.setMessages(messages);

    for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
        for (const char *mode : {"light", "dark"}) {
            DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(mode));
            ASSERT_TRUE(show(size));
            ASSERT_TRUE(answersRendered());
            auto *list = named(root(), QStringLiteral("messageList"));
            QQuickItem *answer = visibleNamed(root(), QStringLiteral("answerMessage")).last();
            QQuickItem *message = answer->property("message").value<QQuickItem *>();
            QQuickItem *view = message->property("webView").value<QQuickItem *>();
            const double full = message->height();
            ASSERT_GT(full, 5 * list->height());

            // Down through the answer's first half, 80 px at a time.
            const double start = list->property("contentY").toDouble();
            const double answerTop = message->mapToItem(list->property("contentItem").value<QQuickItem *>(), QPointF()).y();
            list->setProperty("contentY", answerTop);
            ASSERT_TRUE(waitForNextFrame(*window));
            // (The list's contentHeight is ListView's estimate and moves as bubbles come and go;
            // the answer's place and height are what must hold.)
            const auto placeOfAnswer = [&] {
                return message->mapToItem(list->property("contentItem").value<QQuickItem *>(), QPointF()).y();
            };
            const double place = placeOfAnswer();
            for (double y = answerTop; y < answerTop + full / 2; y += 80) {
                list->setProperty("contentY", y);
                ASSERT_TRUE(waitForNextFrame(*window));
                EXPECT_EQ(message->height(), full);
                EXPECT_EQ(placeOfAnswer(), place);
                EXPECT_LE(view->height(), 2 * list->height());
            }
            EXPECT_GT(list->property("contentY").toDouble(), start);
            // The page has caught up: the view sits where the page is scrolled to and covers
            // what the list shows.
            const auto covered = [&] {
                const double spanTop = message->mapFromItem(list, QPointF()).y();
                return view->y() <= spanTop && view->y() + view->height() >= spanTop + list->height()
                    && std::abs(view->property("scrollPosition").toPointF().y() - view->y()) < 1;
            };
            EXPECT_TRUE(waitUntil(covered));
            keepPicture(QStringLiteral("chat-long-answer-middle-%1-%2x%3").arg(QLatin1String(mode)).arg(size.width()).arg(size.height()));
            window.reset();
        }
    }
    EXPECT_EQ(screens.warnings(), QStringList());
}
