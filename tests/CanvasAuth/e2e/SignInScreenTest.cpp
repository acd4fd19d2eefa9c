// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/ScreenPictures.h"
#include "Backend/AuthService.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "CanvasAuth/LoginViewModel.h"
#include "CanvasAuth/ReAuthSheetModel.h"
#include "CanvasAuth/SchoolPickerModel.h"
#include "CanvasAuth/SignInSheetModel.h"
#include "Config/AppConfigStore.h"
#include "KeyboardFocus.h"
#include "Platform/DefaultsStore.h"
#include "Platform/SecretStore.h"
#include "WebTestEnvironment.h"
#include "WebWait.h"
#include "WebTestSupport.h"
#include "demo-school/DemoSchoolServer.h"
#include "support/QuickFrames.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The screens that hold a web view load against the local stand-in school, show, and run their
// first second (the login page loads, the curtain lifts) without one QML warning.
class SignInScreenTest : public ::testing::Test
{
protected:
    // Starts the local school first, and a start() result of zero or less stops the test. The
    // school's address is written under the base URL key and the shared config is then reset, so
    // screens read that address through AppConfigStore.
    void SetUp() override
    {
        ASSERT_GT(school.start(), 0);
        DefaultsStore::standard().setString(AppConfigStore::baseURLKey, QString::fromStdString(school.baseUrl()));
        AppConfigStore::resetSharedForTesting();
    }

    // Builds a screen from a QML file in the harness engine with the given initial properties,
    // puts it into the test window, sizes both to the item's implicit size and shows the window.
    // On a load error, or a root that is not a QQuickItem, it records a non-fatal failure and
    // returns nullptr, so callers must ASSERT_TRUE the result.
    QQuickItem *show(const QString &file, const QVariantMap &properties)
    {
        QQmlComponent component(&harness.engine(), ScreenHarness::screenUrl(file));
        if (!component.isReady()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        // Resetting deletes any screen left from an earlier call, so only one screen lives in the
        // window at a time.
        object.reset(component.createWithInitialProperties(properties));
        auto *item = qobject_cast<QQuickItem *>(object.get());
        if (!item) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        item->setParentItem(window.contentItem());
        // Window and item both take the implicit size here; tests that need another size resize
        // them after show() returns.
        window.resize(int(item->implicitWidth()), int(item->implicitHeight()));
        item->setSize(QSizeF(item->implicitWidth(), item->implicitHeight()));
        window.show();
        return item;
    }

    // Turns each warning the harness collected into its own failure. Tests call it last, so a
    // warning raised at any point in the test counts.
    void expectNoWarnings()
    {
        for (const QString &warning : harness.warnings())
            ADD_FAILURE() << warning.toStdString();
    }

    // Members are destroyed in reverse order, so the screen in object goes first: before the
    // window it sits in, the engine inside harness, the manager it was handed and the school it
    // talked to.
    WebTestEnvironment environment;
    demoschool::DemoSchoolServer school;
    // Handed to each screen as its authManager property, so tests can set its state before show()
    // and check it afterwards.
    CanvasAuthManager manager;
    ScreenHarness harness;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
};

} // namespace

