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

TEST(DOCXParser, collectsTextRunsWithTheirSeparators)
{
    const QByteArray body =
        "<w:document xmlns:w=\"w\" xmlns:m=\"m\"><w:body>"
        // Tab stops of the paragraph are no tab characters; the tab inside the run is.
        "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
        "<w:r><w:t>Visible</w:t></w:r><w:r><w:tab/><w:t xml:space=\"preserve\"> text &amp; more</w:t></w:r>"
        "<w:del><w:r><w:delText>deleted</w:delText></w:r></w:del>"
        "<w:r><w:instrText>PAGE</w:instrText></w:r><m:oMath><m:r><m:t>x</m:t></m:r></m:oMath></w:p>"
        "<w:p><w:r><w:t>line</w:t><w:br/><w:t>break</w:t><w:cr/><w:t>return</w:t></w:r></w:p>"
        // Page and date fields (simple and complex) are left out; other fields keep their result.
        "<w:p><w:r><w:t xml:space=\"preserve\">Page </w:t></w:r><w:fldSimple w:instr=\" PAGE \"><w:r><w:t>3</w:t></w:r></w:fldSimple>"
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> DATE \\@ \"d MMMM\" </w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>4 March</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> REF _Ref1 </w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>Table 2</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
        "</w:p></w:body></w:document>";
    ZipWriter zip;
    zip.add({QStringLiteral("word/document.xml"), body});
    EXPECT_EQ(docxParser().parse(zip.build(), QStringLiteral("a.docx")).value(),
              QStringLiteral("Visible\t text & more\nline\nbreak\nreturn\nPage Table 2\n"));
}

TEST(DOCXParser, readsTabsBreaksNotesAndFieldsOfARealDocument)
{
    // The study guide as LibreOffice writes it, and the same parts repacked by Info-ZIP as ZIP64.
    const QString expected = QStringLiteral(
        "Supply and Demand\n"
        "Instructor\tDr. Ada Okafor\n"
        "Course manager\textension 4471\n"
        "Office hours: Tuesday afternoon\nRoom 204 of the Economics building\n"
        "A market reaches equilibrium where the quantity demanded equals the quantity supplied. "
        "A price ceiling below equilibrium causes a shortage.\n"
        "Elasticity measures how strongly quantity responds to price.\n"
        "\n\n"
        "\tMarshall drew the first supply and demand diagram in 1890.\n"
        "\n\n"
        "\tSee chapter four of the textbook for worked elasticity problems.\n"
        "\n\n"
        "Printed  for the midterm\n"
        "\n\n"
        "Microeconomics 110 study guide, page \n");
    for (const char *name : {"study-guide.docx", "study-guide-zip64.docx"})
        EXPECT_EQ(docxParser().parse(fixture(QString::fromLatin1(name)), QString::fromLatin1(name)), expected) << name;
}

TEST(DOCXParser, namesTheBrokenPart)
{
    // A mangled end tag halfway through the body: a failure that says where, not half a document.
    const auto broken = docxParser().parse(fixture(QStringLiteral("study-guide-broken.docx")), QStringLiteral("guide.docx"));
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind, ParserError::Kind::xmlParsingFailed);
    EXPECT_TRUE(broken.error().message().startsWith(QStringLiteral("XML parsing failed: word/document.xml, line ")))
        << broken.error().message().toStdString();

    ZipWriter brokenFooter;
    brokenFooter.add({QStringLiteral("word/document.xml"), wordXml({QStringLiteral("Fine body")})});
    brokenFooter.add({QStringLiteral("word/footer1.xml"), "<w:ftr><w:p><w:r><w:t>Cut off"});
    const auto footer = docxParser().parse(brokenFooter.build(), QStringLiteral("a.docx"));
    ASSERT_FALSE(footer.has_value());
    EXPECT_TRUE(footer.error().detail.startsWith(QStringLiteral("word/footer1.xml, line 1, column ")))
        << footer.error().detail.toStdString();
}

TEST(DOCXParser, saysWhyAPartCouldNotBeRead)
{
    ZipWriter oversized;
    ZipEntry huge{QStringLiteral("word/document.xml"), wordXml({QStringLiteral("small really")})};
    huge.declaredSize = 100ll * 1024 * 1024;
    oversized.add(huge);
    EXPECT_EQ(docxParser().parse(oversized.build(), QStringLiteral("a.docx")).error(),
              ParserError::zipExtractionFailed(QStringLiteral("word/document.xml is over the size cap")));

    ZipWriter damaged;
    ZipEntry garbage{QStringLiteral("word/document.xml"), wordXml({QStringLiteral("never")})};
    garbage.rawData = QByteArray("\xFF\xFF\xFF\xFF not deflate data");
    damaged.add(garbage);
    EXPECT_EQ(docxParser().parse(damaged.build(), QStringLiteral("a.docx")).error(),
              ParserError::zipExtractionFailed(QStringLiteral("word/document.xml is damaged")));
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

TEST(PPTXParser, readsTwelveSlidesInOrderEachWithItsNotes)
{
    const auto text = pptxParser().parse(fixture(QStringLiteral("thermodynamics.pptx")), QStringLiteral("thermo.pptx"));
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->startsWith(QStringLiteral("--- Slide 1 ---\nIntroduction to Thermodynamics\nEnergy, heat and work in physical systems\n"
                                                "\n\n--- Speaker Notes ---\nWelcome everyone; today we cover the first law.\n"
                                                "\n\n--- Slide 2 ---\nSystems and Surroundings\n")))
        << text->toStdString();
    qsizetype previous = -1;
    for (int slide = 1; slide <= 12; ++slide) {
        const qsizetype at = text->indexOf(QStringLiteral("--- Slide %1 ---\n").arg(slide));
        EXPECT_GT(at, previous) << "slide " << slide;
        // Each slide's notes come before the next slide.
        const qsizetype notes = text->indexOf(QStringLiteral("--- Speaker Notes ---"), at);
        const qsizetype next = text->indexOf(QStringLiteral("--- Slide %1 ---").arg(slide + 1));
        EXPECT_TRUE(notes > at && (next < 0 || notes < next)) << "slide " << slide;
        previous = at;
    }
    EXPECT_TRUE(text->contains(QStringLiteral("--- Slide 10 ---\nRefrigerators\n")));
    EXPECT_EQ(text->count(QStringLiteral("--- Speaker Notes ---")), 12);
}

