// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A new student's first launch through the real window: an account is created on the backend
// stand-in and confirmed with the mailed code, the demo school is picked and signed in to in the
// embedded browser, and the main window opens with the school's courses loaded. Every screen on
// the way is saved in both appearances at two sizes and checked for readable control text; at
// the end the school goes away, so the next sync fails visibly and its retry recovers, and "Sync
// Data" copies every available course into the course cache and hands it to deep ingestion.
#include "App/Hub/DashboardViewModel.h"
#include "App/Shell/MainWindowController.h"
#include "Backend/AccountSignInModel.h"
#include "Backend/AppAuthViewModel.h"
#include "Backend/AuthService.h"
#include "Backend/EmailVerificationModel.h"
#include "Backend/PasswordResetModel.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/LoginViewModel.h"
#include "CanvasAuth/ReAuthSheetModel.h"
#include "CanvasAuth/SchoolPickerModel.h"
#include "CanvasAuth/SignInSheetModel.h"
#include "CourseContent/CourseContentViewModel.h"
#include "CourseContent/CourseRunRegistry.h"
#include "Ingestion/Engine/IngestionRateLimiter.h"
#include "Ingestion/Engine/LinkedFileResolver.h"
#include "KeyboardFocus.h"
#include "Retrieval/EmbeddingService.h"
#include "Retrieval/VectorStore.h"
#include "App/Settings/SettingsModel.h"
#include "ScreenCapture.h"
#include "WindowWalk.h"
#include "WebTestEnvironment.h"
#include "WebTestSupport.h"
#include "WebWait.h"
#include "backend/BackendServer.h"
#include "demo-school/DemoSchoolServer.h"
#include "support/QuickClicks.h"
#include "support/QuickFrames.h"
#include "support/StandInAccountService.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QImage>
#include <QQmlComponent>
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
Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_WindowPlugin)

namespace {

// At the smallest window an item of a screen that is too tall comes into view once the screen is
// scrolled to its end.
void expectReachableByScrolling(QQuickWindow *window, const char *scrollerName, const char *itemName)
{
    window->resize(900, 600);
    ASSERT_TRUE(waitUntil([&] { return window->size() == QSize(900, 600); }));
    ASSERT_TRUE(waitForSceneAtRest(*window)); // laid out at that size
    QQuickItem *scroller = findItem(window, scrollerName);
    QQuickItem *target = findItem(window, itemName);
    ASSERT_TRUE(scroller && target) << scrollerName << " / " << itemName;
    const double end = scroller->property("contentHeight").toDouble() - scroller->height();
    scroller->setProperty("contentY", std::max(0.0, end));
    ASSERT_TRUE(waitForNextFrame(*window));
    const QRectF rect = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    const QRectF view = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
    EXPECT_TRUE(view.contains(rect)) << itemName << " stays out of view at 900x600";
    scroller->setProperty("contentY", 0);
}

} // namespace