TEST_F(SignInScreenTest, SignInSheetLoadsTheLoginPageAndLiftsItsCurtain)
{
    // The school's address goes in as canvasURL and the manager is passed as a pointer, so the
    // sheet loads from the local server.
    QQuickItem *sheet = show(QStringLiteral("CanvasWebLoginView.qml"),
                             {{QStringLiteral("canvasURL"), QString::fromStdString(school.baseUrl())},
                              {QStringLiteral("authManager"), QVariant::fromValue(&manager)}});
    ASSERT_TRUE(sheet);
    // An implicit width of 800 also gives the window a width of 800, by way of show().
    EXPECT_EQ(sheet->implicitWidth(), 800);
    auto *model = sheet->property("model").value<SignInSheetModel *>();
    ASSERT_TRUE(model);
    // Loading must be true right after creation. The spy is attached only after this check, and
    // the first change it sees must be the curtain lifting.
    EXPECT_TRUE(model->isLoading());
    QSignalSpy curtain(model, &SignInSheetModel::isLoadingChanged);
    // A single isLoadingChanged emission within hangTimeoutMs is enough, and loading must then
    // read false.
    ASSERT_TRUE(curtain.wait(hangTimeoutMs));
    EXPECT_FALSE(model->isLoading());
    // The school's /login sends the browser on to the identity provider's form.
    ASSERT_TRUE(waitUntil([&] { return !school.requests().empty(); }));
    EXPECT_EQ(school.requests().front().path, "/login");
    expectNoWarnings();
}

TEST_F(SignInScreenTest, ReAuthSheetShowsTheBrowserThenTheFailurePanel)
{
    // The institution name is stored before the sheet is built, because the title is expected to
    // read "Reconnect to Demo School" at once.
    DefaultsStore::standard().setString(AppConfigStore::institutionNameKey, QStringLiteral("Demo School"));
    manager.setSessionExpired(true);
    QQuickItem *sheet = show(QStringLiteral("ReAuthSheetView.qml"),
                             {{QStringLiteral("authManager"), QVariant::fromValue(&manager)}});
    ASSERT_TRUE(sheet);
    auto *model = sheet->property("model").value<ReAuthSheetModel *>();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->title(), QStringLiteral("Reconnect to Demo School"));
    ASSERT_TRUE(waitUntil([&] { return !school.requests().empty(); }));

    // Three login failures are reported back to back before the failure panel is looked up and
    // waited on.
    for (int attempt = 0; attempt < 3; ++attempt)
        model->handleLoginFailure(QStringLiteral("Navigation failed: test"));
    auto *panel = sheet->findChild<QQuickItem *>(QStringLiteral("failurePanel"));
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    ASSERT_TRUE(waitForNextFrame(window)); // the panel laid out and drawn, its bindings all run
    expectNoWarnings();
}

TEST_F(SignInScreenTest, ReAuthSheetEscapeSignsOut)
{
    // A web-session auth mode and a token are saved first, so the test can see Escape remove both
    // keychain entries.
    KeychainHelper::save(CanvasAuthManager::webSessionMode, manager.authModeKey);
    KeychainHelper::save(QStringLiteral("stored-token"), manager.accessTokenKey);
    QQuickItem *sheet = show(QStringLiteral("ReAuthSheetView.qml"),
                             {{QStringLiteral("authManager"), QVariant::fromValue(&manager)}});
    ASSERT_TRUE(sheet);
    // The window must hold keyboard focus, or the Escape press would not reach the sheet.
    ASSERT_TRUE(takeKeyboard(&window));
    // The spy is attached before the key press, so the webDataClearRequested emission cannot be
    // missed.
    QSignalSpy wiped(&manager, &CanvasAuthManager::webDataClearRequested);
    pressKey(&window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !wiped.isEmpty(); }));
    EXPECT_FALSE(KeychainHelper::read(manager.authModeKey).has_value());
    EXPECT_FALSE(KeychainHelper::read(manager.accessTokenKey).has_value());
    EXPECT_FALSE(manager.isAuthenticated());
    expectNoWarnings();
}

