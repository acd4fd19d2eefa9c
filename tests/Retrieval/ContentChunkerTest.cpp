// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/ContentChunker.h"
#include "Retrieval/TokenEstimate.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// n distinct words w0 w1 ... so overlaps are recognisable.
QString words(int count, const QString &prefix = "w")
{
    // With a count of zero the loop never runs and the text is empty; words are joined by single
    // spaces, so the word count of the result always equals count.
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(prefix + QString::number(i));
    return list.join(' ');
}

// Fixed fields make every chunk id start with file_42 and the header read this title and the
// lecture category's display name; a tags line appears only when tags is non-empty.
NormalizedContent item(const QString &text, QStringList tags = {})
{
    NormalizedContent content;
    content.id = "file_42";
    content.courseId = 9;
    content.title = "Cell Energy Basics";
    content.textContent = text;
    content.category = ContentCategory::lecture;
    content.sourceType = ContentSourceType::file;
    content.tags = std::move(tags);
    content.lastModified = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    return content;
}

QString bodyOf(const ContentChunk &chunk)
{
    // The header ends at the first blank line, so the body is everything after the first "\n\n";
    // blank lines inside the body stay in it, which the paragraph checks rely on.
    return chunk.text.mid(chunk.text.indexOf("\n\n") + 2);
}

} // namespace

TEST(TokenEstimate, WordsAreRunsBetweenWhiteSpaceAndLineBreaks)
{
    // A line separator and a no-break space divide words as spaces and line feeds do, so the five
    // letters count as five words and surrounding blanks add none.
    EXPECT_EQ(TokenEstimate::wordCount(u"  a  b\nc\u2028d\u00a0e "), 5);
    EXPECT_EQ(TokenEstimate::wordCount(u""), 0);
    // Word counts on each side of 400 and 250 tokens pin the conversion: 308 words give exactly
    // 400 tokens and 309 give 401, while 192 give 249 and 193 give 250.
    EXPECT_EQ(TokenEstimate::tokensForWords(308), 400);
    EXPECT_EQ(TokenEstimate::tokensForWords(309), 401);
    EXPECT_EQ(TokenEstimate::tokensForWords(192), 249);
    EXPECT_EQ(TokenEstimate::tokensForWords(193), 250);
}

TEST(ContentChunker, BlankTextGivesNoChunks)
{
    EXPECT_TRUE(ContentChunker::chunk(item(" \n\t \r\n ")).isEmpty());
    EXPECT_TRUE(ContentChunker::chunkAll({item(""), item("  ")}).isEmpty());
}

TEST(ContentChunker, UpTo400TokensIsOneChunkWithHeaderCounted)
{
    // The line breaks and spaces around the body are dropped, so the stored body is exactly the
    // 308 words, whose 400 tokens sit at the limit.
    const QList<ContentChunk> chunks = ContentChunker::chunk(item("\n  " + words(308) + "  \n"));
    ASSERT_EQ(chunks.size(), 1);
    const ContentChunk &chunk = chunks.first();
    EXPECT_EQ(chunk.id, "file_42_chunk_0");
    EXPECT_EQ(chunk.chunkIndex, 0);
    EXPECT_EQ(chunk.totalChunks, 1);
    EXPECT_EQ(chunk.sourceContentId, "file_42");
    EXPECT_EQ(chunk.courseId, 9);
    EXPECT_EQ(chunk.lastModified, item("").lastModified);
    EXPECT_EQ(chunk.text, "Title: Cell Energy Basics\nType: Lecture Notes\n\n" + words(308));
    EXPECT_EQ(chunk.tokenCount, 409); // 315 words with the header
}

TEST(ContentChunker, HeaderHasTagsLineOnlyWhenThereAreTags)
{
    const NormalizedContent tagged = item("body", {"exam", "study-guide"});
    EXPECT_EQ(ContentChunker::chunkText(tagged, "body"),
              "Title: Cell Energy Basics\nType: Lecture Notes\nTags: exam, study-guide\n\nbody");
    NormalizedContent other = item("body");
    other.category = ContentCategory::uncategorized;
    EXPECT_EQ(ContentChunker::chunkText(other, "body"), "Title: Cell Energy Basics\nType: Other\n\nbody");
}

