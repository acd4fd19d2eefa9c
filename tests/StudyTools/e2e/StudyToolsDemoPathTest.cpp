// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The study-tools path a student takes, on the real screens against both stand-ins: the demo
// school's Biology course synced into the cache as "Sync Data" does it, then a page and a file
// selected, Study Guide, Generate, the sections, Export PDF with the save dialog answered by the
// test, Saved, Show in Files, the usage badge with the account's tier; a 4×6 double-sided Index
// Card with its front, fold and back; History listing both under the course, Copy, Delete and
// Clear All. Set VEMPARISTO_SCREENSHOT_DIR to keep the pictures.

#include "App/Hub/DashboardViewModel.h"
#include "App/e2e/WindowWalk.h"
#include "Backend/BackendTestEnvironment.h"
#include "Backend/QuotaService.h"
#include "Canvas/CanvasAPIService.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Config/AppConfigStore.h"
#include "CourseContent/CourseContentViewModel.h"
#include "Dashboard/DashboardTestSupport.h"
#include "KeyboardFocus.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Pasteboard.h"
#include "Platform/Workspace.h"
#include "SettledPictures.h"
#include "StudyTools/HistoryController.h"
#include "StudyTools/IndexCardText.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "StudyTools/StudyToolsFixtures.h"
#include "StudyTools/StudyToolsViewModel.h"
#include "Ui/Theme.h"
#include "WebTestSupport.h"
#include "WebWait.h"
#include "demo-school/ContentOverlay.h"
#include "demo-school/DemoSchoolServer.h"
#include "support/QuickClicks.h"
#include "support/QuickFrames.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Depth-first search, parent before children, for the first item whose objectName matches and that
// is visible. Qt Quick's isVisible reports effective visibility, so a match under a hidden
// ancestor is never returned. A null root yields null, so callers can pass another lookup's result
// straight in.
QQuickItem *visibleItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = visibleItem(child, name))
            return found;
    }
    return nullptr;
}

// Waits for a rendered frame before clicking, so the click lands where the item is now drawn
// rather than where an earlier layout left it. An assertion here ends only this helper.
void press(QQuickWindow &window, QQuickItem *item)
{
    ASSERT_TRUE(waitForNextFrame(window));
    clickItem(window, item);
}

// Pictures are kept only when VEMPARISTO_SCREENSHOT_DIR is set. Without it the function returns
// before settling, so ordinary runs pay no wait. The folder is created on demand and each picture
// is saved as `name` plus ".png".
void keepPicture(QQuickWindow &window, const QString &name)
{
    const QString folder = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    settleForPicture(window);
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

// Popups (menus, dialogs) live above the window's content item, in its root item.
QQuickItem *rootItem(QQuickWindow &window)
{
    // Falls back to the content item when it has no parent item, so popup searches still have a
    // root to start from.
    return window.contentItem()->parentItem() ? window.contentItem()->parentItem() : window.contentItem();
}

// The history list's entry rows (not its course headers), top to bottom.
QList<QQuickItem *> entryRows(QQuickItem *list)
{
    // Breadth-first walk. An item with a non-empty entryId that is not a header and is visible
    // counts as a row, and its children are not searched. Every other item, including headers, has
    // its children queued.
    QList<QQuickItem *> rows;
    QList<QQuickItem *> pending{list};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (!item->property("entryId").toString().isEmpty() && !item->property("isHeader").toBool() && item->isVisible())
            rows.append(item);
        else
            pending += item->childItems();
    }
    // Each row's own y is compared, and y is relative to the row's parent. So this gives
    // top-to-bottom order only while all rows share one parent.
    std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    return rows;
}

// The demo school with the student's Canvas token stored, as a finished sign-in leaves it.
struct DemoSchool
{
    // The only token the demo server is told to accept. The same string is stored as the Canvas
    // access token below, so the API service's requests are accepted.
    static constexpr const char *token = "demo-student-token";