TEST_F(SignInScreenTest, LoginScreenRunsPickerThenSignInSheetAndShowsTheBanner)
{
    // Points the school search at the local server, so searching the picker returns the demo
    // school.
    qputenv("VEMPARISTO_SCHOOL_SEARCH_URL", QByteArray::fromStdString(school.baseUrl()));
    manager.setSessionExpired(true);
    QQuickItem *screen = show(QStringLiteral("LoginView.qml"), {{QStringLiteral("authManager"), QVariant::fromValue(&manager)}});
    ASSERT_TRUE(screen);
    // Only the window grows to 900x800; the screen item keeps the size show() gave it.
    window.resize(900, 800);
    auto *banner = screen->findChild<QQuickItem *>(QStringLiteral("expiredBanner"));
    ASSERT_TRUE(banner);
    // A height above zero shows the expired banner was laid out while the session is marked
    // expired.
    ASSERT_TRUE(waitUntil([&] { return banner->height() > 0; }));

    auto *model = screen->property("model").value<LoginViewModel *>();
    ASSERT_TRUE(model);
    // A 10 ms switch delay lets the step from picker to sign-in sheet happen within the waits
    // below.
    model->setProperty("sheetSwitchDelayMs", 10);
    model->startSignIn();
    // No wait is used here, so startSignIn must clear the expired flag synchronously.
    EXPECT_FALSE(manager.sessionExpired());
    auto *picker = screen->findChild<QObject *>(QStringLiteral("schoolPickerPopup"));
    ASSERT_TRUE(picker);
    ASSERT_TRUE(waitUntil([&] { return picker->property("opened").toBool(); }));
    // The banner must be hidden once the picker is open, since the flag it depends on is now
    // cleared.
    ASSERT_TRUE(waitUntil([&] { return !banner->isVisible(); }));

    // Pick the school the way the student does: search, then choose a row.
    auto *pickerModel = picker->findChild<SchoolPickerModel *>();
    // If the popup has no picker model as a child, the whole window is searched instead.
    if (!pickerModel)
        pickerModel = window.findChild<SchoolPickerModel *>();
    ASSERT_TRUE(pickerModel);
    pickerModel->setSearchText(QStringLiteral("Vemparisto Demo"));
    // Waits until searching has stopped and at least one result exists; row 0 is then picked.
    ASSERT_TRUE(waitUntil([&] { return !pickerModel->isSearching() && !pickerModel->searchResults().isEmpty(); }));
    pickerModel->pickInstitution(0);
    // Picking must store the school's address at once, since nothing is waited on before this
    // check.
    EXPECT_EQ(AppConfigStore::currentBaseURL(), QString::fromStdString(school.baseUrl()));
    auto *webLogin = screen->findChild<QObject *>(QStringLiteral("webLoginPopup"));
    ASSERT_TRUE(webLogin);
    ASSERT_TRUE(waitUntil([&] { return webLogin->property("opened").toBool(); }));
    // Once the sign-in sheet is open the picker must no longer be visible.
    EXPECT_FALSE(picker->property("visible").toBool());
    ASSERT_TRUE(waitUntil([&] { return !school.requests().empty(); }));

    // Closing the sheet through the model alone must hide the popup.
    model->setShowingWebLogin(false);
    ASSERT_TRUE(waitUntil([&] { return !webLogin->property("visible").toBool(); }));
    expectNoWarnings();
}

