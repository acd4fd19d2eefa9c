// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/Graphemes.h"

#include <gtest/gtest.h>

namespace {

const QString eAcute = QStringLiteral("e\u0301");                         // e + combining acute
const QString flag = QStringLiteral("\U0001F1F3\U0001F1F4");              // regional indicators N, O
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // ZWJ sequence
const QString thumbsUpTone = QStringLiteral("\U0001F44D\U0001F3FD");      // emoji + skin tone
const QString hangul = QStringLiteral("\u1100\u1161\u11A8");              // conjoining jamo

TEST(GraphemesTest, CountsUserPerceivedCharacters)
{
    struct Case
    {
        QString text;
        qsizetype count;
    };
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QStringLiteral("caf") + eAcute, 4},
        {flag, 1},
        {flag + flag, 2},
        {family, 1},
        {thumbsUpTone, 1},
        {hangul, 1},
        {QStringLiteral("\r\n"), 1},
        {QStringLiteral("a") + family + QStringLiteral("b"), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Graphemes::count(c.text), c.count);
    }
}

TEST(GraphemesTest, TruncationNeverSplitsACluster)
{
    struct Case
    {
        QString text;
        qsizetype max;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("abcdef"), 3, QStringLiteral("abc")},
        {QStringLiteral("abc"), 10, QStringLiteral("abc")},
        {QStringLiteral("abc"), 0, QString()},
        {QStringLiteral("caf") + eAcute + QStringLiteral("!"), 4, QStringLiteral("caf") + eAcute},
        {flag + flag + flag, 2, flag + flag},
        {QStringLiteral("x") + family + QStringLiteral("y"), 2, QStringLiteral("x") + family},
        {thumbsUpTone + QStringLiteral("z"), 1, thumbsUpTone},
        // More UTF-16 units than the cap, fewer clusters: nothing is cut.
        {family, 1, family},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString cut = Graphemes::truncated(c.text, c.max);
        EXPECT_EQ(cut, c.expected);
        EXPECT_LE(Graphemes::count(cut), std::max<qsizetype>(c.max, 0));
    }
}

} // namespace
