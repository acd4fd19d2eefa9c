// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A student whose app is set to dark starts it signed out and signs in: every screen on the way
// and of the main window after it (the account menu, the pressed name button, the study tools'
// course picker and the other menus made only then included) is drawn in the dark appearance,
// with readable control text, and every control of it can be reached at the smallest window.
// Each screen is saved as it looks, then once more in both appearances switched while running.
#include "App/Hub/DashboardTab.h"
#include "App/Hub/DashboardViewModel.h"
#include "Backend/PasswordResetModel.h"
#include "Calendar/CalendarTabController.h"
#include "Calendar/CalendarViewModel.h"
#include "KeyboardFocus.h"
#include "Platform/DefaultsStore.h"
#include "ScreenCapture.h"
#include "Ui/Theme.h"
#include "WalkSignIn.h"
#include "WebTestEnvironment.h"
#include "WebTestSupport.h"
#include "support/PictureColours.h"
#include "support/QuickClicks.h"
#include "support/QuickFrames.h"
#include "support/QuickItems.h"
#include "support/ReachAudit.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <functional>

#include <gtest/gtest.h>

namespace darkstart {

// How a screen looks in the appearance in force, without changing it: saved at the smallest
// window and a large one, its control texts readable on both and its controls reachable at the
// smallest.
void look(QQuickWindow *window, const QString &screen)
{
    for (const QSize &size : ScreenCapture::sizes()) {
        window->resize(size);
        waitUntil([&] { return window->size() == size; });
        const QImage shot = ScreenCapture::settledGrab(window);
        ASSERT_FALSE(shot.isNull()) << screen.toStdString();
        const QString name = QStringLiteral("dark-start-%1-%2x%3.png").arg(screen).arg(size.width()).arg(size.height());
        EXPECT_TRUE(shot.save(ScreenCapture::folder() + QStringLiteral("/") + name)) << name.toStdString();
        for (const auto &finding : ContrastAudit::lowContrastTexts(window, shot))
            ADD_FAILURE() << name.toStdString() << ": " << ContrastAudit::describe(finding).toStdString();
        if (size == ScreenCapture::sizes().first()) {
            for (const auto &finding : ReachAudit::unreachableControls(window))
                ADD_FAILURE() << name.toStdString() << ": " << ReachAudit::describe(finding).toStdString();
        }
    }
    window->resize(ScreenCapture::sizes().first());
    waitUntil([&] { return window->size() == ScreenCapture::sizes().first(); });
}

// The colour a popup is drawn on, from a grab of the window.
QColor popupBackground(QQuickWindow *window, QObject *popup)
{
    auto *content = popup->property("contentItem").value<QQuickItem *>();
    if (!content || !content->parentItem())
        return {};
    const QImage shot = ScreenCapture::settledGrab(window); // first: the popup's place once at rest
    return PictureColours::dominantColour(shot, PictureColours::sceneRect(content->parentItem()));
}

// A student's click: once the window is at rest (a picture does not wait for that), so the item is
// where it stays, scrolled into view.
void click(QQuickWindow *window, QQuickItem *item)
{
    ASSERT_TRUE(item);
    waitForSceneAtRest(*window);
    clickItem(*window, item);
}

// The first scrollable area under `item` that has more to show, scrolled to its end or back to
// its start.
void scrollTo(QQuickItem *item, bool end)
{
    waitForSceneAtRest(*item->window());
    for (QQuickItem *candidate : allItemsBelow(item)) {
        if (!candidate->inherits("QQuickFlickable") || !candidate->isVisible())
            continue;
        const double range = candidate->property("contentHeight").toDouble() - candidate->height();
        if (range > 1) {
            candidate->setProperty("contentY", (end ? range : 0) + candidate->property("originY").toDouble());
            waitForSceneAtRest(*candidate->window());
            return;
        }
    }
}

} // namespace darkstart