// "Back" signs the student out of the account, so it asks first; only the answer signs out.
TEST_F(SignInScreenTest, BackAsksBeforeSigningOutOfTheAccount)
{
    // A token is stored so the test can show it survives the question and "Cancel", and goes only
    // after confirmation.
    SecretStore::shared().setValue(AuthService::accessTokenKey, QStringLiteral("a.b.c"));
    QQuickItem *screen = show(QStringLiteral("LoginView.qml"), {{QStringLiteral("authManager"), QVariant::fromValue(&manager)}});
    ASSERT_TRUE(screen);
    window.resize(900, 600);
    // Both window and screen are set to 900x600, because show() sized them to the screen's
    // implicit size.
    screen->setSize(QSizeF(900, 600));
    QQuickItem *back = screen->findChild<QQuickItem *>(QStringLiteral("backButton"));
    QObject *question = screen->findChild<QObject *>(QStringLiteral("backConfirmation"));
    ASSERT_TRUE(back && question);

    // invokeMethod emits the button's clicked signal directly, with no mouse event.
    QMetaObject::invokeMethod(back, "clicked");
    ASSERT_TRUE(waitUntil([&] { return question->property("visible").toBool(); }));
    EXPECT_EQ(question->property("title").toString(), QStringLiteral("Sign Out of Vemparisto?"));
    EXPECT_TRUE(SecretStore::shared().contains(AuthService::accessTokenKey)) << "nothing ends before the answer";
    QQuickWindow *shown = &window;
    // From here on the screen follows every window resize, so any resize made while
    // keepScreenPictures runs is matched by the screen.
    const auto follow = [screen, shown] { screen->setSize(shown->size()); };
    QObject::connect(&window, &QQuickWindow::widthChanged, screen, follow);
    QObject::connect(&window, &QQuickWindow::heightChanged, screen, follow);
    keepScreenPictures(window, QStringLiteral("canvas-sign-in-back-question"));

    // Rejecting closes the question, and the token must still be stored afterwards.
    QMetaObject::invokeMethod(question, "reject"); // "Cancel"
    ASSERT_TRUE(waitUntil([&] { return !question->property("visible").toBool(); }));
    EXPECT_TRUE(SecretStore::shared().contains(AuthService::accessTokenKey));

    QMetaObject::invokeMethod(back, "clicked");
    ASSERT_TRUE(waitUntil([&] { return question->property("visible").toBool(); }));
    QQuickItem *confirm = question->findChild<QQuickItem *>(QStringLiteral("confirmButton"));
    ASSERT_TRUE(confirm);
    // No wait comes before the check, so the confirm button must remove the token synchronously.
    QMetaObject::invokeMethod(confirm, "clicked");
    EXPECT_FALSE(SecretStore::shared().contains(AuthService::accessTokenKey));
    expectNoWarnings();
}