TEST(PPTXParser, followsThePresentationOrderAfterSlidesWereMoved)
{
    // Part names no longer match the order (slide3.xml is the first slide), notes keep theirs;
    // one slide has a line break in a paragraph, another slide-number and date fields.
    const auto text = pptxParser().parse(fixture(QStringLiteral("cell-division.pptx")), QStringLiteral("cells.pptx"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QStringLiteral("--- Slide 1 ---\nCell Division\nMitosis and meiosis compared\n"
                                    "\n\n--- Speaker Notes ---\nStart with the onion root tip photos.\n"
                                    "\n\n--- Slide 2 ---\nMitosis\nProphase, metaphase, anaphase\nand telophase\n"
                                    "\n\n--- Speaker Notes ---\nStudents often swap anaphase and metaphase.\n"
                                    "\n\n--- Slide 3 ---\nMeiosis\nTwo divisions produce four haploid cells\nSlide , shown \n"
                                    "\n\n--- Speaker Notes ---\nCrossing over happens in prophase one.\n"
                                    "\n\n--- Slide 4 ---\nReview Questions\nWhy does meiosis halve the chromosome number?\n"
                                    "\n\n--- Speaker Notes ---\nCollect the exit tickets at the door.\n"));
}

TEST(PPTXParser, ordersByThePresentationPartAndPlacesNotesWithTheirSlide)
{
    const auto rels = [](const QList<std::pair<QString, QString>> &targets) {
        QByteArray xml = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        int id = 1;
        for (const auto &[type, target] : targets)
            xml += "<Relationship Id=\"rId" + QByteArray::number(id++) + "\" Type=\"http://schemas.openxmlformats.org/"
                   "officeDocument/2006/relationships/" + type.toUtf8() + "\" Target=\"" + target.toUtf8() + "\"/>";
        return xml + "</Relationships>";
    };
    ZipWriter zip;
    zip.add({QStringLiteral("ppt/presentation.xml"),
             "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/>"
             "<p:sldId id=\"257\" r:id=\"rId1\"/></p:sldIdLst></p:presentation>"});
    zip.add({QStringLiteral("ppt/_rels/presentation.xml.rels"),
             rels({{QStringLiteral("slide"), QStringLiteral("slides/slide1.xml")},
                   {QStringLiteral("slide"), QStringLiteral("/ppt/slides/slide2.xml")}})});
    zip.add({QStringLiteral("ppt/slides/slide1.xml"), slideXml({QStringLiteral("Second")})});
    zip.add({QStringLiteral("ppt/slides/slide2.xml"), slideXml({})}); // empty, but its notes say something
    zip.add({QStringLiteral("ppt/slides/slide9.xml"), slideXml({QStringLiteral("Not in the list")})});
    zip.add({QStringLiteral("ppt/slides/_rels/slide2.xml.rels"),
             rels({{QStringLiteral("notesSlide"), QStringLiteral("../notesSlides/notesSlide7.xml")}})});
    zip.add({QStringLiteral("ppt/notesSlides/notesSlide7.xml"), slideXml({QStringLiteral("Notes of the first slide")})});
    zip.add({QStringLiteral("ppt/notesSlides/notesSlide8.xml"), slideXml({QStringLiteral("Notes of no slide")})});
    EXPECT_EQ(pptxParser().parse(zip.build(), QStringLiteral("a.pptx")).value(),
              QStringLiteral("--- Slide 1 ---\n\n\n--- Speaker Notes ---\nNotes of the first slide\n"
                             "\n\n--- Slide 2 ---\nSecond\n"
                             "\n\n--- Slide 3 ---\nNot in the list\n"
                             "\n\n--- Speaker Notes ---\nNotes of no slide\n"));
}

TEST(PPTXParser, namesTheBrokenPart)
{
    ZipWriter zip;
    zip.add({QStringLiteral("ppt/slides/slide1.xml"), slideXml({QStringLiteral("Fine")})});
    zip.add({QStringLiteral("ppt/slides/slide2.xml"), "<p:sld><a:p><a:t>Cut off</a:p>"});
    const auto result = pptxParser().parse(zip.build(), QStringLiteral("a.pptx"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ParserError::Kind::xmlParsingFailed);
    EXPECT_TRUE(result.error().detail.startsWith(QStringLiteral("ppt/slides/slide2.xml, line 1, column ")))
        << result.error().detail.toStdString();

    ZipWriter oversized;
    ZipEntry huge{QStringLiteral("ppt/slides/slide1.xml"), slideXml({QStringLiteral("small")})};
    huge.declaredSize = 100ll * 1024 * 1024;
    oversized.add(huge);
    EXPECT_EQ(pptxParser().parse(oversized.build(), QStringLiteral("a.pptx")).error(),
              ParserError::zipExtractionFailed(QStringLiteral("ppt/slides/slide1.xml is over the size cap")));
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
