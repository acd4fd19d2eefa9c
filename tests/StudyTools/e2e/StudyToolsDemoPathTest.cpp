// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The study-tools path a student takes, on the real screens against the backend stand-in (signed
// in, metered, answering study-tool requests): select a page and a file, Study Guide, Generate,
// the sections, Export PDF with the save dialog answered by the test, Saved, Show in Files, the
// usage badge with the account's tier, and History listing the guide. The course cache is written
// in the sync's shapes, as the demo school's sync leaves it. Set VEMPARISTO_SCREENSHOT_DIR to keep
// the pictures.

#include "App/Hub/DashboardViewModel.h"
#include "Backend/BackendTestEnvironment.h"
#include "Backend/QuotaService.h"
#include "Dashboard/DashboardTestSupport.h"
#include "Platform/Workspace.h"
#include "Retrieval/EmbeddingService.h"
#include "Retrieval/VectorStore.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "StudyTools/StudyToolsFixtures.h"
#include "StudyTools/StudyToolsViewModel.h"
#include "Ui/Theme.h"
#include "WebWait.h"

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

namespace {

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

void press(QQuickWindow &window, QQuickItem *item)
{
    ASSERT_NE(item, nullptr);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    QTest::qWait(50);
}

void keepPicture(QQuickWindow &window, const QString &name)
{
    const QString folder = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QTest::qWait(2500); // rendered messages load after the window shows
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

struct QuickRetrieval
{
    QuickRetrieval()
    {
        EmbeddingService::resetShared(
            EmbeddingService::fileLoader(QStringLiteral(RETRIEVAL_TEST_DATA_DIR "/test-vocabulary.bin")));
        VectorStore::resetShared();
    }
    ~QuickRetrieval()
    {
        EmbeddingService::resetShared();
        VectorStore::resetShared();
    }
};

} // namespace

TEST(StudyToolsDemoPathTest, AGuideIsGeneratedExportedShownInFilesAndListedInHistory)
{
    BackendTestEnvironment backend;
    ASSERT_TRUE(backend.signIn());
    QuickRetrieval retrieval;
    StudyToolHistoryStore::setSharedForTesting(std::make_unique<StudyToolHistoryStore>(
        backend.files().dataDir() + QStringLiteral("/study_tool_history.json")));
    StudyToolHistoryStore::shared().waitForPendingWork();
    QList<QUrl> revealed;
    Workspace::shared().setOpener({[](const QUrl &) { return true; },
                                   [&revealed](const QUrl &url) {
                                       revealed.append(url);
                                       return true;
                                   }});

    CourseCacheFixture cache(4101);
    cache.page(QStringLiteral("week-3-cell-division"), QStringLiteral("Week 3: Cell Division"),
               QStringLiteral("<p>Mitosis makes two identical cells; meiosis makes four gametes.</p>"));
    cache.downloaded(QStringLiteral("Lecture 3.pdf"));
    cache.recordFile(QStringLiteral("Lecture 3.pdf"), 9301);
    cache.text(QStringLiteral("file_9301"),
               QStringLiteral("File: Lecture 3.pdf\n\nProphase, metaphase, anaphase and telophase in order."));

    QTemporaryDir saveFolder;
    {
        DashboardViewModel hub;
        HubStateForTesting::setCourses(hub, {[] {
                                             CanvasCourse c;
                                             c.id = 4101;
                                             c.name = QStringLiteral("Biology 101");
                                             return c;
                                         }()});
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QList<QQmlError> warnings;
        QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });

