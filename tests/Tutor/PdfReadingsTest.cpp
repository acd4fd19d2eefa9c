// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/Graphemes.h"
#include "Tutor/Session/PdfReadings.h"

#include <gtest/gtest.h>

using namespace PdfReadings;

TEST(PdfReadings, SimilarityOfCharacterPairs)
{
    const struct
    {
        const char *a, *b;
        double similarity;
    } cases[] = {
        {"", "abc", 0.0},
        {"abc", "", 0.0},
        {"night", "NIGHT", 1.0},
        {"a  b\n\tc", "a b c", 1.0},      // white space folded
        {"abcd", "abce", 2.0 / 4.0},      // {ab, bc, cd} vs {ab, bc, ce}
        {"x", "x", 1.0},                  // a lone character is its own pair
        {"x", "xy", 0.0},
        {"été", "ete", 0.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(textSimilarity(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.similarity)
            << c.a << " / " << c.b;
}

TEST(PdfReadings, PageCleaningAndMathRepair)
{
    EXPECT_EQ(cleanTextLayerPage(QStringLiteral("  \n\t ")), QString());
    EXPECT_EQ(cleanTextLayerPage(QStringLiteral("deriv-\n  ative of f\n\n\n\nNext")), QStringLiteral("derivative of f\n\nNext"));
    EXPECT_EQ(cleanTextLayerPage(QStringLiteral("Chain-\nRule")), QStringLiteral("Chain-\nRule")); // capital: a real hyphen

    const struct
    {
        const char *garbled, *repaired;
    } cases[] = {
        {"Vx+1", "√x+1"},
        {"V(x+1)", "√(x+1)"},
        {"dy dy du", "dy/dx = (dy/du)·(du/dx)"},
        {"y=mx   +   b", "y = mx  +  b"},
        {"f(x)\t=\t2", "f(x) = 2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cleanMathText(QString::fromUtf8(c.garbled)), QString::fromUtf8(c.repaired)) << c.garbled;
}

TEST(PdfReadings, CombineTakesOneReadingWhenTheyAgreeAndBothWhenNot)
{
    const QString page1 = QStringLiteral("The derivative of x^2 is 2x by the power rule, for every real x.");
    const QString page2 = QStringLiteral("The chain rule: the derivative of f(g(x)) is f'(g(x))·g'(x).");

    const Source calc{QStringLiteral("calc.pdf"), QStringLiteral("Calculus I"), 4000};

    // Agreeing readings: the longer one (too short to be judged garbled mathematics: unrepaired).
    auto single = combine({page1, page2}, {page1, page2 + QStringLiteral(" y=1")}, 2, calc);
    ASSERT_TRUE(single);
    EXPECT_EQ(*single, page1 + QStringLiteral("\n\n") + page2 + QStringLiteral(" y=1"));

    // Disagreeing: both, page by page, under the note; a page empty in both is skipped.
    const QString garbled = QStringLiteral("Tlie dcrivativc of x2 is 2x hy thc powcr rulc, for evcry rcal x.");
    auto merged = combine({garbled, QString(), page2}, {page1, QString(), QString()}, 7, calc);
    ASSERT_TRUE(merged);
    EXPECT_TRUE(merged->startsWith(extractionNote(calc)));
    const QString pages = merged->mid(extractionNote(calc).size());
    EXPECT_EQ(pages, QStringLiteral("━━━ Page 1 of 7 ━━━\n") + page1 + QStringLiteral("\n\n[Alternative reading]\n") +
                         garbled + QStringLiteral("\n\n━━━ Page 3 of 7 ━━━\n") + page2);

    // Too little text either way: nothing.
    EXPECT_EQ(combine({QStringLiteral("short")}, {QStringLiteral("tiny")}, 1, calc), std::nullopt);
}

TEST(PdfReadings, ResultIsCappedAtWholeCharacters)
{
    QString flags;
    for (int i = 0; i < 20000; ++i)
        flags += QStringLiteral("🇫🇷");
    const auto text = combine({flags, flags}, {flags, flags}, 2, Source{QStringLiteral("flags.pdf"), {}, 100});
    ASSERT_TRUE(text);
    EXPECT_EQ(Graphemes::count(*text), textCap);
    EXPECT_TRUE(text->endsWith(QStringLiteral("🇫🇷")));
}

// Only a reading the math-corruption check flags is repaired: a history reading's "Part V(a)" and
// a physics "V(t) = 3t" stay as written. The note names the session's course, or none.
TEST(PdfReadings, MathRepairOnlyForFlaggedReadingsAndTheNoteNamesTheCourse)
{
    const auto repeated = [](const char *sentence) {
        QString text;
        while (text.size() < 700)
            text += QString::fromUtf8(sentence);
        return text;
    };
    const QString history = repeated("Part V(a) of the treaty: the velocity V(t) = 3t of the army, x=5 days. ");
    const QString calculus = repeated("The derivative of Vx follows from the chain rule, so f=Vx times 2. ");
    ASSERT_FALSE(needsMathRepair({history}, 4000));
    ASSERT_TRUE(needsMathRepair({calculus}, 4000));

    const Source source{QStringLiteral("week3.pdf"), QStringLiteral("European History"), 4000};
    EXPECT_EQ(combine({history}, {history}, 1, source), history);
    EXPECT_EQ(combine({calculus}, {calculus}, 1, source), cleanMathText(calculus));
    EXPECT_NE(cleanMathText(calculus), calculus);

    // Disagreeing readings: each page's text repaired by its own reading's verdict.
    const auto merged = combine({history}, {calculus}, 1, source);
    ASSERT_TRUE(merged);
    EXPECT_TRUE(merged->contains(cleanMathText(calculus)));
    EXPECT_TRUE(merged->contains(QStringLiteral("[Alternative reading]\n") + history.trimmed()));
    EXPECT_FALSE(merged->contains(QStringLiteral("calculus,")));

    EXPECT_TRUE(extractionNote(source).endsWith(
        QStringLiteral("(course: European History, topic from filename: week3.pdf).\n\n")));
    EXPECT_TRUE(extractionNote(Source{QStringLiteral("notes.pdf"), {}, 10}).endsWith(
        QStringLiteral("(topic from filename: notes.pdf).\n\n")));
}