    // The options are built in a lambda because the server is a member constructed in the
    // initializer list. A fixed "today" keeps anything the server derives from the date the same
    // on every run.
    DemoSchool()
        : server([] {
            demoschool::Options options;
            options.today = "2026-03-02";
            options.acceptedToken = token;
            return options;
        }())
    {
        // Construction does not fail on its own; the test checks `started` before doing anything
        // else. A start() result of zero or less counts as not started.
        started = server.start() > 0;
        const QString baseURL = QString::fromStdString(server.baseUrl());
        // Points the app's configured Canvas base URL at the local demo server, so code reading
        // AppConfigStore talks to it.
        DefaultsStore::standard().setString(AppConfigStore::baseURLKey, baseURL);
        // These three keychain entries are what a finished web sign-in leaves: the auth mode, the
        // token and its expiry.
        KeychainHelper::save(QStringLiteral("web_session"), QStringLiteral("canvas_auth_mode"));
        KeychainHelper::save(QString::fromLatin1(token), QStringLiteral("canvas_access_token"));
        // The expiry is now plus 3,153,600,000 seconds, which is 36,500 days of 86,400 seconds
        // each, about a century. The stored token therefore never counts as expired during the
        // run.
        KeychainHelper::save(DefaultsStore::formatDecimal(QDateTime::currentSecsSinceEpoch() + 3'153'600'000.0),
                             QStringLiteral("canvas_token_expiry"));
        auth = std::make_shared<CanvasAuthManager>();
        // The API service holds the same auth manager, so both see the token stored above.
        api = std::make_shared<CanvasAPIService>(auth, baseURL); // watches the manager, never owns it
        // Linked documents that point at the overlay's outside-site origin are resolved against
        // the demo server for the length of the test.
        LinkedFileResolver::setOutsideSiteForTesting(QUrl(QString::fromStdString(server.overlay().outsideSiteOrigin())));
    }
    // Undoes the constructor in reverse. The resolver override is cleared and the API service
    // dropped before the server stops, so nothing is still bound to a stopped server.
    ~DemoSchool()
    {
        LinkedFileResolver::setOutsideSiteForTesting(QUrl());
        api.reset();
        server.stop();
    }

    // Declared first, so the server is constructed before `auth` and `api` and destroyed after
    // them.
    demoschool::DemoSchoolServer server;
    std::shared_ptr<CanvasAuthManager> auth;
    std::shared_ptr<CanvasAPIService> api;
    bool started = false;
};

// The course id and name that are synced, put into the hub, and expected on every history entry.
constexpr qint64 biologyCourse = 101;
const QString biologyName = QStringLiteral("Biology 101: Cells and Systems");

// The first material of `type` with text.
QString firstWithText(const QList<StudyMaterialItem> &materials, StudyMaterialItem::MaterialType type)
{
    // `content` is optional. A material without content, or with only whitespace, is skipped. An
    // empty id comes back when none qualifies, and the test asserts against that.
    for (const StudyMaterialItem &item : materials) {
        if (item.type == type && item.content && !item.content->trimmed().isEmpty())
            return item.id;
    }
    return {};
}

} // namespace

