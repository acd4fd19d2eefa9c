// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ui/CountdownTimer.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

TEST(CountdownTimer, TextAndUrgencyFollowTheRemainingTime)
{
    using U = CountdownTimer::Urgency;
    const struct
    {
        double seconds;
        const char *text;
        U urgency;
    } cases[] = {
        {-30, "Past Due", U::PastDue},
        {0, "Past Due", U::PastDue},
        {0.4, "00:00:00", U::WithinSixHours},
        {5 * 3600 + 7 * 60 + 9.9, "05:07:09", U::WithinSixHours},
        {6 * 3600, "06:00:00", U::WithinADay},
        {86399.9, "23:59:59", U::WithinADay},
        {86400, "1d 0h 0m", U::Calm},
        {2 * 86400 + 3 * 3600 + 15 * 60 + 59, "2d 3h 15m", U::Calm},
        {120 * 86400.0, "120d 0h 0m", U::Calm},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CountdownTimer::textFor(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
        EXPECT_EQ(CountdownTimer::urgencyFor(c.seconds), c.urgency) << c.seconds;
    }
}

TEST(CountdownTimer, TicksAgainstTheClockFromTheDueDate)
{
    QDateTime now = QDateTime::fromString(QStringLiteral("2024-09-15T20:00:00Z"), Qt::ISODate);
    CountdownTimer::setClockForTesting([&now] { return now; });
    CountdownTimer timer;
    timer.setDueAt(QStringLiteral("2024-09-15T23:59:59Z"));
    // Before it appears the view shows past due.
    EXPECT_EQ(timer.text(), QStringLiteral("Past Due"));
    EXPECT_EQ(timer.symbol(), QStringLiteral("clock.badge.exclamationmark"));

    timer.start();
    EXPECT_EQ(timer.text(), QStringLiteral("03:59:59"));
    EXPECT_EQ(timer.symbol(), QStringLiteral("clock"));
    now = now.addSecs(4 * 3600);
    timer.update();
    EXPECT_TRUE(timer.isPastDue());
    EXPECT_DOUBLE_EQ(timer.timeRemaining(), -1.0);

    timer.setDueAt(QStringLiteral("not a date"));
    EXPECT_EQ(timer.text(), QStringLiteral("Past Due"));
    CountdownTimer::setClockForTesting({});
}

TEST(CountdownTimer, ViewLoadsInQmlWithoutWarnings)
{
    CountdownTimer::setClockForTesting(
        [] { return QDateTime::fromString(QStringLiteral("2024-09-13T20:44:00Z"), Qt::ISODate); });
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import Vemparisto.Ui
CountdownTimerView { dueAt: "2024-09-15T23:59:59Z" })", QUrl(QStringLiteral("qrc:/test/CountdownProbe.qml")));
    std::unique_ptr<QObject> view(component.create());
    ASSERT_TRUE(view) << component.errorString().toStdString();
    EXPECT_EQ(view->property("text").toString(), QStringLiteral("2d 3h 15m"));
    EXPECT_EQ(view->property("symbol").toString(), QStringLiteral("clock"));
    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
    CountdownTimer::setClockForTesting({});
}
