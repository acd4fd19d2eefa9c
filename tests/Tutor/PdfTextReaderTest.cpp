// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The tutor's PDF reader: the reading order of recognised boxes, the render size of a page, and
// whole documents read off the main thread (a text-layer PDF and a scan).

#include "PdfFixtures.h"
#include "Tutor/Session/PdfTextReader.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

PdfTextReader::TextBox box(const char *text, double left, double centreY, double width = 0.1)
{
    return {QString::fromUtf8(text), QRectF(left, centreY - 0.005, width, 0.01)};
}

} // namespace

TEST(PdfTextReader, ReadingOrderFormsLinesFirstThenOrdersThem)
{
    const struct
    {
        const char *name;
        QList<PdfTextReader::TextBox> boxes;
        QStringList lines;
    } cases[] = {
        {"one line, boxes given right to left", {box("world", 0.5, 0.10), box("Hello", 0.1, 0.11)}, {"Hello world"}},
        {"a box more than 0.02 lower starts a line",
         {box("second", 0.1, 0.131), box("first", 0.1, 0.11)},
         {"first", "second"}},
        {"0.019 lower stays on the line", {box("b", 0.5, 0.119), box("a", 0.1, 0.10)}, {"a b"}},
        // Each box within 0.02 of the next but not of the first: a pairwise comparison is no
        // ordering here; as one line they read left to right.
        {"a chain within the tolerance is one line",
         {box("c", 0.1, 0.136), box("b", 0.5, 0.12), box("a", 0.3, 0.104)},
         {"c a b"}},
        {"two columns at the same height share lines",
         {box("right one", 0.55, 0.10, 0.3), box("left one", 0.05, 0.101, 0.3), box("left two", 0.05, 0.15, 0.3),
          box("right two", 0.55, 0.149, 0.3)},
         {"left one right one", "left two right two"}},
        {"blank boxes are dropped", {box("  ", 0.1, 0.1), box("word", 0.2, 0.3)}, {"word"}},
        {"nothing", {}, {}},
    };
    for (const auto &c : cases) {
        QStringList expected;
        for (const auto &line : c.lines)
            expected.append(line);
        EXPECT_EQ(PdfTextReader::readingOrderLines(c.boxes), expected) << c.name;
    }
}

TEST(PdfTextReader, ReadingOrderIsTheSameWhateverOrderTheBoxesComeIn)
{
    // Many boxes on a few tightly spaced lines: the result must not depend on the input order
    // (a comparison that is no strict ordering makes std::sort's result depend on it, or worse).
    QList<PdfTextReader::TextBox> boxes;
    for (int line = 0; line < 12; ++line)
        for (int word = 0; word < 9; ++word)
            boxes.append({QStringLiteral("w%1_%2").arg(line).arg(word),
                          QRectF(0.05 + word * 0.1, 0.05 + line * 0.05 + (word % 3) * 0.006, 0.08, 0.01)});
    const QStringList expected = PdfTextReader::readingOrderLines(boxes);
    ASSERT_EQ(expected.size(), 12);
    EXPECT_EQ(expected.first(), QStringLiteral("w0_0 w0_1 w0_2 w0_3 w0_4 w0_5 w0_6 w0_7 w0_8"));
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(boxes.begin(), boxes.end(), random);
        EXPECT_EQ(PdfTextReader::readingOrderLines(boxes), expected);
    }
}

TEST(PdfTextReader, RenderSizeIsThreeTimesThePageCappedAt25Megapixels)
{
    const struct
    {
        const char *name;
        QSizeF points;
        QSize size;
    } cases[] = {
        {"letter", QSizeF(612, 792), QSize(1836, 2376)},
        {"fractions dropped", QSizeF(100.5, 200.9), QSize(301, 602)},
        {"too small", QSizeF(0.2, 100), QSize()},
        {"empty", QSizeF(), QSize()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PdfTextReader::renderSize(c.points), c.size) << c.name;

    // A poster page (3× would be 108 megapixels) keeps its proportions within the cap.
    const QSize poster = PdfTextReader::renderSize(QSizeF(2592, 4608));
    EXPECT_LE(qint64(poster.width()) * poster.height(), PdfTextReader::maxRenderPixels);
    EXPECT_GT(qint64(poster.width()) * poster.height(), PdfTextReader::maxRenderPixels * 99 / 100);
    EXPECT_NEAR(double(poster.width()) / poster.height(), 2592.0 / 4608.0, 0.001);
}

TEST(PdfTextReader, ReadsAScanByRecognitionInReadingOrder)
{
    const QByteArray scan = PdfFixtures::scannedPdf(
        {{QStringLiteral("Chain rule for composite functions"), QStringLiteral("Differentiate the outer function first")},
         {QStringLiteral("Product rule practice problems")}});
    const auto readings = QCoro::waitFor(PdfTextReader::readPages(scan, QStringLiteral("scan.pdf"), 2));
    ASSERT_TRUE(readings);
    EXPECT_EQ(readings->pageCount, 2);
    EXPECT_EQ(readings->textLayer, QStringList({QString(), QString()}));
    ASSERT_EQ(readings->recognition.size(), 2);
    const QString first = readings->recognition[0];
    EXPECT_TRUE(first.contains(QStringLiteral("Chain rule for composite functions"))) << first.toStdString();
    EXPECT_LT(first.indexOf(QStringLiteral("Chain")), first.indexOf(QStringLiteral("outer"))) << first.toStdString();
    EXPECT_TRUE(readings->recognition[1].contains(QStringLiteral("Product rule"))) << readings->recognition[1].toStdString();

    // No text layer: the merged form, the recognised pages under their headers.
    const auto text = QCoro::waitFor(PdfTextReader::readPdf(scan, QStringLiteral("scan.pdf")));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->startsWith(QStringLiteral("⚠️ PDF EXTRACTION NOTE"))) << text->toStdString();
    EXPECT_TRUE(text->contains(QStringLiteral("━━━ Page 2 of 2 ━━━\nProduct rule"))) << text->toStdString();
}

TEST(PdfTextReader, ATextLayerThatRecognitionConfirmsIsOneReading)
{
    const QStringList lines{QStringLiteral("Photosynthesis turns light into chemical energy."),
                            QStringLiteral("Chlorophyll absorbs red and blue light strongly.")};
    const auto text = QCoro::waitFor(PdfTextReader::readPdf(PdfFixtures::textPdf(lines), QStringLiteral("notes.pdf")));
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->contains(QStringLiteral("EXTRACTION NOTE"))) << text->toStdString();
    EXPECT_TRUE(text->contains(QStringLiteral("Chlorophyll absorbs red and blue light"))) << text->toStdString();
}

TEST(PdfTextReader, NotAPdfOrNoTextGivesNothing)
{
    EXPECT_FALSE(QCoro::waitFor(PdfTextReader::readPdf(QByteArray("%PDF-1.4 broken"), QStringLiteral("x.pdf"))));
    EXPECT_FALSE(QCoro::waitFor(PdfTextReader::readPdf(QByteArray(), QStringLiteral("x.pdf"))));
    const QByteArray blank = PdfFixtures::scannedPdf({{}});
    EXPECT_FALSE(QCoro::waitFor(PdfTextReader::readPdf(blank, QStringLiteral("blank.pdf"))));
}
