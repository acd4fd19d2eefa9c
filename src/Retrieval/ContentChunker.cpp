// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/ContentChunker.h"

#include "Platform/Graphemes.h"
#include "Retrieval/RetrievalLog.h"
#include "Retrieval/TokenEstimate.h"

#include <QTextBoundaryFinder>

namespace ContentChunker {

namespace {

using TokenEstimate::tokensForWords;
using TokenEstimate::wordCount;

// A piece of text with its word count, so joining pieces never recounts them: pieces are trimmed
// and joined with white space, so the words of a join are the sum of the parts' words.
struct Piece
{
    QString text;
    std::int64_t words = 0;
};

// Splits on runs of any QChar::isSpace character. The loop runs one step past the end so that the
// final word is closed as if a separator followed it. For example, "a  b\n" gives ["a", "b"], and
// empty or all-space text gives an empty list.
QStringList wordsOf(QStringView text)
{
    QStringList words;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool separator = i == text.size() || text[i].isSpace();
        if (separator) {
            if (start >= 0)
                words.append(text.mid(start, i - start).toString());
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return words;
}

// Greedily packs consecutive trimmed sentences into groups whose combined word estimate stays
// within maxChunkTokens. A single sentence over the limit still becomes a group of its own and is
// never cut further. When the finder yields no non-empty sentence, the paragraph comes back whole
// with the caller's word count, so nothing is recounted.
QList<Piece> groupSentencePieces(const QString &paragraph, std::int64_t paragraphWords)
{
    QList<Piece> groups;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, paragraph);
    Piece current;
    bool anySentence = false;
    qsizetype start = 0;
    while (true) {
        // Starting from position 0, each boundary marks the end of the sentence that began at the
        // previous one; -1 means the text is used up.
        const qsizetype end = finder.toNextBoundary();
        if (end == -1)
            break;
        const QString sentence = paragraph.mid(start, end - start).trimmed();
        start = end;
        // Stretches that are only white space between two boundaries are skipped and do not start
        // or close a group.
        if (sentence.isEmpty())
            continue;
        anySentence = true;
        const std::int64_t sentenceWords = wordCount(sentence);
        if (current.text.isEmpty()) {
            current = {sentence, sentenceWords};
        } else if (tokensForWords(current.words + sentenceWords) <= maxChunkTokens) {
            current.text += QLatin1Char(' ') + sentence;
            current.words += sentenceWords;
        } else {
            groups.append(current);
            current = {sentence, sentenceWords};
        }
    }
    if (!anySentence)
        return {Piece{paragraph, paragraphWords}};
    if (!current.text.isEmpty())
        groups.append(current);
    return groups;
}

// Splits only on the exact sequence "\n\n". Extra newlines are left on a piece and removed by the
// trim, so "a\n\n\n\nb" yields two segments with the empty middle piece dropped. Paragraphs within
// budget stay whole, and longer ones are replaced by their sentence groups in order.
QList<Piece> segmentPieces(const QString &trimmedText)
{
    QList<Piece> segments;
    const QStringList pieces = trimmedText.split(QStringLiteral("\n\n"));
    for (const QString &piece : pieces) {
        const QString paragraph = piece.trimmed();
        if (paragraph.isEmpty())
            continue;
        const std::int64_t words = wordCount(paragraph);
        if (tokensForWords(words) <= maxChunkTokens)
            segments.append({paragraph, words});
        else
            segments.append(groupSentencePieces(paragraph, words));
    }
    return segments;
}

// Packs consecutive segments, joined by a blank line, until adding the next would pass
// maxChunkTokens; then the current body is closed and the segment starts a new one.
QList<Piece> mergePieces(const QList<Piece> &segments)
{
    QList<Piece> bodies;
    Piece current;
    for (const Piece &segment : segments) {
        if (current.text.isEmpty()) {
            current = segment;
        } else if (tokensForWords(current.words + segment.words) <= maxChunkTokens) {
            current.text += QStringLiteral("\n\n") + segment.text;
            current.words += segment.words;
        } else {
            bodies.append(current);
            current = segment;
        }
    }
    if (!current.text.isEmpty()) {
        // The last body is folded into the one before it when it is short, even if that pushes the
        // previous body past maxChunkTokens. For example, bodies estimated at 390 and 120 tokens
        // become one body, since 120 < 250. A lone short body stays as it is, because there is
        // nothing before it.
        if (tokensForWords(current.words) < minTailTokens && !bodies.isEmpty()) {
            bodies.last().text += QStringLiteral("\n\n") + current.text;
            bodies.last().words += current.words;
        } else {
            bodies.append(current);
        }
    }
    return bodies;
}

QStringList texts(const QList<Piece> &pieces)
{
    QStringList result;
    result.reserve(pieces.size());
    for (const Piece &piece : pieces)
        result.append(piece.text);
    return result;
}

// The id is the item id, then "_chunk_", then the index, so item "abc" at index 2 gets
// "abc_chunk_2". tokenCount is estimated on the full text including the header, not on the body
// alone.
ContentChunk makeChunk(const NormalizedContent &item, const QString &body, qsizetype index, qsizetype total)
{
    ContentChunk chunk;
    chunk.id = item.id + QStringLiteral("_chunk_") + QString::number(index);
    chunk.courseId = item.courseId;
    chunk.sourceContentId = item.id;
    chunk.sourceType = item.sourceType;
    chunk.title = item.title;
    chunk.category = item.category;
    chunk.tags = item.tags;
    chunk.text = chunkText(item, body);
    chunk.chunkIndex = index;
    chunk.totalChunks = total;
    chunk.tokenCount = TokenEstimate::estimate(chunk.text);
    chunk.lastModified = item.lastModified;
    return chunk;
}

} // namespace

// The Tags line is left out entirely when the item has no tags; a blank line always separates the
// header from the body.
QString chunkText(const NormalizedContent &item, const QString &body)
{
    QString text = QStringLiteral("Title: ") + item.title + QStringLiteral("\nType: ") + displayName(item.category);
    if (!item.tags.isEmpty())
        text += QStringLiteral("\nTags: ") + item.tags.join(QStringLiteral(", "));
    text += QStringLiteral("\n\n") + body;
    return text;
}

QStringList splitIntoSegments(const QString &trimmedText) { return texts(segmentPieces(trimmedText)); }

QStringList groupSentences(const QString &paragraph)
{
    return texts(groupSentencePieces(paragraph, wordCount(paragraph)));
}

QStringList mergeSegments(const QStringList &segments)
{
    QList<Piece> pieces;
    pieces.reserve(segments.size());
    for (const QString &segment : segments)
        pieces.append({segment, wordCount(segment)});
    return texts(mergePieces(pieces));
}

// Each body after the first is prefixed with the last overlapWords words of the previous input
// body, not of the already-prefixed result, so overlaps never chain. Those words are rejoined with
// single spaces, so any line breaks inside the overlap are lost. The comparison is strict, so a
// previous body of 38 words or fewer adds nothing. A previous body of 100 words contributes its
// words 62 to 99.
QStringList addOverlap(const QStringList &bodies)
{
    if (bodies.size() < 2)
        return bodies;
    QStringList result{bodies.first()};
    for (qsizetype i = 1; i < bodies.size(); ++i) {
        const QStringList previousWords = wordsOf(bodies[i - 1]);
        if (previousWords.size() > overlapWords) {
            const QString overlap = previousWords.mid(previousWords.size() - overlapWords).join(QLatin1Char(' '));
            result.append(overlap + QStringLiteral("\n\n") + bodies[i]);
        } else {
            result.append(bodies[i]);
        }
    }
    return result;
}

// Empty or all-space text yields no chunks. Text whose estimate fits maxChunkTokens becomes a
// single chunk, index 0 of 1, without overlap. Anything longer goes through segmenting, merging
// and overlap, and every chunk records the same total.
QList<ContentChunk> chunk(const NormalizedContent &item)
{
    const QString trimmed = item.textContent.trimmed();
    if (trimmed.isEmpty())
        return {};
    const std::int64_t sourceTokens = TokenEstimate::estimate(trimmed);
    if (sourceTokens <= maxChunkTokens)
        return {makeChunk(item, trimmed, 0, 1)};

    const QStringList bodies = addOverlap(texts(mergePieces(segmentPieces(trimmed))));
    QList<ContentChunk> chunks;
    chunks.reserve(bodies.size());
    for (qsizetype i = 0; i < bodies.size(); ++i)
        chunks.append(makeChunk(item, bodies[i], i, bodies.size()));

    qCInfo(lcChunker).noquote()
        << QStringLiteral("📦 [Chunker] '%1' → %2 chunks (source: %3 tokens, overlap: %4 tokens)")
               .arg(Graphemes::truncated(item.title, 40))
               .arg(chunks.size())
               .arg(sourceTokens)
               .arg(loggedOverlapTokens);
    return chunks;
}

// Chunks are appended item by item in input order; items with no text add nothing.
QList<ContentChunk> chunkAll(const QList<NormalizedContent> &items)
{
    QList<ContentChunk> chunks;
    for (const NormalizedContent &item : items)
        chunks.append(chunk(item));
    return chunks;
}

} // namespace ContentChunker
