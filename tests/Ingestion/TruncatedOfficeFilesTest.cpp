// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Office files cut off before their end, as a download that broke off leaves them: a cut file is
// never read as if it were whole. Either the parse fails and says the file is truncated, or every
// part of the text came through before the cut, the text is the whole file's and the log says
// the file was truncated.
#include "IngestionTestSupport.h"
#include "support/LogCapture.h"

#include "Ingestion/Parsers/DOCXParser.h"
#include "Ingestion/Parsers/PPTXParser.h"
#include "Ingestion/Zip/ZipReader.h"

#include <gtest/gtest.h>

using namespace IngestionTest;

namespace {

const DOCXParser docx({QStringLiteral("docx")}, {});
const PPTXParser pptx({QStringLiteral("pptx")}, {});

// Where the local header of `entry` begins (local headers come before the directory).
qsizetype headerOf(const QByteArray &archive, const char *entry)
{
    const qsizetype name = archive.indexOf(entry);
    return name < 0 ? -1 : name - 30;
}

struct Cut
{
    const char *where;
    qsizetype at;
    const char *failure; // the error's message; nullptr: the whole text, said to be truncated
};

void expectCut(const ContentParser &parser, const QByteArray &whole, const Cut &cut)
{
    SCOPED_TRACE(cut.where);
    ASSERT_GT(cut.at, 0);
    ASSERT_LT(cut.at, whole.size());
    const ParseResult full = parser.parse(whole, QStringLiteral("whole"));
    ASSERT_TRUE(full.has_value());

    LogCapture log;
    const ParseResult result = parser.parse(whole.left(cut.at), QStringLiteral("cut"));
    if (cut.failure) {
        ASSERT_FALSE(result.has_value()) << result->left(80).toStdString();
        EXPECT_EQ(result.error().message(), QString::fromUtf8(cut.failure));
    } else {
        ASSERT_TRUE(result.has_value()) << result.error().message().toStdString();
        EXPECT_EQ(*result, *full);
        EXPECT_EQ(log.linesContaining(QStringLiteral("'cut': the file is truncated, but every")).size(), 1)
            << log.lines().join(u'\n').toStdString();
    }
}

TEST(TruncatedOfficeFiles, aCutWordFileFailsUnlessEveryTextPartCameThrough)
{
    // Sizes in every local header, parts in the order Microsoft Word writes them.
    const QByteArray file = fixture(QStringLiteral("study-guide-office.docx"));
    ASSERT_FALSE(file.isEmpty());
    const Cut cuts[] = {
        {"inside the first header", 12, "ZIP extraction failed: the file is truncated; word/document.xml is missing"},
        {"inside the body", headerOf(file, "word/document.xml") + 120,
         "ZIP extraction failed: word/document.xml is cut off where the file ends"},
        {"inside the body's relationships", headerOf(file, "word/_rels/document.xml.rels") + 90,
         "ZIP extraction failed: word/_rels/document.xml.rels is cut off where the file ends"},
        {"inside the footnotes", headerOf(file, "word/footnotes.xml") + 100,
         "ZIP extraction failed: word/footnotes.xml is cut off where the file ends"},
        {"just before the endnotes", headerOf(file, "word/endnotes.xml"),
         "ZIP extraction failed: the file is truncated; word/endnotes.xml is missing"},
        {"inside the footer", headerOf(file, "word/footer1.xml") + 60,
         "ZIP extraction failed: word/footer1.xml is cut off where the file ends"},
        // After every part the text needs: the rest is styles, settings and properties.
        {"inside the document properties", headerOf(file, "docProps/app.xml") + 80, nullptr},
        {"inside the styles", headerOf(file, "word/styles.xml") + 200, nullptr},
        {"inside the central directory", file.lastIndexOf("PK\x01\x02") - 40, nullptr},
        {"one byte short of the end record", file.size() - 1, nullptr},
    };
    for (const Cut &cut : cuts)
        expectCut(docx, file, cut);
}

TEST(TruncatedOfficeFiles, aCutPresentationFailsUnlessEverySlideAndNoteCameThrough)
{
    const QByteArray file = fixture(QStringLiteral("thermodynamics-office.pptx"));
    ASSERT_FALSE(file.isEmpty());
    const Cut cuts[] = {
        // The report that came with the issue: 4 % of the file gave five slides as a success.
        {"at 4 % of the file", file.size() * 4 / 100,
         "ZIP extraction failed: the file is truncated; ppt/slides/slide1.xml is missing"},
        {"inside slide 5", headerOf(file, "ppt/slides/slide5.xml") + 300,
         "ZIP extraction failed: ppt/slides/slide5.xml is cut off where the file ends"},
        {"between slide 5 and slide 6", headerOf(file, "ppt/slides/_rels/slide6.xml.rels"),
         "ZIP extraction failed: the file is truncated; ppt/slides/slide6.xml is missing"},
        {"after the slides, before the notes", headerOf(file, "ppt/notesSlides/_rels/notesSlide1.xml.rels"),
         "ZIP extraction failed: the file is truncated; ppt/notesSlides/notesSlide1.xml is missing"},
        {"inside the notes of slide 7", headerOf(file, "ppt/notesSlides/notesSlide7.xml") + 100,
         "ZIP extraction failed: ppt/notesSlides/notesSlide7.xml is cut off where the file ends"},
        {"inside a slide layout", headerOf(file, "ppt/slideLayouts/slideLayout3.xml") + 200, nullptr},
        {"inside the central directory", file.lastIndexOf("PK\x01\x02") - 40, nullptr},
    };
    for (const Cut &cut : cuts)
        expectCut(pptx, file, cut);
}

// Every 40th of each file: whatever the cut, a failure that says the file is cut, or the whole
// text. LibreOffice's own files (sizes only after the data) cannot be walked at all once cut.
TEST(TruncatedOfficeFiles, noCutPointGivesPartOfTheTextAsSuccess)
{
    const std::pair<const ContentParser *, const char *> files[] = {
        {&docx, "study-guide-office.docx"},
        {&pptx, "thermodynamics-office.pptx"},
        {&docx, "study-guide.docx"},
        {&pptx, "thermodynamics.pptx"},
    };
    for (const auto &[parser, name] : files) {
        const QByteArray whole = fixture(QString::fromLatin1(name));
        const ParseResult full = parser->parse(whole, QString());
        ASSERT_TRUE(full.has_value()) << name;
        for (int step = 1; step < 40; ++step) {
            const qsizetype at = whole.size() * step / 40;
            const ParseResult result = parser->parse(whole.left(at), QString());
            if (result) {
                EXPECT_EQ(*result, *full) << name << " cut at " << at;
            } else {
                const QString message = result.error().message();
                EXPECT_TRUE(message.contains(QStringLiteral("truncated")) || message.contains(QStringLiteral("cut off")))
                    << name << " cut at " << at << ": " << message.toStdString();
            }
        }
    }
}

TEST(TruncatedOfficeFiles, theReaderSaysHowMuchOfTheArchiveItCouldRead)
{
    ZipWriter zip;
    zip.add({QStringLiteral("word/document.xml"), QByteArray("<r>first</r>")});
    zip.add({QStringLiteral("word/footer1.xml"), QByteArray(4000, 'x')});
    const auto all = [](const QString &) { return true; };

    const QByteArray whole = zip.build();
    EXPECT_EQ(ZipReader::extract(whole, all).integrity, ZipReader::Integrity::whole);

    // Cut inside the second entry: the first is read, the second is refused as cut off.
    const QByteArray cut = zip.build(false).left(whole.indexOf("PK\x03\x04", 4) + 60);
    const auto truncated = ZipReader::extract(cut, all);
    EXPECT_EQ(truncated.integrity, ZipReader::Integrity::truncated);
    EXPECT_EQ(truncated.files.keys(), QStringList{QStringLiteral("word/document.xml")});
    EXPECT_EQ(truncated.refused.value(QStringLiteral("word/footer1.xml")), ZipReader::Refusal::cutOff);

    // Every entry whole, but no directory after them: still truncated.
    EXPECT_EQ(ZipReader::extract(zip.build(false), all).integrity, ZipReader::Integrity::truncated);

    // Its end record, but a directory that does not read: the walk's entries, marked damaged.
    QByteArray mangled = whole;
    mangled[mangled.indexOf("PK\x01\x02")] = 'X';
    const auto damaged = ZipReader::extract(mangled, all);
    EXPECT_EQ(damaged.integrity, ZipReader::Integrity::damaged);
    EXPECT_EQ(damaged.files.size(), 2);

    // A directory entry whose local header is not where it says: refused, not dropped.
    QByteArray moved = whole;
    moved[moved.indexOf("PK\x03\x04", 4) + 3] = 'X';
    EXPECT_EQ(ZipReader::extract(moved, all).refused.value(QStringLiteral("word/footer1.xml")), ZipReader::Refusal::damaged);

    // Not an archive at all: nothing, and nothing said to be cut.
    EXPECT_EQ(ZipReader::extract("plain text, not a ZIP archive", all).integrity, ZipReader::Integrity::whole);
}

} // namespace
