// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/Graphemes.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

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

// Every cluster boundary of the whole text by the Unicode tables: what the helpers must agree with.
std::vector<qsizetype> tableBoundaries(const QString &text)
{
    std::vector<qsizetype> boundaries;
    if (text.isEmpty())
        return boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary())
        boundaries.push_back(next);
    return boundaries;
}

void expectAgreesWithTables(const QString &text, const std::vector<qsizetype> &caps)
{
    const std::vector<qsizetype> boundaries = tableBoundaries(text);
    const auto clusters = static_cast<qsizetype>(boundaries.size());
    EXPECT_EQ(Graphemes::count(text), clusters);
    for (const qsizetype cap : caps) {
        SCOPED_TRACE(cap);
        EXPECT_EQ(Graphemes::countUpTo(text, cap), std::clamp<qsizetype>(clusters, 0, std::max<qsizetype>(cap, 0)));
        const QString expected = cap <= 0 ? QString() : cap >= clusters ? text : text.left(boundaries[std::size_t(cap - 1)]);
        EXPECT_EQ(Graphemes::truncated(text, cap), expected);
    }
}

// Pieces that stand alone, extend, join, prepend, pair or break, in every order: the quick path
// for plain prose and the stretches handed to the tables must meet without moving a boundary.
TEST(GraphemesTest, AgreesWithTheUnicodeTablesOnMixedText)
{
    const QString pieces[] = {
        QStringLiteral("a"), QStringLiteral("e"), QStringLiteral(" "), QStringLiteral("\u00e9"), QStringLiteral("\u0301"),
        QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\t"), QStringLiteral("\u00a9"), QStringLiteral("\u00ae"),
        QStringLiteral("\u00ad"), QStringLiteral("\u200d"), QStringLiteral("\u2019"), QStringLiteral("\u2014"),
        QStringLiteral("\u2026"), QStringLiteral("\u203c"), QStringLiteral("\u0600"), QStringLiteral("\u0903"),
        QStringLiteral("\u0915"), QStringLiteral("\u4e2d"), QStringLiteral("\u1100"), QStringLiteral("\u1161"),
        QStringLiteral("\u11a8"), QStringLiteral("\uac00"), QStringLiteral("\U0001F1F3"), QStringLiteral("\U0001F468"),
        QStringLiteral("\U0001F3FD"), QStringLiteral("\ufe0f"), QString(QChar(0xD83D)), QString(QChar(0xDE00)),
        // Scripts Qt groups by syllable, and letters that give neutral characters their script.
        QStringLiteral("\u0e01\u0e34"), QStringLiteral("\u0f40"), QStringLiteral("\u1780\u17d2"),
        QStringLiteral("\u0391\u0436"), QStringLiteral("\u3042"), QStringLiteral("the cell membrane "),
    };
    std::mt19937 random(2026);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    for (int round = 0; round < 1000; ++round) {
        QString text;
        const int length = 1 + round % 60;
        for (int i = 0; i < length; ++i)
            text += pieces[pick(random)];
        SCOPED_TRACE(round);
        expectAgreesWithTables(text, {-1, 0, 1, 2, 3, 7, 15, 39, 64, 65, 100, 500});
    }
}

// The bounded walk reads a window about as long as the cap and widens it when clusters are long;
// the window's edge falls inside combining runs, flags and surrogate pairs here.
TEST(GraphemesTest, CapsOnLongTextsMatchTheWholeTextCount)
{
    const QString longCluster = QStringLiteral("o") + QString(300, QChar(0x0301));
    struct Case
    {
        const char *name;
        QString text;
    };
    const Case cases[] = {
        {"plain prose", QString(5000, QLatin1Char('x'))},
        {"flags", QString(flag).repeated(3000)},
        {"odd run of regional indicators", QStringLiteral("\U0001F1F3").repeated(2001)},
        {"long clusters", (longCluster + QStringLiteral("ab")).repeated(40)},
        {"emoji with tones between words", (QStringLiteral("hi ") + thumbsUpTone + family).repeated(700)},
        {"CJK", QStringLiteral("\u4e2d\u6587").repeated(3000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectAgreesWithTables(c.text, {1, 63, 64, 65, 999, 1000, 1001, 2999, 3000, 3001, 6000, 100000});
    }
}

TEST(GraphemesTest, BoundedCountOfAShortTextIsItsCount)
{
    EXPECT_EQ(Graphemes::countUpTo(QString(), 10), 0);
    EXPECT_EQ(Graphemes::countUpTo(QStringLiteral("caf") + eAcute, 60000), 4);
    EXPECT_EQ(Graphemes::countUpTo(flag + family + QStringLiteral("\r\n"), 3), 3);
    EXPECT_EQ(Graphemes::countUpTo(flag + family + QStringLiteral("\r\n"), 2), 2);
    EXPECT_EQ(Graphemes::countUpTo(QStringLiteral("abc"), 0), 0);
}

} // namespace
