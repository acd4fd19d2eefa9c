// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/IngestionTestSupport.h"
#include "Platform/Graphemes.h"
#include "Tutor/Session/WordReader.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

// Builds a minimal docx archive with a content-types entry and one part holding the body inside a
// w:document, so a case can move that part away from word/document.xml.
QByteArray docx(const QByteArray &body, const QString &partName = QStringLiteral("word/document.xml"))
{
    IngestionTest::ZipWriter zip;
    zip.add({QStringLiteral("[Content_Types].xml"), "<Types/>"});
    zip.add({partName, "<?xml version=\"1.0\"?><w:document xmlns:w=\"w\"><w:body>" + body + "</w:body></w:document>"});
    return zip.build();
}

// Wraps text in one paragraph of one run; xml:space="preserve" keeps the spaces that the folding
// case relies on.
QByteArray paragraph(const QByteArray &text)
{
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

} // namespace

TEST(WordReader, ReadsTheTextRunsInOrder)
{
    // Each case pairs bytes with the expected text. A w:tab reads as a space, a white-space-only
    // paragraph between two others folds to one blank line, and runless, partless, broken or empty
    // input gives nullopt.
    const struct
    {
        const char *name;
        QByteArray bytes;
        std::optional<QString> text;
    } cases[] = {
        {"two runs", docx("<w:p><w:r><w:t>Cell</w:t></w:r><w:r><w:tab/><w:t>biology</w:t></w:r></w:p>"),
         QStringLiteral("Cell biology")},
        {"references read", docx(paragraph("AT&amp;T &lt;b&gt; &#233;t&#xE9;")), QStringLiteral("AT&T <b> été")},
        {"long space folded", docx(paragraph("One") + paragraph("   ") + paragraph("Two")), QStringLiteral("One\n\nTwo")},
        {"no runs", docx("<w:p><w:r><w:tab/></w:r></w:p>"), std::nullopt},
        {"no document part", docx(paragraph("Hidden"), QStringLiteral("word/other.xml")), std::nullopt},
        {"not an archive", QByteArray("PK\x03\x04 broken"), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WordReader::extractDocxText(c.bytes, QStringLiteral("essay.docx")), c.text) << c.name;
}

TEST(WordReader, CapsAtWholeCharactersAndReadsOffTheMainThread)
{
    QByteArray long_;
    // Each flag is four UTF-16 units and one grapheme, so a size of exactly textCap * 4 shows the
    // cap cut between flags, never inside one.
    for (int i = 0; i < 30001; ++i)
        long_ += "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"; // one flag, two code points
    const QByteArray bytes = docx(paragraph(long_));
    const auto text = QCoro::waitFor(WordReader::readDocx(bytes, QStringLiteral("flags.docx")));
    ASSERT_TRUE(text);
    EXPECT_EQ(Graphemes::count(*text), WordReader::textCap);
    EXPECT_EQ(text->size(), WordReader::textCap * 4);
    // The off-thread read must give the same text as the direct extraction.
    EXPECT_EQ(text, WordReader::extractDocxText(bytes, QStringLiteral("flags.docx")));
}
