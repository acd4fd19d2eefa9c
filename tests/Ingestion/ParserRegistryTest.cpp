// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/AIEnhancedPDFParser.h"
#include "Ingestion/Parsers/DOCXParser.h"
#include "Ingestion/Parsers/DefaultParserRegistry.h"
#include "Ingestion/Parsers/HTMLParser.h"
#include "Ingestion/Parsers/PPTXParser.h"
#include "Ingestion/Parsers/PlainTextParser.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

// One value per concrete parser class the registry holds, plus none, so the assertions compare
// readable enum values instead of pointers or type names.
enum class Expected { pdf, html, docx, pptx, text, none };

// Tries each dynamic_cast in turn and returns the first match; a null pointer, or a parser of a
// class not listed here, gives none, so a new parser class reads as none until a branch is added.
Expected kindOf(const ContentParser *parser)
{
    if (!parser)
        return Expected::none;
    if (dynamic_cast<const AIEnhancedPDFParser *>(parser))
        return Expected::pdf;
    if (dynamic_cast<const HTMLParser *>(parser))
        return Expected::html;
    if (dynamic_cast<const DOCXParser *>(parser))
        return Expected::docx;
    if (dynamic_cast<const PPTXParser *>(parser))
        return Expected::pptx;
    if (dynamic_cast<const PlainTextParser *>(parser))
        return Expected::text;
    return Expected::none;
}

TEST(DefaultParserRegistry, holdsTheFiveParsersInOrder)
{
    const DefaultParserRegistry registry;
    // The order of this list matters: the next test shows that parser() hands back the first
    // parser in it that accepts a file.
    const auto parsers = registry.allParsers();
    ASSERT_EQ(parsers.size(), 5u);
    EXPECT_EQ(kindOf(parsers[0]), Expected::pdf);
    EXPECT_EQ(kindOf(parsers[1]), Expected::html);
    EXPECT_EQ(kindOf(parsers[2]), Expected::docx);
    EXPECT_EQ(kindOf(parsers[3]), Expected::pptx);
    EXPECT_EQ(kindOf(parsers[4]), Expected::text);
    // These counts pin the plain text parser's extension and content type lists, so adding or
    // dropping an entry there means updating them.
    EXPECT_EQ(parsers[4]->supportedExtensions().size(), 37);
    EXPECT_EQ(parsers[4]->supportedContentTypes().size(), 18);
}

TEST(DefaultParserRegistry, picksTheFirstParserThatAccepts)
{
    struct Case
    {
        const char *filename;
        std::optional<QString> mimeType;
        Expected expected;
    };
    // The rows show that a file is taken by its extension or by its MIME type, and either one is
    // enough: essay.docx with an unrelated type still goes to DOCX, and report.txt typed as PDF
    // goes to the PDF parser because that parser comes first. The type is compared
    // case-insensitively but as a whole, parameters included.
    const Case cases[] = {
        {"notes.PDF", std::nullopt, Expected::pdf},                 // extension lower-cased
        {"notes.txt", QStringLiteral("text/html"), Expected::html}, // earlier parser by type wins
        {"report.txt", QStringLiteral("application/pdf"), Expected::pdf},
        {"page.html", QStringLiteral("text/html; charset=utf-8"), Expected::html},
        {"page", QStringLiteral("text/html; charset=utf-8"), Expected::none}, // type compared whole
        {"page", QStringLiteral("TEXT/HTML"), Expected::html},
        {"data.xml", std::nullopt, Expected::text},
        {"README", std::nullopt, Expected::none},
        {"slides.pptx", std::nullopt, Expected::pptx},
        {"essay.docx", QStringLiteral("application/octet-stream"), Expected::docx},
        {"archive.tar.gz", std::nullopt, Expected::none},
        {"folder.pdf/notes", std::nullopt, Expected::none}, // only the last path component counts
        {"notes.RTF", std::nullopt, Expected::text},
    };
    const DefaultParserRegistry registry;
    for (const Case &c : cases)
        EXPECT_EQ(kindOf(registry.parser(QString::fromUtf8(c.filename), c.mimeType)), c.expected) << c.filename;
}

// Each factory's message is checked word for word, so rewording one breaks this test. Those that
// take a detail join a fixed prefix and the detail with a colon and a space.
TEST(ParserError, messagesCarryTheirDetail)
{
    EXPECT_EQ(ParserError::corruptedData(QStringLiteral("bad")).message(), QStringLiteral("Corrupted data: bad"));
    EXPECT_EQ(ParserError::unsupportedFormat(QStringLiteral("x")).message(), QStringLiteral("Unsupported format: x"));
    EXPECT_EQ(ParserError::zipExtractionFailed(QStringLiteral("y")).message(), QStringLiteral("ZIP extraction failed: y"));
    EXPECT_EQ(ParserError::xmlParsingFailed(QStringLiteral("z")).message(), QStringLiteral("XML parsing failed: z"));
    EXPECT_EQ(ParserError::emptyContent().message(), QStringLiteral("No text content extracted"));
    EXPECT_EQ(ParserError::noTextLayer().message(),
              QStringLiteral("The PDF has no text layer: its pages are pictures only, as in a scan"));
    EXPECT_EQ(ParserError::cancelled().message(), QStringLiteral("Reading the document was cancelled"));
}

} // namespace