TEST(DarkStartPathTest, EveryScreenAfterSigningInIsDarkReadableAndReachable)
{
    WebTestEnvironment environment;
    DefaultsStore::standard().setString(Theme::themeModeKey, QStringLiteral("dark"));
    WalkWindow walk(environment.dataDir());
    ASSERT_TRUE(walk.standIns.started);
    ASSERT_TRUE(walk.root);
    QQuickWindow *window = walk.window;
    ASSERT_TRUE(Theme::isDark());

    // The account screens: create account, sign in, password reset, then the mailed code.
    AppAuthViewModel *account = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (account = findIn<AppAuthViewModel>(window)) != nullptr; }));
    AccountSignInModel *form = account->signIn();
    darkstart::look(window, QStringLiteral("01-create-account"));
    form->selectMode(false);
    darkstart::look(window, QStringLiteral("02-sign-in"));
    // A sign-in the backend refuses shows its message above the form.
    form->setEmail(QStringLiteral("nobody@example.edu"));
    form->setPassword(QStringLiteral("not the password"));
    form->submit();
    ASSERT_TRUE(waitUntil([&] { return account->hasErrorMessage() && !account->isLoading(); }));
    darkstart::look(window, QStringLiteral("02-sign-in-refused"));
    account->startPasswordReset();
    darkstart::look(window, QStringLiteral("02-reset-password"));
    PasswordResetModel *reset = account->passwordReset();
    reset->setForgotEmail(QStringLiteral("nobody@example.edu"));
    reset->submitStep();
    ASSERT_TRUE(waitUntil([&] {
        return reset->forgotStep() != PasswordResetModel::ForgotStep::Email || account->hasErrorMessage();
    }));
    darkstart::look(window, QStringLiteral("02-reset-password-next"));
    reset->back();
    account->passwordReset()->back();
    form->setEmail(QString());
    form->setPassword(QString());
    form->selectMode(true);
    const auto lookDark = [&](const QString &step) { darkstart::look(window, step); };
    createAccount(window, walk.standIns, QStringLiteral("Night Owl"), QStringLiteral("night.owl@example.edu"), lookDark);
    if (HasFatalFailure())
        return;

    // The Canvas sign-in and its school picker.
    signInToSchool(window, walk.standIns, lookDark);
    if (HasFatalFailure())
        return;
    auto *controller = findIn<MainWindowController>(window);
    DashboardViewModel *hub = controller->hub();
    ASSERT_TRUE(waitUntil([&] { return controller->showOnboarding(); }));
    darkstart::look(window, QStringLiteral("06-tour"));
    pressKey(window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !controller->showOnboarding(); }));

    // The main window's screens, each shown by `show` and left by `leave`.
    struct Screen
    {
        QString name;
        std::function<void()> show;
        std::function<void()> leave;
    };
    const auto onTab = [&](DashboardTab tab, const char *screenName) {
        return [&, tab, screenName] {
            hub->setSelectedTab(tab);
            ASSERT_TRUE(waitUntil([&] { return findItem(window, screenName) != nullptr; })) << screenName;
        };
    };
    const auto nothing = [] {};
    QObject *accountMenu = walk.root->findChild<QObject *>(QStringLiteral("accountMenu"));
    ASSERT_TRUE(accountMenu);
    const auto calendar = [&]() -> CalendarViewModel * {
        QQuickItem *tab = findItem(window, "calendarTab");
        auto *controllerOfTab = tab ? tab->property("controller").value<CalendarTabController *>() : nullptr;
        return controllerOfTab ? controllerOfTab->viewModel() : nullptr;
    };
    const std::vector<Screen> screens{
        {QStringLiteral("07-courses"), onTab(DashboardTab::assignments, "assignmentsTab"), nothing},
        {QStringLiteral("07-upcoming"), [&] { darkstart::click(window, findItem(window, "chip_Upcoming")); },
         [&] { darkstart::click(window, findItem(window, "chip_Upcoming")); }},
        {QStringLiteral("07-assignment-preview"),
         [&] {
             ASSERT_TRUE(waitUntil([&] { return findItem(window, "courseGridCard") != nullptr; }));
             darkstart::click(window, findItem(window, "courseGridCard"));
             QQuickItem *row = nullptr;
             ASSERT_TRUE(waitUntil([&] { return (row = findItem(window, "assignmentRow")) != nullptr; }));
             darkstart::click(window, findItemIn(row, QStringLiteral("rowName")));
             ASSERT_TRUE(waitUntil([&] { return shown(findItem(window, "previewCard")); }));
         },
         [&] {
             darkstart::click(window, findItem(window, "previewClose"));
             QMetaObject::invokeMethod(findItem(window, "backToCourses"), "clicked");
         }},
        {QStringLiteral("07-account-menu"),
         [&] {
             QMetaObject::invokeMethod(accountMenu, "open");
             ASSERT_TRUE(waitUntil([&] { return accountMenu->property("opened").toBool(); }));
             const QColor background = darkstart::popupBackground(window, accountMenu);
             EXPECT_EQ(background.lightness() < 128, Theme::isDark()) << "the account menu opens on " << background.name().toStdString();
         },
         [&] { QMetaObject::invokeMethod(accountMenu, "close"); }},
        {QStringLiteral("07-name-button-pressed"),
         [&] {
             QQuickItem *nameButton = findItem(window, "accountButton");
             ASSERT_TRUE(nameButton);
             waitForSceneAtRest(*window);
             QTest::mousePress(window, Qt::LeftButton, {}, PictureColours::sceneRect(nameButton).center());
         },
         [&] {
             QQuickItem *nameButton = findItem(window, "accountButton");
             waitForSceneAtRest(*window);
             QTest::mouseRelease(window, Qt::LeftButton, {}, PictureColours::sceneRect(nameButton).center());
             QMetaObject::invokeMethod(accountMenu, "close");
         }},
        {QStringLiteral("08-course-detail"),
         [&] {
             ASSERT_TRUE(waitUntil([&] { return findItem(window, "courseGridCard") != nullptr; }));
             darkstart::click(window, findItem(window, "courseGridCard"));
             ASSERT_TRUE(waitUntil([&] { return findItem(window, "courseDetailView") != nullptr; }));
         },
         nothing},
        {QStringLiteral("08-course-detail-sort-menu"),
         [&] {
             darkstart::click(window, findItem(window, "sortMenuButton"));
             QObject *sortMenu = walk.root->findChild<QObject *>(QStringLiteral("sortMenu"));
             ASSERT_TRUE(sortMenu);
             ASSERT_TRUE(waitUntil([&] { return sortMenu->property("opened").toBool(); }));
             const QColor background = darkstart::popupBackground(window, sortMenu);
             EXPECT_EQ(background.lightness() < 128, Theme::isDark()) << "the sort menu opens on " << background.name().toStdString();
         },
         [&] { pressKey(window, Qt::Key_Escape); }},
        {QStringLiteral("08-course-detail-end"), [&] { darkstart::scrollTo(findItem(window, "courseDetailView"), true); },
         [&] {
             darkstart::scrollTo(findItem(window, "courseDetailView"), false);
             QMetaObject::invokeMethod(findItem(window, "backToCourses"), "clicked");
         }},
        {QStringLiteral("09-calendar"), onTab(DashboardTab::calendar, "dayGrid"), nothing},
        {QStringLiteral("09-calendar-day"),
         [&] {
             CalendarViewModel *month = calendar();
             ASSERT_TRUE(month);
             // The day of the next piece of due work.
             for (const CanvasAssignment &assignment : hub->allAssignments()) {
                 const QDateTime due = QDateTime::fromString(assignment.dueAt.value_or(QString()), Qt::ISODate);
                 if (due.isValid() && due > QDateTime::currentDateTime()) {
                     month->setDisplayedMonth(due);
                     month->selectDay(due);
                     break;
                 }
             }
         },
         nothing},
        {QStringLiteral("09-calendar-upcoming"), [&] { darkstart::scrollTo(findItem(window, "calendarTab"), true); },
         [&] { darkstart::scrollTo(findItem(window, "calendarTab"), false); }},
        {QStringLiteral("09-calendar-sync-menu"),
         [&] {
             darkstart::click(window, findItem(window, "syncCalendarButton"));
             QObject *syncMenu = walk.root->findChild<QObject *>(QStringLiteral("syncMenu"));
             ASSERT_TRUE(syncMenu);
             ASSERT_TRUE(waitUntil([&] { return syncMenu->property("opened").toBool(); }));
         },
         [&] { pressKey(window, Qt::Key_Escape); }},
        {QStringLiteral("10-analytics"), onTab(DashboardTab::analytics, "analyticsTab"), nothing},
        {QStringLiteral("10-analytics-end"), [&] { darkstart::scrollTo(findItem(window, "analyticsTab"), true); },
         [&] { darkstart::scrollTo(findItem(window, "analyticsTab"), false); }},
        {QStringLiteral("11-settings"),
         [&] {
             hub->setSelectedTab(DashboardTab::settings);
             ASSERT_TRUE(waitUntil([&] { return findItem(window, "signOutButton") != nullptr; }));
         },
         nothing},
        {QStringLiteral("11-settings-end"), [&] { darkstart::scrollTo(window->contentItem(), true); },
         [&] { darkstart::scrollTo(window->contentItem(), false); }},
        {QStringLiteral("12-study-tools-courses"),
         [&] {
             hub->setSelectedTab(DashboardTab::studyTools);
             QQuickItem *courseButton = nullptr;
             ASSERT_TRUE(waitUntil([&] { return (courseButton = findItem(window, "courseMenu")) != nullptr; }));
             darkstart::click(window, courseButton);
             QQuickItem *choice = nullptr;
             ASSERT_TRUE(waitUntil([&] { return (choice = findItem(window, "courseChoice")) != nullptr; }));
             // The menu's own item holds the choice.
             QQuickItem *menuItem = choice;
             while (menuItem && !menuItem->inherits("QQuickPopupItem"))
                 menuItem = menuItem->parentItem();
             ASSERT_TRUE(menuItem);
             const QImage shot = ScreenCapture::settledGrab(window); // first: the menu's place once at rest
             const QColor background = PictureColours::dominantColour(shot, PictureColours::sceneRect(menuItem));
             EXPECT_EQ(background.lightness() < 128, Theme::isDark()) << "the course picker opens on " << background.name().toStdString();
         },
         [&] { pressKey(window, Qt::Key_Escape); }},
    };
    for (const Screen &screen : screens) {
        SCOPED_TRACE(screen.name.toStdString());
        screen.show();
        if (::testing::Test::HasFatalFailure())
            return;
        darkstart::look(window, screen.name);
        screen.leave();
    }

    // The same screens in both appearances, switched while the app runs.
    ScreenCapture capture(window);
    for (const Screen &screen : screens) {
        SCOPED_TRACE(screen.name.toStdString());
        screen.show();
        if (::testing::Test::HasFatalFailure())
            return;
        capture.capture(QStringLiteral("shell-") + screen.name);
        screen.leave();
    }

    for (const QString &warning : walk.harness.warnings())
        ADD_FAILURE() << warning.toStdString();
}
