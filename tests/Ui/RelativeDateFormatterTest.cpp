// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Every relative time of the app reads in one style, and every one of them moves on with one
// shared clock: a text shown at "just now" does not stay there.
#include "Ui/RelativeDateFormatter.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

const QDateTime base = QDateTime::fromString(QStringLiteral("2026-03-12T12:00:00Z"), Qt::ISODate);

TEST(RelativeDateFormatter, WritesTheDistanceInWordsInItsLargestWholeUnit)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, "now"},
        {-1, "1 second ago"},
        {-58, "58 seconds ago"},
        {30, "in 30 seconds"},
        {-60, "1 minute ago"},
        {-119, "1 minute ago"},
        {-16 * 60, "16 minutes ago"},
        {3599, "in 59 minutes"},
        {-3600, "1 hour ago"},
        {3 * 3600, "in 3 hours"},
        {-86399, "23 hours ago"},
        {-86400, "yesterday"},
        {86400, "tomorrow"},
        {-2 * 86400, "2 days ago"},
        {6 * 86400, "in 6 days"},
        {-7 * 86400, "last week"},
        {8 * 86400, "next week"},
        {-14 * 86400, "2 weeks ago"},
        {29 * 86400, "in 4 weeks"},
        {-30 * 86400, "last month"},
        {-40 * 86400, "last month"},
        {90 * 86400, "in 3 months"},
        {-365 * 86400, "last year"},
        {400 * 86400, "next year"},
        {-3 * 365 * 86400LL, "3 years ago"},
    };
    for (const auto &[seconds, expected] : cases)
        EXPECT_EQ(RelativeDateFormatter::format(base.addSecs(seconds), base), QString::fromLatin1(expected)) << seconds;

    EXPECT_EQ(RelativeDateFormatter::format(QDateTime(), base), QString());
    EXPECT_EQ(RelativeDateFormatter::format(base, QDateTime()), QString());
    const RelativeDateFormatter &formatter = RelativeDateFormatter::shared();
    EXPECT_EQ(formatter.text(std::nan(""), base), QString());
    EXPECT_EQ(formatter.text(double(base.addSecs(-300).toMSecsSinceEpoch()), base), QStringLiteral("5 minutes ago"));
}

// "Last synced …", "Last sync" and "Synced …": no count of seconds within the first minute.
TEST(RelativeDateFormatter, ElapsedTimeIsJustNowForTheFirstMinute)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, "just now"},          {58, "just now"},         {60, "1 minute ago"},
        {2 * 60, "2 minutes ago"}, {16 * 60, "16 minutes ago"}, {86400, "yesterday"},
        {-300, "just now"}, // a clock set back
    };
    for (const auto &[secondsAgo, expected] : cases)
        EXPECT_EQ(RelativeDateFormatter::elapsed(base.addSecs(-secondsAgo), base), QString::fromLatin1(expected))
            << secondsAgo;
    const RelativeDateFormatter &formatter = RelativeDateFormatter::shared();
    EXPECT_EQ(formatter.elapsedText(std::nan(""), base), QString());
}

// A text bound to the shared clock follows it; every engine reads the same clock.
TEST(RelativeDateFormatter, BoundTextsMoveOnWithTheSharedClock)
{
    QDateTime now = base;
    RelativeDateFormatter &clock = RelativeDateFormatter::shared();
    clock.setClockForTesting([&now] { return now; });
    const auto restore = qScopeGuard([&clock] { clock.setClockForTesting({}); });
    ASSERT_EQ(clock.now(), base);

    const QByteArray qml = R"(import QtQml
import Vemparisto.Ui
QtObject {
    property double lastSync: 0
    readonly property string text: RelativeDate.elapsedText(lastSync, RelativeDate.now)
})";
    QQmlEngine firstEngine, secondEngine;
    std::unique_ptr<QObject> first, second;
    for (auto [engine, object] : {std::pair{&firstEngine, &first}, std::pair{&secondEngine, &second}}) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/RelativeTimeProbe.qml")));
        object->reset(component.create());
        ASSERT_TRUE(*object) << component.errorString().toStdString();
        (*object)->setProperty("lastSync", double(base.addSecs(-58).toMSecsSinceEpoch()));
    }
    EXPECT_EQ(first->property("text").toString(), QStringLiteral("just now"));

    QSignalSpy ticks(&clock, &RelativeDateFormatter::nowChanged);
    now = base.addSecs(75);
    clock.tick();
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_EQ(first->property("text").toString(), QStringLiteral("2 minutes ago"));
    EXPECT_EQ(second->property("text").toString(), QStringLiteral("2 minutes ago"));

    // A tick that finds the same time changes nothing.
    clock.tick();
    EXPECT_EQ(ticks.count(), 1);

    now = base.addSecs(16 * 60);
    clock.tick();
    EXPECT_EQ(first->property("text").toString(), QStringLiteral("16 minutes ago"));
}

} // namespace
