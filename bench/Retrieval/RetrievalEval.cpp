// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Runs the labelled documentation courses (tests/Retrieval/data/documentation-courses.json)
// through the app's own path: each document is read with the app's HTML parser, the course is
// ingested by the retriever (chunker, sentence embedding, vector index), and every question is
// asked three ways: the hybrid retriever as the app asks it, the vector search alone, and BM25
// over all of the course's chunks. The ranked chunk ids and every chunk's text are written as
// JSON for tests/Retrieval/data/score-retrieval.py, which adds the SQLite FTS5 baseline and
// scores them.
//
//   retrieval_eval --set <documentation-courses.json> --out <result.json> [--k 10] [--model <file>]
#include "Ingestion/Parsers/HTMLParser.h"
#include "Platform/SentenceEmbedding.h"
#include "Retrieval/ContentChunker.h"
#include "Retrieval/EmbeddingService.h"
#include "Retrieval/SemanticRetriever.h"
#include "Retrieval/VectorStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <numeric>

namespace {

using nlohmann::json;

// Reads a JSON string into a QString; it is used for ids, titles, texts, categories, tags and
// document names taken from the set.
QString str(const json &value) { return QString::fromStdString(value.get<std::string>()); }
std::string std8(const QString &text) { return text.toStdString(); }

// DocBook articles read as the HTML they are rendered to: paragraphs, titles and list items as
// blocks, the KDE entities spelled out.
QString docbookAsHtml(QString text)
{
    // The rules run in list order, and that order matters: &kstars; becomes "KStars" before the
    // general entity rule would turn it into plain "kstars". Any other named entity except the
    // five XML ones and numeric references keeps just its name, e.g. "&konqueror;" gives
    // "konqueror". Block tags, opening or closing, all become "<p>" so their texts stay separate
    // blocks. The list is static, so the patterns are compiled once.
    static const QList<std::pair<QRegularExpression, QString>> rules = {
        {QRegularExpression(QStringLiteral("<!DOCTYPE[^>]*>|<\\?[^>]*\\?>")), QString()},
        {QRegularExpression(QStringLiteral("&kstars;")), QStringLiteral("KStars")},
        {QRegularExpression(QStringLiteral("&(?!amp;|lt;|gt;|quot;|apos;|#)([A-Za-z][A-Za-z0-9.-]*);")), QStringLiteral("\\1")},
        {QRegularExpression(QStringLiteral("</?(para|simpara|title|listitem|sect\\d|section|entry|row)\\b[^>]*>")),
         QStringLiteral("<p>")},
    };
    for (const auto &[pattern, replacement] : rules)
        text.replace(pattern, replacement);
    return text;
}

QString firstTitle(const QString &source)
{
    // Non-greedy, dot matching newlines and case-insensitive, so a "<TITLE>" split over lines
    // still matches, and only the first title in the source is taken.
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title>"),
                                          QRegularExpression::DotMatchesEverythingOption
                                              | QRegularExpression::CaseInsensitiveOption);
    const auto match = title.match(source);
    if (!match.hasMatch())
        return {};
    QString text = match.captured(1);
    // Inner markup is dropped, e.g. "<title>Using <app>KStars</app></title>" gives "Using KStars".
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    // Entities are removed outright here, unlike in docbookAsHtml, which keeps their names.
    text.replace(QRegularExpression(QStringLiteral("&[A-Za-z]+;")), QString());
    return text.simplified();
}

// Keeps the store's ranking order, so position i in the list is rank i + 1.
QStringList topIds(const QList<VectorSearchResult> &hits)
{
    QStringList ids;
    for (const auto &hit : hits)
        ids.append(hit.entry.chunkId);
    return ids;
}

json toJson(const QStringList &ids)
{
    json array = json::array();
    for (const QString &id : ids)
        array.push_back(std8(id));
    return array;
}

} // namespace