TEST(StudyToolsDemoPathTest, AGuideAndACardFromTheSyncedCourseAreExportedAndKeptInHistory)
{
    // Signing in to the test backend is required before any generation or quota refresh can reach
    // it.
    BackendTestEnvironment backend;
    ASSERT_TRUE(backend.signIn());
    QuickCourseSync quickSync;
    DemoSchool school;
    ASSERT_TRUE(school.started);
    // The shared history store is swapped for one in the backend's data folder. The two entries
    // counted later are then only this test's. waitForPendingWork lets its load finish before
    // anything reads it.
    StudyToolHistoryStore::setSharedForTesting(std::make_unique<StudyToolHistoryStore>(
        backend.files().dataDir() + QStringLiteral("/study_tool_history.json")));
    StudyToolHistoryStore::shared().waitForPendingWork();
    QList<QUrl> revealed;
    // The first function stands in for opening a URL and reports success without opening anything.
    // The second stands in for revealing a file and records the URL, so "Show in Files" can be
    // checked without a file manager.
    Workspace::shared().setOpener({[](const QUrl &) { return true; },
                                   [&revealed](const QUrl &url) {
                                       revealed.append(url);
                                       return true;
                                   }});

    // The course as the sync stores it: records, page and file renderings, linked documents,
    // then deep ingestion for the review passages.
    {
        // The sync view model lives in its own scope, so it is gone before the screens are built.
        // The wait gives ingestion up to 180,000 ms, three minutes, to finish for this course.
        CourseContentViewModel sync(biologyCourse, biologyName, school.api);
        QCoro::waitFor(sync.syncAll());
        EXPECT_FALSE(sync.errorMessage().has_value()) << sync.errorMessage().value_or(QString()).toStdString();
        ASSERT_TRUE(waitUntil([&] { return !courseWorkRuns({biologyCourse}); }, 180000)) << "ingestion never ended";
    }

    QTemporaryDir saveFolder;
    {
        DashboardViewModel hub;
        // The hub is given just this one course, so the tab loads Biology without a course list
        // from the server.
        HubStateForTesting::setCourses(hub, {[] {
                                             CanvasCourse c;
                                             c.id = biologyCourse;
                                             c.name = biologyName;
                                             return c;
                                         }()});
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QList<QQmlError> warnings;
        // QML warnings are collected during the whole run and each is turned into a failure at the
        // end.
        QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });

        QQuickWindow window;
        window.resize(1440, 900);
        window.setColor(Theme::windowBackground());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vemparisto.StudyTools\nStudyToolsView {}\n",
                          QUrl(QStringLiteral("qrc:/studytoolsdemo/Host.qml")));
        // beginCreate and completeCreate are split so `hub` is set before the component completes.
        // Bindings that read it then see the hub from the start.
        auto *tab = qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext()));
        ASSERT_NE(tab, nullptr) << component.errorString().toStdString();
        tab->setProperty("hub", QVariant::fromValue<QObject *>(&hub));
        tab->setParentItem(window.contentItem());
        // Parented to the window, so the view is deleted with it. The window is declared after the
        // engine, so that happens before the engine goes away.
        tab->setParent(&window);
        tab->setSize(window.size());
        component.completeCreate();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // A page and a downloaded file of the synced course.
        StudyToolsViewModel *vm = hub.studyToolsVM();
        // Materials are read only after loading and link resolution have both ended, so the ids
        // picked next come from the full synced list.
        ASSERT_TRUE(waitUntil([&] { return !vm->isLoading() && !vm->isResolvingLinks() && vm->materialCount() > 0; }));
        const QString page = firstWithText(vm->allMaterials(), StudyMaterialItem::MaterialType::page);
        const QString file = firstWithText(vm->allMaterials(), StudyMaterialItem::MaterialType::file);
        ASSERT_FALSE(page.isEmpty()) << "no synced page with text";
        ASSERT_FALSE(file.isEmpty()) << "no synced file with text";
        // A page id and a file id are toggled once each. They are distinct, so the count is 2.
        vm->toggleSelection(page);
        vm->toggleSelection(file);
        ASSERT_EQ(vm->selectedCount(), 2);

        // tool0 is the Study Guide tool, as the history rows confirm later.
        press(window, visibleItem(tab, QStringLiteral("tool0")));
        // The spy is created before Generate is pressed, so a finish that happens during the click
        // is still recorded.
        QSignalSpy finished(vm, &StudyToolsViewModel::generationFinished);
        press(window, visibleItem(tab, QStringLiteral("generateButton")));
        // A quick reply may land while the click is handled: generating, or already finished.
        EXPECT_TRUE(vm->isGenerating() || !finished.isEmpty());
        // A signal already caught is accepted without waiting; otherwise this waits up to
        // hangTimeoutMs for one.
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(hangTimeoutMs));
        EXPECT_FALSE(vm->generationFailed()) << vm->generatedContent().toStdString();
        EXPECT_FALSE(vm->generatedContent().isEmpty());
        EXPECT_TRUE(waitUntil([&] { return visibleItem(tab, QStringLiteral("result")) != nullptr; }));
        EXPECT_NE(visibleItem(tab, QStringLiteral("studyGuideView")), nullptr);
        // Kept to compare with the clipboard after Copy in History.
        const QString guide = vm->generatedContent();

        // The usage badge appears after the refresh; its popover names the account's tier.
        ASSERT_TRUE(waitUntil([&] { return visibleItem(tab, QStringLiteral("quotaBadge")) != nullptr; }));
        // At least one daily study use is counted after the guide.
        EXPECT_GE(QuotaService::shared().dailyStudyUsed(), 1);
        press(window, visibleItem(tab, QStringLiteral("quotaBadge")));
        QQuickItem *tier = nullptr;
        // The popover's text is searched from the content item. The assignment inside the lambda
        // keeps the item found for the check that follows.
        EXPECT_TRUE(waitUntil([&] { return (tier = visibleItem(window.contentItem(), QStringLiteral("quotaTierText"))); }));
        if (tier) {
            // The account the test backend signs in is expected to be on the Free tier.
            EXPECT_EQ(tier->property("text").toString(), QStringLiteral("Free"));
        }
        keepPicture(window, QStringLiteral("demo-quota-light-1440x900"));
        pressKey(&window, Qt::Key_Escape);
        // The popover covers the export row until it has closed.
        EXPECT_TRUE(waitUntil([&] { return visibleItem(window.contentItem(), QStringLiteral("quotaTierText")) == nullptr; }));

        // Export PDF; the test answers the save dialog.
        QObject *dialog = tab->findChild<QObject *>(QStringLiteral("pdfSaveDialog"));
        ASSERT_NE(dialog, nullptr);
        // The spy catches the suggested file name the view model offers the dialog. The test then
        // writes the PDF itself with savePDF and rejects the dialog, so the dialog saves nothing
        // of its own.
        QSignalSpy ready(vm, &StudyToolsViewModel::pdfReadyToSave);
        press(window, visibleItem(tab, QStringLiteral("exportPDF")));
        ASSERT_TRUE(ready.wait(hangTimeoutMs));
        EXPECT_TRUE(ready.first().first().toString().startsWith(QStringLiteral("Study Guide - "))) << ready.first().first().toString().toStdString();
        const QUrl target = QUrl::fromLocalFile(saveFolder.filePath(QStringLiteral("Study Guide.pdf")));
        vm->savePDF(target);
        QMetaObject::invokeMethod(dialog, "reject");
        EXPECT_TRUE(QFile::exists(target.toLocalFile()));
        // The panel's header shows the saved state once savePDF has written the file.
        ASSERT_TRUE(waitUntil([&] { return visibleItem(tab, QStringLiteral("pdfSaved")) != nullptr; }));
        keepPicture(window, QStringLiteral("demo-saved-light-1440x900"));
        press(window, visibleItem(tab, QStringLiteral("showInFiles")));
        EXPECT_TRUE(waitUntil([&] { return !revealed.isEmpty(); }));
        // Exactly one reveal, of exactly the file just written.
        EXPECT_EQ(revealed, QList<QUrl>{target});

        // Index Card, 4×6, double-sided: a front, the fold, a back.
        press(window, visibleItem(tab, QStringLiteral("tool2")));
        ASSERT_TRUE(waitUntil([&] { return visibleItem(tab, QStringLiteral("cardSizePicker")) != nullptr; }));
        press(window, visibleItem(tab, QStringLiteral("preset_4×6")));
        press(window, visibleItem(tab, QStringLiteral("doubleSided")));
        EXPECT_TRUE(waitUntil([&] { return visibleItem(tab, QStringLiteral("doubleSided"))->property("checked").toBool(); }));
        // Cleared so the guide's earlier finish cannot satisfy the card's wait.
        finished.clear();
        press(window, visibleItem(tab, QStringLiteral("generateButton")));
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(hangTimeoutMs)); // a quick reply may land while the click is handled
        EXPECT_FALSE(vm->generationFailed()) << vm->generatedContent().toStdString();
        // The guide's "Saved" is not the card's.
        EXPECT_TRUE(waitUntil([&] { return visibleItem(tab, QStringLiteral("pdfSaved")) == nullptr; }));
        QQuickItem *front = nullptr;
        QQuickItem *back = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            front = visibleItem(tab, QStringLiteral("frontFace"));
            back = visibleItem(tab, QStringLiteral("backFace"));
            return front && back;
        }));
        EXPECT_FALSE(front->property("text").toString().trimmed().isEmpty());
        EXPECT_FALSE(back->property("text").toString().trimmed().isEmpty());
        EXPECT_NE(back->property("text").toString(), IndexCardText::noBackText) << "the back section was not found";
        EXPECT_FALSE(front->property("text").toString().contains(QStringLiteral("BACK")));
        // Both y values are relative to their parents, so the comparison holds only while the
        // faces share one parent.
        EXPECT_GT(back->y(), front->y() + front->height()); // the fold lies between them
        EXPECT_NE(visibleWithText(tab, "QQuickText", QStringLiteral("fold here")), nullptr);
        QQuickItem *frame = visibleItem(tab, QStringLiteral("indexCardFrame"));
        ASSERT_NE(frame, nullptr);
        // Exact equality is sound here because 4.0 and 6.0 are exact in a double.
        EXPECT_EQ(frame->property("widthInches").toDouble(), 4.0);
        EXPECT_EQ(frame->property("heightInches").toDouble(), 6.0);
        keepPicture(window, QStringLiteral("demo-card-light-1440x900"));
        const QString card = vm->generatedContent();

        // History: both under the course, the newest first.
        QQuickWindow historyWindow;
        historyWindow.resize(1440, 900);
        historyWindow.setColor(Theme::windowBackground());
        QQmlComponent historyComponent(&engine);
        historyComponent.setData("import QtQuick\nimport Vemparisto.StudyTools\nHistoryView {}\n",
                                 QUrl(QStringLiteral("qrc:/studytoolsdemo/History.qml")));
        // Created in one step because HistoryView is given no hub.
        auto *history = qobject_cast<QQuickItem *>(historyComponent.create(engine.rootContext()));
        ASSERT_NE(history, nullptr) << historyComponent.errorString().toStdString();
        history->setParentItem(historyWindow.contentItem());
        history->setParent(&historyWindow);
        history->setSize(historyWindow.size());
        historyWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&historyWindow));
        auto *controller = history->findChild<HistoryController *>();
        ASSERT_NE(controller, nullptr);
        // One entry for the guide and one for the card.
        ASSERT_EQ(StudyToolHistoryStore::shared().count(), 2);
        for (const StudyToolHistoryEntry &entry : StudyToolHistoryStore::shared().entries())
            EXPECT_EQ(entry.courseName, biologyName);
        QQuickItem *list = visibleItem(history, QStringLiteral("historyList"));
        ASSERT_NE(list, nullptr);
        EXPECT_NE(visibleWithText(list, "QQuickText", biologyName), nullptr) << "no course header";
        QList<QQuickItem *> rows;
        // The list fills asynchronously, so this waits until exactly two entry rows are laid out.
        ASSERT_TRUE(waitUntil([&] { return (rows = entryRows(list)).size() == 2; }));
        // The newest entry comes first: the card, then the guide.
        EXPECT_EQ(rows[0]->property("tool").toString(), QStringLiteral("Index Card"));
        EXPECT_EQ(rows[1]->property("tool").toString(), QStringLiteral("Study Guide"));
        EXPECT_NE(visibleItem(history, QStringLiteral("detailExportButton")), nullptr);
        keepPicture(historyWindow, QStringLiteral("demo-history-light-1440x900"));

        // Copy the guide: the clipboard holds its text alone.
        press(historyWindow, rows[1]);
        ASSERT_TRUE(waitUntil([&] { return controller->selectedTool() == QStringLiteral("Study Guide"); }));
        // The clipboard is filled with other text first, so a match afterwards proves Copy wrote
        // it.
        Pasteboard::copyText(QStringLiteral("something else"));
        press(historyWindow, visibleItem(history, QStringLiteral("copyEntry")));
        EXPECT_TRUE(waitUntil([&] { return Pasteboard::text() == guide; })) << Pasteboard::text().toStdString();

        // Delete the card from its row's menu.
        ASSERT_TRUE(waitForNextFrame(historyWindow));
        // The row's centre is taken in scene coordinates. Checking it lies within the window keeps
        // the right-click from landing outside it.
        const QPointF cardRow = rows[0]->mapToScene(QPointF(rows[0]->width() / 2, rows[0]->height() / 2));
        ASSERT_TRUE(QRectF(QPointF(0, 0), QSizeF(historyWindow.size())).contains(cardRow)) << "the row lies outside the window";
        QTest::mouseClick(&historyWindow, Qt::RightButton, {}, cardRow.toPoint());
        QQuickItem *deleteItem = nullptr;
        // The context menu is a popup, so it is searched from the root item rather than the
        // content item.
        ASSERT_TRUE(waitUntil([&] { return (deleteItem = visibleWithText(rootItem(historyWindow), "MenuItem", QStringLiteral("Delete"))); }));
        press(historyWindow, deleteItem);
        ASSERT_TRUE(waitUntil([&] { return StudyToolHistoryStore::shared().count() == 1; }));
        // The entry left is the guide, not the card.
        EXPECT_EQ(StudyToolHistoryStore::shared().entries().first().content, guide);
        EXPECT_NE(StudyToolHistoryStore::shared().entries().first().content, card);

        // Clear All asks first.
        press(historyWindow, visibleItem(history, QStringLiteral("clearAll")));
        QQuickItem *confirm = nullptr;
        // The confirmation is a popup too, searched from the root item.
        ASSERT_TRUE(waitUntil([&] { return (confirm = visibleItem(rootItem(historyWindow), QStringLiteral("confirmClear"))); }));
        QObject *clearDialog = history->findChild<QObject *>(QStringLiteral("clearDialog"));
        ASSERT_NE(clearDialog, nullptr);
        EXPECT_EQ(clearDialog->property("title").toString(), QStringLiteral("Clear all history?"));
        keepPicture(historyWindow, QStringLiteral("demo-clear-light-1440x900"));
        press(historyWindow, confirm);
        ASSERT_TRUE(waitUntil([&] { return StudyToolHistoryStore::shared().count() == 0; }));
        EXPECT_TRUE(waitUntil([&] { return visibleItem(history, QStringLiteral("historyEmpty")) != nullptr; }));
        // Pending writes finish before the store is replaced at the end of the test.
        StudyToolHistoryStore::shared().waitForPendingWork();

        for (const QQmlError &warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    }
    // Restores the desktop opener and drops the test's history store, so later tests start clean.
    Workspace::shared().setOpener(Workspace::desktopOpener());
    StudyToolHistoryStore::setSharedForTesting(nullptr);
}
