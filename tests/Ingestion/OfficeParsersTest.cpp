// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "IngestionTestSupport.h"

#include "Ingestion/Parsers/DOCXParser.h"
#include "Ingestion/Parsers/PPTXParser.h"

#include <gtest/gtest.h>

using namespace IngestionTest;

namespace {

DOCXParser docxParser()
{
    return DOCXParser({QStringLiteral("docx")}, {});
}

PPTXParser pptxParser()
{
    return PPTXParser({QStringLiteral("pptx")}, {});
}

TEST(DOCXParser, readsBodyTableAndHeaderOfARealDocument)
{
    for (const char *name : {"lecture.docx", "lecture-streamed.docx"}) {
        const auto text = docxParser().parse(fixture(QString::fromLatin1(name)), QString::fromLatin1(name));
        ASSERT_TRUE(text.has_value()) << name;
        EXPECT_TRUE(text->startsWith(QStringLiteral("Membrane Transport\n"))) << name;
        EXPECT_TRUE(text->contains(QStringLiteral("\nPassive Transport\n")));
        EXPECT_TRUE(text->contains(QStringLiteral("sodium-potassium pump exports three sodium ions")));
        // Table cells, one paragraph each.
        EXPECT_TRUE(text->contains(QStringLiteral("Mechanism\nEnergy\nExample\n")));
        EXPECT_TRUE(text->contains(QStringLiteral("Sodium-potassium pump\nATP hydrolysis\n")));
        // Footer before header, after the body.
        const auto footer = text->indexOf(QStringLiteral("Department of Biology, Spring Term"));
        const auto header = text->indexOf(QStringLiteral("Cell Biology 101"));
        const auto body = text->indexOf(QStringLiteral("Remember: the quiz"));
        EXPECT_GT(footer, body);
        EXPECT_GT(header, footer);
    }
}

TEST(DOCXParser, joinsBodyAndLongEnoughHeadersAndFooters)
{
    ZipWriter zip;
    zip.add({QStringLiteral("word/document.xml"), wordXml({QStringLiteral("Hello"), QStringLiteral("World")})});
    zip.add({QStringLiteral("word/header1.xml"), wordXml({QStringLiteral("Page")})});   // 5 characters: left out
    zip.add({QStringLiteral("word/header2.xml"), wordXml({QStringLiteral("Page 1")})}); // 6: kept
    zip.add({QStringLiteral("word/footer1.xml"), wordXml({QStringLiteral("Footer text")})});
    EXPECT_EQ(docxParser().parse(zip.build(), QStringLiteral("a.docx")).value(),
              QStringLiteral("Hello\nWorld\n\n\nFooter text\n\n\nPage 1\n"));

    ZipWriter footerOnly;
    footerOnly.add({QStringLiteral("word/document.xml"), wordXml({})});
    footerOnly.add({QStringLiteral("word/footer1.xml"), wordXml({QStringLiteral("Only the footer")})});
    EXPECT_EQ(docxParser().parse(footerOnly.build(), QStringLiteral("a.docx")).value(), QStringLiteral("Only the footer\n"));
}

TEST(DOCXParser, collectsOnlyTextRuns)
{
    const QByteArray body =
        "<w:document xmlns:w=\"w\" xmlns:m=\"m\"><w:body>"
        "<w:p><w:r><w:t>Visible</w:t></w:r><w:r><w:tab/><w:t xml:space=\"preserve\"> text &amp; more</w:t></w:r>"
        "<w:del><w:r><w:delText>deleted</w:delText></w:r></w:del>"
        "<w:r><w:instrText>PAGE</w:instrText></w:r><m:oMath><m:r><m:t>x</m:t></m:r></m:oMath></w:p>"
        "<w:p><w:r><w:t>Broken";
    ZipWriter zip;
    zip.add({QStringLiteral("word/document.xml"), body});
    // Malformed XML keeps what was read before the error.
    EXPECT_EQ(docxParser().parse(zip.build(), QStringLiteral("a.docx")).value(), QStringLiteral("Visible text & more\n"));
}

TEST(DOCXParser, refusesArchivesWithoutTextOrBody)
{
    const ParserError missing = ParserError::corruptedData(QStringLiteral("No word/document.xml found in DOCX archive"));
    EXPECT_EQ(docxParser().parse("not a zip", QStringLiteral("a.docx")).error(), missing);
    EXPECT_EQ(docxParser().parse(fixture(QStringLiteral("thermodynamics.pptx")), QStringLiteral("a.docx")).error(), missing);

    ZipWriter blank;
    blank.add({QStringLiteral("word/document.xml"), wordXml({QStringLiteral("  ")})});
    EXPECT_EQ(docxParser().parse(blank.build(), QStringLiteral("a.docx")).error(), ParserError::emptyContent());
}

TEST(PPTXParser, readsTwelveSlidesInOrderWithNotes)
{
    const auto text = pptxParser().parse(fixture(QStringLiteral("thermodynamics.pptx")), QStringLiteral("thermo.pptx"));
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->startsWith(QStringLiteral("--- Slide 1 ---\nIntroduction to Thermodynamics\n")));
    qsizetype previous = -1;
    for (int slide = 1; slide <= 12; ++slide) {
        const qsizetype at = text->indexOf(QStringLiteral("--- Slide %1 ---\n").arg(slide));
        EXPECT_GT(at, previous) << "slide " << slide;
        previous = at;
    }
    EXPECT_TRUE(text->contains(QStringLiteral("--- Slide 10 ---\nRefrigerators\n")));
    EXPECT_TRUE(text->contains(QStringLiteral("--- Slide 12 ---\nSummary and Homework\n")));
    // Notes come after every slide.
    const qsizetype notes = text->indexOf(QStringLiteral("--- Speaker Notes ---\n"));
    EXPECT_GT(notes, previous);
    EXPECT_TRUE(text->contains(QStringLiteral("Use the melting ice cube demonstration.")));
    EXPECT_EQ(text->count(QStringLiteral("--- Speaker Notes ---")), 12);
}

