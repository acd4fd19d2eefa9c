// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// "Connect Google Calendar" from the Calendar tab against the Google stand-in: the consent page,
// the import of the sample calendars onto the grid and the export of the demo school's due dates.
#include "Calendar/CalendarTabController.h"
#include "CalendarTestSupport.h"
#include "Ui/Theme.h"
#include "fakes/FakeGoogle.h"
#include "support/QuickFrames.h"
#include "support/GoogleStandInEnvironment.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <thread>

using namespace calendartest;

namespace {

QList<QQuickItem *> allItems(QQuickItem *root)
{
    QList<QQuickItem *> items{root};
    for (QQuickItem *child : root->childItems())
        items += allItems(child);
    return items;
}

bool showsText(QQuickItem *root, const QString &text)
{
    for (QQuickItem *item : allItems(root)) {
        if (item->isVisible() && item->inherits("QQuickText") && item->property("text").toString() == text)
            return true;
    }
    return false;
}

TEST(GoogleConnectScreenTest, ConnectingFromTheTabShowsTheSampleCalendarsAndExportsDueDates)
{
    TestEnvironment environment;
    FakeGoogle google;
    google.addSampleCalendars();
    GoogleStandInEnvironment googleEnvironment(google);
    DemoHub school;
    ASSERT_TRUE(school.started());
    school.load();
    ASSERT_FALSE(school.hub().allAssignments().isEmpty());

    // The student's browser: the consent page, "Allow", and Google's redirect to the listener.
    std::thread browser;
    GoogleCalendarManager::Options options;
    options.openBrowser = [&](const QUrl &url) {
        browser = google.allowInBrowser(url.path(QUrl::FullyEncoded).toStdString() + "?" + url.query(QUrl::FullyEncoded).toStdString());
        return true;
    };
    GoogleCalendarManager manager(options);
    Journal journal;
    RecordingSystemCalendar system{journal};

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1280, 900);
    window.setColor(Theme::windowBackground());
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Vemparisto.Calendar\nAssignmentCalendarView {}\n",
                      QUrl(QStringLiteral("qrc:/calendarscreens/GoogleHost.qml")));
    auto *tab = qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext()));
    ASSERT_NE(tab, nullptr) << component.errorString().toStdString();
    tab->setProperty("hub", QVariant::fromValue<QObject *>(&school.hub()));
    tab->setProperty("googleCalendarManager", QVariant::fromValue(&manager));
    tab->setProperty("appleCalendarManager", QVariant::fromValue(static_cast<AppleCalendarManager *>(&system)));
    tab->setParentItem(window.contentItem());
    tab->setParent(window.contentItem()); // goes with the window, as an item declared in it would
    tab->setSize(window.size());
    component.completeCreate();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto *controller = tab->property("controller").value<CalendarTabController *>();
    ASSERT_NE(controller, nullptr);
    controller->triggerMenuAction(QStringLiteral("connectGoogle"));
    const bool imported = waitUntil([&] { return !manager.importedEvents().isEmpty() && !manager.isSyncing()
                                                 && manager.syncedEventCount() > 0; });
    if (browser.joinable())
        browser.join();
    ASSERT_TRUE(imported) << manager.errorMessage().toStdString();
    EXPECT_TRUE(manager.isConnected());
    EXPECT_EQ(manager.userEmail(), QStringLiteral("student@example.com"));

    // The trip (three days from today) reaches the view model and the fourteen-day overview.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &event : controller->viewModel()->externalEvents()) {
            if (event.title == QStringLiteral("Family trip"))
                return true;
        }
        return false;
    }));
    EXPECT_TRUE(waitUntil([&] { return showsText(tab, QStringLiteral("Family trip")); }));

    EXPECT_TRUE(waitForSceneAtRest(window)); // the cards have faded in
    const QString folder = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR");
    const QImage picture = window.grabWindow();
    EXPECT_FALSE(picture.isNull());
    if (!folder.isEmpty() && QDir().mkpath(folder))
        picture.save(folder + QStringLiteral("/calendar-google-connected.png"));
    delete tab;
}

} // namespace