        QQuickWindow window;
        window.resize(1440, 900);
        window.setColor(Theme::windowBackground());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vemparisto.StudyTools\nStudyToolsView {}\n",
                          QUrl(QStringLiteral("qrc:/studytoolsdemo/Host.qml")));
        auto *tab = qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext()));
        ASSERT_NE(tab, nullptr) << component.errorString().toStdString();
        tab->setProperty("hub", QVariant::fromValue<QObject *>(&hub));
        tab->setParentItem(window.contentItem());
        tab->setParent(&window);
        tab->setSize(window.size());
        component.completeCreate();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        StudyToolsViewModel *vm = hub.studyToolsVM();
        ASSERT_TRUE(waitUntil([&] { return vm->materialCount() == 2; }, 10000));
        vm->toggleSelection(QStringLiteral("page_week-3-cell-division"));
        vm->toggleSelection(QStringLiteral("file_Lecture 3.pdf"));
        QTest::qWait(50);
        press(window, visibleItem(tab, QStringLiteral("tool0")));
        QSignalSpy finished(vm, &StudyToolsViewModel::generationFinished);
        press(window, visibleItem(tab, QStringLiteral("generateButton")));
        EXPECT_TRUE(vm->isGenerating());
        ASSERT_TRUE(finished.wait(60000));
        EXPECT_FALSE(vm->generationFailed()) << vm->generatedContent().toStdString();
        EXPECT_FALSE(vm->generatedContent().isEmpty());
        EXPECT_TRUE(waitUntil([&] { return visibleItem(tab, QStringLiteral("result")) != nullptr; }));
        EXPECT_NE(visibleItem(tab, QStringLiteral("studyGuideView")), nullptr);

        // The usage badge appears after the refresh; its popover names the account's tier.
        ASSERT_TRUE(waitUntil([&] { return visibleItem(tab, QStringLiteral("quotaBadge")) != nullptr; }, 10000));
        EXPECT_GE(QuotaService::shared().dailyStudyUsed(), 1);
        press(window, visibleItem(tab, QStringLiteral("quotaBadge")));
        QQuickItem *tier = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (tier = visibleItem(window.contentItem(), QStringLiteral("quotaTierText"))); }));
        if (tier)
            EXPECT_EQ(tier->property("text").toString(), QStringLiteral("Free"));
        keepPicture(window, QStringLiteral("demo-quota-light-1440x900"));
        QTest::keyClick(&window, Qt::Key_Escape);

        // Export PDF; the test answers the save dialog.
        QObject *dialog = tab->findChild<QObject *>(QStringLiteral("pdfSaveDialog"));
        ASSERT_NE(dialog, nullptr);
        QSignalSpy ready(vm, &StudyToolsViewModel::pdfReadyToSave);
        press(window, visibleItem(tab, QStringLiteral("exportPDF")));
        ASSERT_TRUE(ready.wait(30000));
        EXPECT_EQ(ready.first().first().toString(), QStringLiteral("Study Guide.pdf"));
        const QUrl target = QUrl::fromLocalFile(saveFolder.filePath(QStringLiteral("Study Guide.pdf")));
        vm->savePDF(target);
        QMetaObject::invokeMethod(dialog, "reject");
        EXPECT_TRUE(QFile::exists(target.toLocalFile()));
        ASSERT_TRUE(waitUntil([&] { return visibleItem(tab, QStringLiteral("pdfSaved")) != nullptr; }));
        keepPicture(window, QStringLiteral("demo-saved-light-1440x900"));
        press(window, visibleItem(tab, QStringLiteral("showInFiles")));
        EXPECT_EQ(revealed, QList<QUrl>{target});

        // History lists the guide under its course, with its own export.
        QQuickWindow historyWindow;
        historyWindow.resize(1440, 900);
        historyWindow.setColor(Theme::windowBackground());
        QQmlComponent historyComponent(&engine);
        historyComponent.setData("import QtQuick\nimport Vemparisto.StudyTools\nHistoryView {}\n",
                                 QUrl(QStringLiteral("qrc:/studytoolsdemo/History.qml")));
        auto *history = qobject_cast<QQuickItem *>(historyComponent.create(engine.rootContext()));
        ASSERT_NE(history, nullptr) << historyComponent.errorString().toStdString();
        history->setParentItem(historyWindow.contentItem());
        history->setParent(&historyWindow);
        history->setSize(historyWindow.size());
        historyWindow.show();
        QTest::qWait(100);
        ASSERT_EQ(StudyToolHistoryStore::shared().count(), 1);
        EXPECT_EQ(StudyToolHistoryStore::shared().entries().first().courseName, QStringLiteral("Biology 101"));
        EXPECT_NE(visibleItem(history, QStringLiteral("historyList")), nullptr);
        EXPECT_NE(visibleItem(history, QStringLiteral("detailExportButton")), nullptr);
        keepPicture(historyWindow, QStringLiteral("demo-history-light-1440x900"));

        for (const QQmlError &warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    }
    Workspace::shared().setOpener(Workspace::desktopOpener());
    StudyToolHistoryStore::setSharedForTesting(nullptr);
}