TEST(PPTXParser, numbersSlidesByPositionAndFiltersShortNotes)
{
    ZipWriter zip;
    zip.add({QStringLiteral("ppt/slides/slide10.xml"), slideXml({QStringLiteral("Ten")})});
    zip.add({QStringLiteral("ppt/slides/slide2.xml"), slideXml({})}); // empty: skipped, keeps its number
    zip.add({QStringLiteral("ppt/slides/slide1.xml"), slideXml({QStringLiteral("One")})});
    zip.add({QStringLiteral("ppt/slideLayouts/slideLayout1.xml"), slideXml({QStringLiteral("Layout")})});
    zip.add({QStringLiteral("ppt/notesSlides/notesSlide2.xml"), slideXml({QStringLiteral("3")})}); // number field only
    zip.add({QStringLiteral("ppt/notesSlides/notesSlide10.xml"), slideXml({QStringLiteral("Notes for ten")})});
    EXPECT_EQ(pptxParser().parse(zip.build(), QStringLiteral("a.pptx")).value(),
              QStringLiteral("--- Slide 1 ---\nOne\n\n\n--- Slide 3 ---\nTen\n\n\n--- Speaker Notes ---\nNotes for ten\n"));
}

TEST(PPTXParser, refusesPresentationsWithoutSlidesOrText)
{
    EXPECT_EQ(pptxParser().parse(fixture(QStringLiteral("lecture.docx")), QStringLiteral("a.pptx")).error(),
              ParserError::corruptedData(QStringLiteral("No slide XML files found in PPTX archive")));
    ZipWriter blank;
    blank.add({QStringLiteral("ppt/slides/slide1.xml"), slideXml({})});
    EXPECT_EQ(pptxParser().parse(blank.build(), QStringLiteral("a.pptx")).error(), ParserError::emptyContent());
}

TEST(PPTXParser, slideNumberReadsTheDigitsOfTheLastComponent)
{
    EXPECT_EQ(PPTXParser::slideNumber(QStringLiteral("ppt/slides/slide12.xml")), 12);
    EXPECT_EQ(PPTXParser::slideNumber(QStringLiteral("ppt/slides/slide1copy2.xml")), 12);
    EXPECT_EQ(PPTXParser::slideNumber(QStringLiteral("ppt/slides/slide.xml")), 0);
    EXPECT_EQ(PPTXParser::slideNumber(QStringLiteral("ppt9/slides/slide.xml")), 0);
    EXPECT_EQ(PPTXParser::slideNumber(QStringLiteral("ppt/slides/slide99999999999999999999.xml")), 0);
}

} // namespace