TEST(ContentChunker, ParagraphsMergeFoldTheTailAndOverlap)
{
    // 250, 250 and 100 words: the first two do not fit together; the 130-token tail folds in.
    const QString p1 = words(250, "a"), p2 = words(250, "b"), p3 = words(100, "c");
    const QList<ContentChunk> chunks = ContentChunker::chunk(item(p1 + "\n\n" + p2 + "\n\n" + p3));
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(bodyOf(chunks[0]), p1);
    // The overlap is the last 38 words of the first body, words 212 to 249 of p1, put before the
    // second body with a blank line; no header words are carried.
    const QString overlap = QStringList(p1.split(' ').mid(250 - 38)).join(' ');
    EXPECT_EQ(bodyOf(chunks[1]), overlap + "\n\n" + p2 + "\n\n" + p3);
    EXPECT_EQ(chunks[1].id, "file_42_chunk_1");
    EXPECT_EQ(chunks[1].totalChunks, 2);
    EXPECT_EQ(chunks[1].tokenCount, TokenEstimate::estimate(chunks[1].text));
}

TEST(ContentChunker, CarriageReturnBetweenLineFeedsDoesNotSplitParagraphs)
{
    // Only adjacent line feeds break a paragraph: a carriage return between them keeps one
    // segment, and four line feeds in a row give one break with no empty segment.
    EXPECT_EQ(ContentChunker::splitIntoSegments("one two\r\n\r\nthree four"), QStringList{"one two\r\n\r\nthree four"});
    EXPECT_EQ(ContentChunker::splitIntoSegments("one two\n\n\n\nthree"), (QStringList{"one two", "three"}));
}

TEST(ContentChunker, LongParagraphIsGroupedBySentences)
{
    QStringList sentences;
    for (int i = 0; i < 30; ++i)
        sentences.append(words(20, QString("S%1x").arg(i)) + ".");
    // 600 words in one paragraph: sentence groups of at most 400 tokens (15 sentences, 300 words).
    const QStringList groups = ContentChunker::groupSentences(sentences.join(' '));
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(TokenEstimate::wordCount(groups[0]), 300);
    EXPECT_TRUE(groups[1].startsWith("S15x0"));

    // One sentence of 1000 words and no sentence end stays one chunk of its own.
    const QList<ContentChunk> chunks = ContentChunker::chunk(item(words(1000)));
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(bodyOf(chunks[0]), words(1000));
}

TEST(ContentChunker, OverlapNeedsMoreThan38WordsInThePreviousBody)
{
    const QString short38 = words(38, "p"), short39 = words(39, "q");
    EXPECT_EQ(ContentChunker::addOverlap({short38, "next"}), (QStringList{short38, "next"}));
    const QStringList withOverlap = ContentChunker::addOverlap({"line\n" + short39, "next"});
    // The previous body has 40 words, since the line feed separates line from q0; only the last
    // 38, q1 to q38, are carried, so the line break never reaches the next chunk.
    EXPECT_EQ(withOverlap[1], QStringList(short39.split(' ').mid(1)).join(' ') + "\n\nnext");
}

TEST(ContentChunker, ChunkAllKeepsItemOrderAndGaplessIds)
{
    NormalizedContent second = item(words(50));
    second.id = "page_intro";
    const QString big = words(300, "a") + "\n\n" + words(300, "b") + "\n\n" + words(300, "c");
    const QList<ContentChunk> chunks = ContentChunker::chunkAll({item(big), second});
    // Each 300-word paragraph is 390 tokens and any two together pass 400, giving three chunks,
    // plus one for the 50-word item; numbering restarts at 0 per item and follows the order given.
    ASSERT_EQ(chunks.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(chunks[i].id, QString("file_42_chunk_%1").arg(i));
    EXPECT_EQ(chunks[3].id, "page_intro_chunk_0");
}
