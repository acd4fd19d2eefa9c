// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Dates and times of day in one style from the system locale, never with seconds.
#include "Platform/TimeText.h"

#include <gtest/gtest.h>

TEST(TimeText, EachLocaleGivesOneDateAndTimeStyleWithoutSecondsOrWeekday)
{
    const QDateTime moment(QDate(2026, 12, 14), QTime(18, 33, 21));
    const struct
    {
        const char *locale;
        const char *date;
        const char *dateAndTime;
    } cases[] = {
        // No locale set up: US English stands in, for the date as for the time.
        {"C", "Dec 14, 2026", "Dec 14, 2026, 6:33 PM"},
        {"en_US", "Dec 14, 2026", "Dec 14, 2026, 6:33 PM"},
        {"en_GB", "14 Dec 2026", "14 Dec 2026, 18:33"},
        {"de_DE", "14. Dez. 2026", "14. Dez. 2026, 18:33"},
        {"es_ES", "14 de dic de 2026", "14 de dic de 2026, 18:33"},
        // The weekday goes with what leads to it, and a suffix before it stays with the day.
        {"ja_JP", "2026年12月14日", "2026年12月14日, 18:33"},
        {"hu_HU", "2026. dec. 14.", "2026. dec. 14., 18:33"},
        {"tr_TR", "14 Ara 2026", "14 Ara 2026, 18:33"},
        {"fi_FI", "14. jouluk. 2026", "14. jouluk. 2026, 18.33"},
    };
    for (const auto &c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(TimeText::mediumDate(moment.date(), locale), QString::fromUtf8(c.date)) << c.locale;
        EXPECT_EQ(TimeText::dateAndTime(moment, locale), QString::fromUtf8(c.dateAndTime)) << c.locale;
        EXPECT_FALSE(TimeText::timeFormat(locale).contains(u's')) << c.locale;
        EXPECT_FALSE(TimeText::dateFormat(locale).contains(QLatin1String("ddd"))) << c.locale;
    }
}

// A heading's long date (the calendar's selected day) follows the same locale as every other date,
// with the month written out.
TEST(TimeText, ALongDateFollowsTheSameLocaleWithTheMonthWrittenOut)
{
    const QDate day(2026, 12, 14);
    const struct
    {
        const char *locale;
        const char *date;
    } cases[] = {
        {"C", "December 14, 2026"},
        {"en_US", "December 14, 2026"},
        {"en_GB", "14 December 2026"},
        {"de_DE", "14. Dezember 2026"},
        {"ja_JP", "2026年12月14日"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TimeText::longDate(day, QLocale(QString::fromLatin1(c.locale))), QString::fromUtf8(c.date)) << c.locale;
}
