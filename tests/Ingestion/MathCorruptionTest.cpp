// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/MathCorruption.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace MathCorruption;

namespace {

// `total` words, the first `mathWords` of them "matrix", the rest "plain"; then `symbols`
// slashes glued to the last word.
QString text(int total, int mathWordCount, int symbols = 0)
{
    QStringList words;
    for (int i = 0; i < total; ++i)
        words.append(i < mathWordCount ? QStringLiteral("matrix") : QStringLiteral("plain"));
    return words.join(u' ') + QString(symbols, u'/');
}

TEST(MathCorruption, wordPercentageCountsWholeMathWords)
{
    EXPECT_DOUBLE_EQ(mathWordPercentage(QStringLiteral("Theorem: (proof) MATRIX, Lemma.")), 100.0);
    EXPECT_DOUBLE_EQ(mathWordPercentage(QStringLiteral("theorems matrices eigen-value vector")), 25.0);
    EXPECT_DOUBLE_EQ(mathWordPercentage(QStringLiteral("  \n ")), 0.0);
    EXPECT_DOUBLE_EQ(mathWordPercentage(QStringLiteral("x = vector")), 100.0 / 3.0); // "=" is no punctuation
    // Only ASCII letters lower-case into a math word (the Kelvin sign into "k", which none has).
    EXPECT_DOUBLE_EQ(mathWordPercentage(QString::fromUtf8("NORM\u2026 \u00ABLimit\u00BB Vect\u00F6r")), 200.0 / 3.0);
}

TEST(MathCorruption, symbolDensityIgnoresWhitespaceOnly)
{
    EXPECT_DOUBLE_EQ(mathSymbolDensity(QStringLiteral("")), 0.0);
    EXPECT_DOUBLE_EQ(mathSymbolDensity(QStringLiteral("a / b")), 1000.0 / 3.0);
    EXPECT_DOUBLE_EQ(mathSymbolDensity(QString::fromUtf8("∫∑√≤πα ΔΩΣΠ")), 1000.0);
    EXPECT_DOUBLE_EQ(mathSymbolDensity(QStringLiteral("\u2206\u2126\u2211\u220F")), 500.0);     // increment and ohm signs are look-alikes
    EXPECT_DOUBLE_EQ(mathSymbolDensity(QStringLiteral("1.,a")), 0.0);       // digits and punctuation count in the total
    EXPECT_DOUBLE_EQ(mathSymbolDensity(QString::fromUtf8("\U0001F600/")), 500.0);  // one scalar, two UTF-16 units
    EXPECT_DOUBLE_EQ(mathSymbolDensity(QString::fromUtf8("e\u0301 \u00A0\u2028/")), 1000.0 / 3.0); // a mark counts; NBSP and LS are blanks
}

TEST(MathCorruption, needsOCRAtTheBoundaries)
{
    // 100 words of 5-6 letters: well over 500 characters.
    const struct
    {
        QString text;
        qint64 bytes;
        bool expected;
        const char *why;
    } cases[] = {
        {text(100, 1), 1000, true, "1 math word in 100 (exactly 1.0 %)"},
        {text(101, 1), 1000, false, "1 in 101 is under 1 %"},
        {text(100, 5), 104'857'600, true, "100 MiB is still tested"},
        {text(100, 5), 104'857'601, false, "over 100 MiB"},
        {text(100, 5, 1), 1000, true, "few symbols"},
        {text(100, 5, 30), 1000, false, "symbols survived"},
        {QString(499, u'a'), 1000, false, "too short"},
        {QStringLiteral("   \n\t  "), 1000, false, "only white space"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(needsOCR(c.text, c.bytes), c.expected) << c.why;

    // Blanks at the ends never help to reach 500 characters.
    const QString short499 = QStringLiteral("matrix ") + QString(492, u'x');
    ASSERT_EQ(short499.size(), 499);
    EXPECT_FALSE(needsOCR(QStringLiteral("   ") + short499 + QStringLiteral("\n\n"), 10));
}

TEST(MathCorruption, densityBoundIsExclusive)
{
    // 1000 non-blank scalars with exactly 2 symbols: density 2.0 answers no; 1 symbol answers yes.
    auto build = [](int symbols) {
        QString base = QStringLiteral("matrix ");
        QString body = base;
        while (body.size() - body.count(u' ') < 1000 - symbols)
            body += u'a';
        body += QString(symbols, u'^');
        return body;
    };
    EXPECT_DOUBLE_EQ(mathSymbolDensity(build(2)), 2.0);
    EXPECT_FALSE(needsOCR(build(2), 10));
    EXPECT_TRUE(needsOCR(build(1), 10));
}

} // namespace