// Exits with 2 on missing arguments, 1 on any read, parse, model or write failure, and 0 after
// writing the result.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Silences the app's own logging categories so stderr carries only this tool's progress and
    // error lines.
    QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false"));
    QString setPath, outPath, modelPath;
    int k = 10;
    const QStringList args = app.arguments();
    // Arguments are read in flag/value pairs: a trailing flag with no value is ignored, an unknown
    // flag also skips the argument after it, and a non-numeric --k becomes 0.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--set")
            setPath = args[i + 1];
        else if (args[i] == "--out")
            outPath = args[i + 1];
        else if (args[i] == "--k")
            k = args[i + 1].toInt();
        else if (args[i] == "--model")
            modelPath = args[i + 1];
    }
    if (setPath.isEmpty() || outPath.isEmpty()) {
        std::fprintf(stderr, "usage: retrieval_eval --set <file.json> --out <result.json> [--k 10] [--model <file>]\n");
        return 2;
    }
    QFile setFile(setPath);
    if (!setFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(setPath));
        return 1;
    }
    const json set = json::parse(setFile.readAll().toStdString());

    QTemporaryDir dataDir;
    // The data folder points at a temporary directory that is removed when dataDir is destroyed at
    // the end of main; it is set before the shared services below are reset.
    qputenv("VEMPARISTO_DATA_DIR", dataDir.path().toUtf8());
    // With no --model, a default-constructed Loader is passed rather than a file loader.
    EmbeddingService::resetShared(modelPath.isEmpty() ? EmbeddingService::Loader{} : EmbeddingService::fileLoader(modelPath));
    VectorStore::resetShared();
    EmbeddingService &embeddings = EmbeddingService::shared();
    if (!embeddings.isAvailable()) {
        std::fprintf(stderr, "no sentence embedding available\n");
        return 1;
    }
    SemanticRetriever &retriever = SemanticRetriever::shared();
    HTMLParser html({QStringLiteral("html")}, {});

    json out;
    out["model"] = std8(embeddings.modelIdentity()->first);
    out["k"] = k;
    out["courses"] = json::array();
    // Both maps are filled for every course before any question is asked, so each question can
    // reach its own course and every other one; tokensByCourse[id][i] belongs to
    // chunksByCourse[id][i].
    QHash<std::int64_t, QList<ContentChunk>> chunksByCourse;
    QHash<std::int64_t, QList<QStringList>> tokensByCourse;
    for (const auto &course : set["courses"]) {
        const std::int64_t courseId = course["id"].get<std::int64_t>();
        // With no "folder" the document path becomes "/" followed by the name.
        const QString folder = QString::fromStdString(course.value("folder", std::string()));
        const bool docbook = course.value("format", std::string()) == "docbook";
        QList<NormalizedContent> items;
        // A course written out in the set itself: its items' texts, categories and tags.
        for (const auto &written : course.value("items", json::array())) {
            NormalizedContent item;
            item.id = QStringLiteral("file_") + str(written["id"]);
            item.courseId = courseId;
            item.title = str(written["title"]);
            item.textContent = str(written["text"]);
            // A category text that is not recognised falls back to reading.
            item.category = contentCategoryFromText(str(written["category"])).value_or(ContentCategory::reading);
            for (const auto &tag : written.value("tags", json::array()))
                item.tags.append(str(tag));
            item.ingestedAt = QDateTime::currentDateTimeUtc();
            items.append(item);
        }
        for (const auto &document : course.value("documents", json::array())) {
            const QString name = str(document);
            QFile file(folder + QLatin1Char('/') + name);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "missing %s (install the Debian package %s)\n", qPrintable(file.fileName()),
                             course["debianPackage"].get<std::string>().c_str());
                return 1;
            }
            const QByteArray bytes = file.readAll();
            const QString source = QString::fromUtf8(bytes);
            // DocBook sources are rewritten as HTML and passed to the static text extractor; other
            // documents go through the parser with their raw bytes and file name.
            const auto text = docbook ? HTMLParser::extractText(docbookAsHtml(source)) : html.parse(bytes, name);
            if (!text) {
                std::fprintf(stderr, "cannot parse %s\n", qPrintable(name));
                return 1;
            }
            NormalizedContent item;
            // The id is the name up to its first dot: "observatory.docbook" gives
            // "file_observatory", and "a.b.html" gives "file_a".
            item.id = QStringLiteral("file_") + name.section(QLatin1Char('.'), 0, 0);
            item.courseId = courseId;
            // Falls back to the file name when the source has no usable title.
            item.title = firstTitle(source);
            if (item.title.isEmpty())
                item.title = name;
            item.textContent = *text;
            item.category = ContentCategory::reading;
            item.ingestedAt = QDateTime::currentDateTimeUtc();
            items.append(item);
        }
        // The chunks are made here, apart from ingestion, and feed the BM25 baseline and the JSON;
        // only ingestBlocking is inside the timed span.
        const QList<ContentChunk> chunks = ContentChunker::chunkAll(items);
        QElapsedTimer timer;
        timer.start();
        retriever.ingestBlocking(items, courseId);
        // Nanoseconds to milliseconds: 2,500,000 ns gives 2.5 ms.
        const double ingestMs = double(timer.nsecsElapsed()) / 1e6;
        chunksByCourse.insert(courseId, chunks);
        QList<QStringList> tokens;
        json chunkArray = json::array();
        for (const ContentChunk &chunk : chunks) {
            // Tokens are appended in chunk order, so index i in tokens matches chunks[i], which
            // the BM25 ranking below relies on.
            tokens.append(SemanticRetriever::tokenize(chunk.text));
            chunkArray.push_back({{"id", std8(chunk.id)}, {"item", std8(chunk.sourceContentId)}, {"text", std8(chunk.text)}});
        }
        tokensByCourse.insert(courseId, tokens);
        out["courses"].push_back({{"id", courseId}, {"items", items.size()}, {"chunks", chunkArray}, {"ingestMs", ingestMs}});
        std::fprintf(stderr, "course %lld: %lld documents, %lld chunks, ingested in %.0f ms\n", (long long)courseId,
                     (long long)items.size(), (long long)chunks.size(), ingestMs);
    }

    out["questions"] = json::array();
    double embedNs = 0, retrieveNs = 0;
    int asked = 0;
    for (const auto &question : set["questions"]) {
        const std::int64_t courseId = question["course"].get<std::int64_t>();
        const QString query = str(question["question"]);
        QElapsedTimer timer;
        timer.start();
        // Only the hybrid retrieval is inside this timed span; the query embedding is timed apart
        // below.
        const QList<RetrievalResult> hybrid = retriever.retrieveBlocking(query, courseId, k, false);
        retrieveNs += double(timer.nsecsElapsed());
        QStringList hybridIds;
        for (const RetrievalResult &result : hybrid)
            hybridIds.append(result.chunkId);

        // The intent selects both the store's filtering and the minimum score passed to it, and is
        // written out with each question.
        const QueryIntent intent = QueryIntents::classify(query);
        timer.restart();
        const auto vector = embeddings.embed(query);
        embedNs += double(timer.nsecsElapsed());
        // Every question counts toward the averages, including those whose embedding gave no
        // vector.
        ++asked;
        QStringList vectorIds, candidateIds, unfilteredIds;
        json scores = json::object();
        json unrelated = json::object();
        // Without a vector the four vector-based lists stay empty and both score objects stay {}.
        if (vector) {
            vectorIds = topIds(VectorStore::shared().search(*vector, courseId, k, intent,
                                                            SemanticRetriever::defaultMinimumScore(intent)));
            candidateIds = topIds(VectorStore::shared().searchWithKeywordCandidates(
                *vector, SemanticRetriever::tokenize(query), courseId, 15, k, intent, SemanticRetriever::defaultMinimumScore(intent)));
            // -2.0f is passed in place of the intent's default minimum score, and the list is
            // capped at 15.
            unfilteredIds = topIds(VectorStore::shared().search(*vector, courseId, 15, intent, -2.0f));
            // Every chunk's score (for fitting the minimum scores), and every score in each other
            // course, whose chunks are about other subjects: what unrelated passages score.
            for (const auto &hit : VectorStore::shared().search(*vector, courseId, 1 << 20, intent, -2.0f))
                scores[std8(hit.entry.chunkId)] = hit.score;
            // Keys become strings because JSON object keys are strings; the asking course is
            // skipped, so only other courses' scores land here.
            for (const auto &[otherId, otherChunks] : chunksByCourse.asKeyValueRange()) {
                if (otherId == courseId)
                    continue;
                json courseScores = json::array();
                for (const auto &hit : VectorStore::shared().search(*vector, otherId, 1 << 20, intent, -2.0f))
                    courseScores.push_back(hit.score);
                unrelated[std::to_string(otherId)] = courseScores;
            }
        }

        const QList<ContentChunk> &chunks = chunksByCourse[courseId];
        const std::vector<float> bm25 = SemanticRetriever::bm25Scores(SemanticRetriever::tokenize(query), tokensByCourse[courseId]);
        std::vector<int> order(bm25.size());
        std::iota(order.begin(), order.end(), 0);
        // A stable sort by descending score keeps chunk order among ties.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return bm25[a] > bm25[b]; });
        QStringList bm25Ids;
        // At most k ids are taken, and the loop stops at the first score that is not positive.
        // With scores [0.0, 2.1, 2.1, 0.7] the order is [1, 2, 3, 0]: k = 2 gives chunks 1 and 2,
        // and k = 10 gives 1, 2 and 3 before stopping at 0.0.
        for (std::size_t i = 0; i < std::min<std::size_t>(std::size_t(k), order.size()) && bm25[order[i]] > 0; ++i)
            bm25Ids.append(chunks[order[i]].id);

        out["questions"].push_back({{"id", question["id"]},
                                    {"app", toJson(hybridIds)},
                                    {"vector", toJson(vectorIds)},
                                    {"candidates", toJson(candidateIds)},
                                    {"unfiltered", toJson(unfilteredIds)},
                                    {"bm25", toJson(bm25Ids)},
                                    {"intent", std8(QueryIntents::textForm(intent))},
                                    {"minimumScore", SemanticRetriever::defaultMinimumScore(intent)},
                                    {"scores", scores},
                                    {"unrelatedScores", unrelated}});
    }
    // Mean per question in microseconds: 40,000,000 ns over 20 questions gives 2000 µs. With no
    // questions both averages are 0.0 instead of a division by zero.
    out["queryEmbedMicroseconds"] = asked ? embedNs / asked / 1e3 : 0.0;
    out["retrieveMicroseconds"] = asked ? retrieveNs / asked / 1e3 : 0.0;

    QFile outFile(outPath);
    if (!outFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(outPath));
        return 1;
    }
    // The JSON is written compact, without indentation.
    outFile.write(QByteArray::fromStdString(out.dump()));
    return 0;
}