TEST(NewStudentPathTest, CreatesAnAccountSignsInToTheSchoolAndLandsOnTheMainWindow)
{
    WebTestEnvironment environment;
    QuickCourseSync quickCourseSync;

    backend::Options options;
    options.outboxDir = (environment.dataDir() + QStringLiteral("/outbox")).toStdString();
    options.passwordIterations = 1000;
    options.logRequests = false;
    backend::BackendServer backendServer(options);
    ASSERT_GT(backendServer.start(), 0);
    qputenv("VEMPARISTO_BACKEND_URL", QByteArray::fromStdString(backendServer.baseUrl()));

    demoschool::DemoSchoolServer school;
    ASSERT_GT(school.start(), 0);
    qputenv("VEMPARISTO_SCHOOL_SEARCH_URL", QByteArray::fromStdString(school.baseUrl()));

    useStandInAccountService();

    ScreenHarness harness;
    QQmlComponent component(&harness.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Main.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->resize(900, 600);
    window->show();
    ScreenCapture capture(window);

    // 1. The account screen of a machine where no account ever signed in opens on Create Account.
    const QString email = QStringLiteral("new.student@example.edu");
    AppAuthViewModel *account = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (account = findIn<AppAuthViewModel>(window)) != nullptr; }));
    AccountSignInModel *form = account->signIn();
    EXPECT_TRUE(form->isRegistering());
    capture.capture(QStringLiteral("01-create-account"));
    expectReachableByScrolling(window, "formScroller", "legalLine");
    form->selectMode(false);
    capture.capture(QStringLiteral("02-sign-in"));
    account->startPasswordReset();
    capture.capture(QStringLiteral("02-reset-password"));
    account->passwordReset()->back();
    form->selectMode(true);
    form->setName(QStringLiteral("New Student"));
    form->setEmail(email);
    form->setPassword(QStringLiteral("correct horse 1"));
    ASSERT_TRUE(form->canSubmit());
    form->submit();
    ASSERT_TRUE(waitUntil([&] { return account->screen() == AppAuthViewModel::Screen::EmailVerification; }))
        << account->errorMessage().toStdString();
    const auto code = backendServer.lastCodeFor(email.toStdString());
    ASSERT_TRUE(code.has_value()) << "no verification code in the outbox";
    capture.capture(QStringLiteral("03-verify-email"));

    // Return in the code field verifies.
    QQuickItem *codeField = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (codeField = findItem(window, "verificationCodeField")) != nullptr; }));
    codeField->forceActiveFocus();
    account->verification()->setVerificationCode(QString::fromStdString(*code));
    pressKey(window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return AuthService::shared().isAuthenticated(); }))
        << account->errorMessage().toStdString();

    // 2. The Canvas sign-in screen: pick the demo school and sign in through its identity provider.
    LoginViewModel *login = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (login = findIn<LoginViewModel>(window)) != nullptr; }));
    capture.capture(QStringLiteral("04-canvas-sign-in"));
    expectReachableByScrolling(window, "loginScroller", "signInButton");
    login->setProperty("sheetSwitchDelayMs", 10);
    login->startSignIn();
    SchoolPickerModel *picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = findIn<SchoolPickerModel>(window)) != nullptr; }));
    picker->setSearchText(QStringLiteral("Vemparisto Demo"));
    ASSERT_TRUE(waitUntil([&] { return !picker->isSearching() && !picker->searchResults().isEmpty(); }));
    capture.capture(QStringLiteral("05-school-picker"));
    picker->pickInstitution(0);

    QObject *view = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (view = findWebView(window)) != nullptr; }));
    const QString providerHost = QUrl(QString::fromStdString(school.identityProviderUrl())).host();
    ASSERT_TRUE(waitUntil([&] {
        return view->property("url").toUrl().host() == providerHost && !view->property("loading").toBool();
    })) << "never reached the identity provider";
    // The sheet's loading curtain lifts a moment after the page shows.
    ASSERT_TRUE(waitUntil([&] {
        auto *sheet = findIn<SignInSheetModel>(window);
        return sheet && !sheet->isLoading();
    })) << "the sign-in sheet's curtain never lifted";
    capture.capture(QStringLiteral("06-school-sign-in"));
    ASSERT_TRUE(QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, QString::fromUtf8(fillIdentityProviderForm))));

    auto *canvasSession = findIn<CanvasAuthManager>(window);
    ASSERT_TRUE(canvasSession);
    ASSERT_TRUE(waitUntil([&] { return canvasSession->isAuthenticated(); })) << "the school sign-in never finished";

    // 3. The main window: its hub loads the school's courses; the first-run tour comes up.
    DashboardViewModel *hub = nullptr;
    MainWindowController *controller = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (controller = findIn<MainWindowController>(window)) != nullptr; }))
        << "the main window never opened";
    hub = controller->hub();
    ASSERT_TRUE(waitUntil([&] { return hub->courseCount() > 0 && !hub->isLoadingInitial(); }));
    EXPECT_GT(hub->assignmentCount(), 0);
    EXPECT_FALSE(hub->errorMessage().has_value()) << hub->errorMessage().value_or(QString()).toStdString();

    ASSERT_TRUE(waitUntil([&] { return controller->showOnboarding(); }));
    capture.capture(QStringLiteral("07-tour"));
    for (int step = 1; step < 6; ++step)
        pressKey(window, Qt::Key_Return); // Return steps on, to the last card (Settings)
    capture.capture(QStringLiteral("07-tour-last-card"));
    pressKey(window, Qt::Key_Escape); // Escape skips the tour
    ASSERT_TRUE(waitUntil([&] { return !controller->showOnboarding(); }));

    // The load fetched courses and due work, not course material: no "Last synced" until a sync.
    QQuickItem *syncStatus = findItem(window, "syncStatus");
    ASSERT_TRUE(syncStatus);
    EXPECT_EQ(syncStatus->property("text").toString(), QString()) << syncStatus->property("text").toString().toStdString();
    capture.capture(QStringLiteral("08-main-window"));

    // The account menu names what each entry ends.
    QObject *accountMenu = root->findChild<QObject *>(QStringLiteral("accountMenu"));
    ASSERT_TRUE(accountMenu);
    QMetaObject::invokeMethod(accountMenu, "open");
    capture.capture(QStringLiteral("08-account-menu"));
    QMetaObject::invokeMethod(accountMenu, "close");

    // Each tab's screen is handed the window's hub.
    for (const auto &[tab, name] : {std::pair{DashboardTab::assignments, "assignmentsTab"},
                                    std::pair{DashboardTab::analytics, "analyticsTab"}}) {
        hub->setSelectedTab(tab);
        QQuickItem *screen = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (screen = findItem(window, name)) != nullptr; })) << name;
        EXPECT_EQ(screen->property("hub").value<QObject *>(), hub) << name;
    }
    capture.capture(QStringLiteral("08-analytics"));

    // The calendar tab shows the demo school's due work on its month grid.
    hub->setSelectedTab(DashboardTab::calendar);
    ASSERT_TRUE(waitUntil([&] { return findItem(window, "dayGrid") != nullptr; }));
    QQuickItem *calendarTab = findItem(window, "calendarTab");
    ASSERT_TRUE(calendarTab);
    EXPECT_EQ(calendarTab->property("hub").value<QObject *>(), hub);
    capture.capture(QStringLiteral("08-calendar"));

    hub->setSelectedTab(DashboardTab::settings);
    capture.capture(QStringLiteral("09-settings"));
    QObject *clearCache = root->findChild<QObject *>(QStringLiteral("clearCacheDialog"));
    ASSERT_TRUE(clearCache);
    QMetaObject::invokeMethod(clearCache, "open");
    capture.capture(QStringLiteral("09-settings-confirmation"));
    QMetaObject::invokeMethod(clearCache, "close");
    hub->setSelectedTab(DashboardTab::assignments);

    // The sheet that asks to reconnect an expired Canvas session fits the window.
    canvasSession->setSessionExpired(true);
    // Its loading curtain lifts a moment after the page shows.
    ASSERT_TRUE(waitUntil([&] {
        auto *sheet = findIn<ReAuthSheetModel>(window);
        return sheet && !sheet->isLoading();
    })) << "the reconnect sheet's curtain never lifted";
    capture.capture(QStringLiteral("11-reconnect"));
    canvasSession->setSessionExpired(false);
    ASSERT_TRUE(waitUntil([&] { return canvasSession->isAuthenticated() && !canvasSession->isLoading(); }));

    // 4. The school goes away: Sync fails with a banner, and its retry recovers once it is back.
    const int schoolPort = school.port();
    school.stop();
    QQuickItem *banner = findItem(window, "syncErrorBanner");
    ASSERT_TRUE(banner);
    EXPECT_FALSE(shown(banner));
    controller->requestFullSync();
    ASSERT_TRUE(waitUntil([&] { return shown(banner); })) << "a failed sync showed nothing";
    EXPECT_FALSE(controller->errorMessage().isEmpty());
    EXPECT_EQ(findItem(banner, "errorMessage")->property("text").toString(), controller->errorMessage());
    capture.capture(QStringLiteral("10-sync-failed"));

    ASSERT_GT(school.start("127.0.0.1", schoolPort), 0) << "the school could not come back on its port";
    const QDateTime before = hub->lastSyncDate().value_or(QDateTime());
    QQuickItem *retry = findItem(banner, "retryButton");
    ASSERT_TRUE(retry);
    QMetaObject::invokeMethod(retry, "clicked");
    // The sync copies every available course into the course cache as well.
    ASSERT_TRUE(waitUntil([&] { return !shown(banner) && !hub->isSyncing(); }, 120000));
    EXPECT_FALSE(hub->errorMessage().has_value()) << hub->errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(hub->lastSyncDate().has_value());
    EXPECT_GE(*hub->lastSyncDate(), before);
    EXPECT_EQ(syncStatus->property("text").toString(), QStringLiteral("Last synced just now"));

    // 5. "Sync Data" (Ctrl+R) copies each available course into the course cache and hands it to
    // deep ingestion. What the retry's sync stored is removed first, so this sync does it all.
    QList<qint64> available;
    for (const CanvasCourse &course : hub->courses())
        if (course.isAvailable())
            available.append(course.id);
    ASSERT_FALSE(available.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !courseWorkRuns(available); }, 120000)) << "the retry's course syncs never ended";
    for (const char *folder : {"/courses", "/ingestion", "/embeddings"})
        QDir(environment.dataDir() + QLatin1String(folder)).removeRecursively();
    VectorStore::resetShared();
    // The settings screen's storage size, as it reads when the tab is opened.
    const auto storageSize = [&] {
        hub->setSelectedTab(DashboardTab::settings);
        QPointer<SettingsModel> settings;
        if (!waitUntil([&] { return (settings = findIn<SettingsModel>(window)) != nullptr; }))
            return QString();
        settings->refreshStorageSize();
        const QString size = settings->storageSize();
        hub->setSelectedTab(DashboardTab::assignments);
        return size;
    };
    const QString sizeBefore = storageSize();
    ASSERT_FALSE(sizeBefore.isEmpty());
    pressKey(window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return hub->isSyncing(); })) << "Ctrl+R started no sync";
    capture.capture(QStringLiteral("12-sync-data-running")); // the toolbar shows the hub syncing
    ASSERT_TRUE(waitUntil([&] { return !hub->isSyncing(); }, 120000));
    EXPECT_FALSE(hub->errorMessage().has_value()) << hub->errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil([&] { return !courseWorkRuns(available); }, 180000)) << "deep ingestion never ended";
    for (qint64 id : available) {
        SCOPED_TRACE(id);
        const QString course = environment.dataDir() + QStringLiteral("/courses/") + QString::number(id);
        EXPECT_TRUE(QFileInfo::exists(course + QStringLiteral("/sync_meta.json")));
        EXPECT_TRUE(QFileInfo::exists(course + QStringLiteral("/modules.json")));
        EXPECT_FALSE(QDir(course + QStringLiteral("/text")).isEmpty());
        EXPECT_TRUE(QFileInfo::exists(environment.dataDir() + QStringLiteral("/ingestion/%1/sync_report.json").arg(id)));
        EXPECT_TRUE(QFileInfo::exists(VectorStore::filePath(id)));
    }
    const QString sizeAfter = storageSize();
    EXPECT_NE(sizeAfter, sizeBefore) << sizeAfter.toStdString();
    hub->setSelectedTab(DashboardTab::settings);
    capture.capture(QStringLiteral("12-sync-data-storage")); // the settings screen's storage size
    hub->setSelectedTab(DashboardTab::assignments);

    // 6. Through the tabs: a course of the Assignments tab, its detail and a row's preview card
    // with its countdown.
    // Clicked where the item stays once the window is at rest; what the click started comes to
    // rest before the checks that follow.
    const auto clickOn = [&](QQuickItem *item) {
        waitForSceneAtRest(*window);
        clickItem(*window, item);
        waitForSceneAtRest(*window);
    };
    ASSERT_TRUE(waitUntil([&] { return findItem(window, "courseGridCard") != nullptr; }));
    clickOn(findItem(window, "courseGridCard"));
    ASSERT_TRUE(waitUntil([&] { return findItem(window, "courseDetailView") != nullptr; }));
    capture.capture(QStringLiteral("13-assignments-course"));
    QQuickItem *row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = findItem(window, "assignmentRow")) != nullptr; }));
    clickOn(findItemIn(row, QStringLiteral("rowName")));
    ASSERT_TRUE(waitUntil([&] { return shown(findItem(window, "previewCard")); }));
    EXPECT_TRUE(findItem(window, "previewCountdown"));
    capture.capture(QStringLiteral("13-assignments-preview"));
    clickOn(findItem(window, "previewClose"));

    // Course Material: a course cleared on its card downloads again from the school with live
    // progress, then its content can be browsed.
    hub->setSelectedTab(DashboardTab::courseMaterial);
    QQuickItem *material = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (material = findItem(window, "courseMaterialTab")) != nullptr; }));
    EXPECT_EQ(material->property("hub").value<QObject *>(), hub);
    // The first card of a course the hub's sync copied.
    QQuickItem *card = nullptr;
    CourseContentViewModel *content = nullptr;
    const std::function<void(QQuickItem *)> findSyncedCard = [&](QQuickItem *item) {
        if (card)
            return;
        if (item->objectName() == QLatin1String("courseContentCard")) {
            auto *model = item->property("content").value<CourseContentViewModel *>();
            if (model && model->lastSynced()) {
                card = item;
                content = model;
            }
            return;
        }
        for (QQuickItem *child : item->childItems())
            findSyncedCard(child);
    };
    ASSERT_TRUE(waitUntil([&] { findSyncedCard(material); return card != nullptr; }));
    capture.capture(QStringLiteral("14-course-material"));
    ASSERT_TRUE(waitUntil([&] { return !courseWorkRuns({content->courseId()}); }));
    clickOn(findItemIn(card, QStringLiteral("cardHeader")));
    ASSERT_TRUE(shown(findItemIn(card, QStringLiteral("clearButton"))));
    clickOn(findItemIn(card, QStringLiteral("clearButton")));
    // "Clear" asks first.
    QQuickItem *confirmClear = nullptr;
    ASSERT_TRUE(waitUntil([&] { return shown(confirmClear = findItemIn(window->contentItem(), QStringLiteral("confirmButton"))); }));
    clickOn(confirmClear);
    ASSERT_TRUE(waitUntil([&] { return shown(findItemIn(card, QStringLiteral("noContent"))); }));
    QList<double> progress;
    QObject::connect(content, &CourseContentViewModel::syncProgressChanged, content,
                     [&] { progress.append(content->syncProgress()); });
    bool pictured = false;
    QObject::connect(content, &CourseContentViewModel::syncStatusChanged, content, [&] {
        if (!pictured && content->syncProgress() > 0.2) {
            pictured = true;
            capture.capture(QStringLiteral("14-course-material-downloading"));
        }
    });
    clickOn(findItemIn(card, QStringLiteral("downloadButton")));
    ASSERT_TRUE(waitUntil([&] { return content->isSyncing(); }));
    EXPECT_TRUE(shown(findItemIn(card, QStringLiteral("syncProgress"))));
    ASSERT_TRUE(waitUntil([&] { return !content->isSyncing(); }, 120000));
    EXPECT_GT(progress.size(), 3) << "the progress moved step by step";
    EXPECT_TRUE(pictured);
    ASSERT_TRUE(waitUntil([&] { return shown(findItemIn(card, QStringLiteral("sectionArea"))); }));
    clickOn(findItemIn(card, QStringLiteral("section_Pages")));
    EXPECT_TRUE(shown(findItemIn(card, QStringLiteral("pagesSection"))));
    capture.capture(QStringLiteral("14-course-material-browse"));
    ASSERT_TRUE(waitUntil([&] { return !courseWorkRuns({content->courseId()}); }, 120000));

    hub->setSelectedTab(DashboardTab::analytics);
    ASSERT_TRUE(waitUntil([&] { return findItem(window, "analyticsTab") != nullptr; }));
    capture.capture(QStringLiteral("15-analytics"));

    // AI Study Tools with the demo's long course names: the picker shows the chosen one cut short
    // with an ellipsis, and lists them all.
    hub->setSelectedTab(DashboardTab::studyTools);
    QQuickItem *courseMenu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (courseMenu = findItem(window, "courseMenu")) != nullptr; }));
    capture.capture(QStringLiteral("15-study-tools"));
    clickOn(courseMenu);
    ASSERT_TRUE(waitUntil([&] { return findItem(window, "courseChoice") != nullptr; }));
    capture.capture(QStringLiteral("15-study-tools-courses"));
    pressKey(window, Qt::Key_Escape);
    hub->setSelectedTab(DashboardTab::assignments);

    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();

    root.reset();
    AuthService::setSharedForTesting(nullptr);
    backendServer.stop();
    qunsetenv("VEMPARISTO_BACKEND_URL");
    qunsetenv("VEMPARISTO_SCHOOL_SEARCH_URL");
}