// Between the picker closing and the sign-in sheet's first page the screen shows it is at work.
TEST_F(SignInScreenTest, PickingASchoolShowsProgressUntilTheSheetOpens)
{
    QQuickItem *screen = show(QStringLiteral("LoginView.qml"), {{QStringLiteral("authManager"), QVariant::fromValue(&manager)}});
    ASSERT_TRUE(screen);
    QQuickWindow *shown = &window;
    const auto follow = [screen, shown] { screen->setSize(shown->size()); };
    QObject::connect(&window, &QQuickWindow::widthChanged, screen, follow);
    QObject::connect(&window, &QQuickWindow::heightChanged, screen, follow);
    auto *model = screen->property("model").value<LoginViewModel *>();
    ASSERT_TRUE(model);
    // A 600000 ms delay keeps the sheet from opening while the pictures are taken, so the progress
    // label stays up.
    model->setProperty("sheetSwitchDelayMs", 600000); // the sheet waits while the pictures are taken
    model->startSignIn();
    // Once a school is selected, the button text switches to the "Opening sign-in..." progress
    // label.
    model->schoolSelected();
    QQuickItem *label = screen->findChild<QQuickItem *>(QStringLiteral("signInButtonText"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Opening sign-in..."));
    // The button as the student left it: scrolled into view on a short window.
    screen->setSize(QSizeF(900, 600));
    ASSERT_TRUE(resizeAndDraw(window, QSize(900, 600)));
    QQuickItem *scroller = screen->findChild<QQuickItem *>(QStringLiteral("loginScroller"));
    ASSERT_TRUE(scroller);
    // Scrolls to the bottom with contentY set to contentHeight minus the view height, clamped at
    // zero. For example, content 700 high in a view 500 high gives 200, and content shorter than
    // the view gives 0.
    const auto toTheEnd = [scroller] {
        scroller->setProperty("contentY", std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height()));
    };
    toTheEnd();
    // Scrolling runs again on each window height change, so the button stays in view at any height
    // the pictures use.
    QObject::connect(&window, &QQuickWindow::heightChanged, scroller, toTheEnd);
    keepScreenPictures(window, QStringLiteral("canvas-sign-in-opening"));
    // Opening and then closing the sheet must restore the label to "Sign in with Canvas".
    model->setShowingWebLogin(true); // the sheet opens, and is closed without a sign-in
    model->setShowingWebLogin(false);
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Sign in with Canvas"));
    expectNoWarnings();
}

// On the smallest window, as the window shows the screen under its menu bar: "Sign in with
// Canvas" is in sight without scrolling (the header band gives up room for it), and the school
// picker and the sign-in sheet open within the screen, clear of the menu bar.
TEST_F(SignInScreenTest, OnTheSmallestWindowTheButtonIsInSightAndTheSheetsStayUnderTheMenuBar)
{
    // A menu bar is simulated by moving the screen 26 down and making it 26 shorter. For example,
    // a 900x600 window holds a 900x574 screen at y 26.
    constexpr int menuBarHeight = 26;
    // The smaller size checks the fit, and the larger one also checks that the header band keeps
    // its full height.
    for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
        SCOPED_TRACE(size.width());
        QQuickItem *screen = show(QStringLiteral("LoginView.qml"), {{QStringLiteral("authManager"), QVariant::fromValue(&manager)}});
        ASSERT_TRUE(screen);
        screen->setPosition(QPointF(0, menuBarHeight));
        screen->setSize(QSizeF(size.width(), size.height() - menuBarHeight));
        ASSERT_TRUE(resizeAndDraw(window, size));

        QQuickItem *scroller = screen->findChild<QQuickItem *>(QStringLiteral("loginScroller"));
        QQuickItem *button = screen->findChild<QQuickItem *>(QStringLiteral("signInButton"));
        ASSERT_TRUE(scroller && button);
        // A contentY of 0 means the button is in view without any scrolling.
        EXPECT_EQ(scroller->property("contentY").toDouble(), 0);
        // The button's box is mapped into the scroller's coordinates, so its top must be at least
        // 0 and its bottom no lower than the scroller's height.
        const QRectF inView = button->mapRectToItem(scroller, button->boundingRect());
        EXPECT_GE(inView.top(), 0);
        EXPECT_LE(inView.bottom(), scroller->height()) << "the button is below the fold";
        // With room to spare the band keeps its full height.
        QQuickItem *band = screen->findChild<QQuickItem *>(QStringLiteral("headerBand"));
        ASSERT_TRUE(band);
        if (size.height() >= 900)
            EXPECT_EQ(band->height(), 280);

        auto *model = screen->property("model").value<LoginViewModel *>();
        ASSERT_TRUE(model);
        // Each popup is opened the way the model opens it. Its content box in scene coordinates
        // must start at or below 26 and end within the window height.
        for (const char *name : {"schoolPickerPopup", "webLoginPopup"}) {
            auto *sheet = screen->findChild<QObject *>(QLatin1String(name));
            ASSERT_TRUE(sheet) << name;
            if (QLatin1String(name) == QLatin1String("schoolPickerPopup"))
                model->startSignIn();
            else
                model->setShowingWebLogin(true);
            ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); })) << name;
            const auto *content = sheet->property("contentItem").value<QQuickItem *>();
            ASSERT_TRUE(content) << name;
            const QRectF box = content->mapRectToScene(content->boundingRect());
            EXPECT_GE(box.top(), menuBarHeight) << name << " covers the menu bar";
            EXPECT_LE(box.bottom(), size.height()) << name;
            if (QLatin1String(name) == QLatin1String("schoolPickerPopup"))
                model->setShowingSchoolPicker(false);
            else
                model->setShowingWebLogin(false);
            // Waits for each popup to hide before the next one opens, so the two never overlap.
            ASSERT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); })) << name;
        }
        // Destroys this size's screen before the next pass creates a fresh one.
        object.reset();
    }
    expectNoWarnings();
}
