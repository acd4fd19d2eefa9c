// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "RetrievalTestSupport.h"
#include "Ingestion/Parsers/PlainTextParser.h"
#include "Platform/SentenceEmbeddingKeywords.h"
#include "Retrieval/EmbeddingService.h"
#include "Retrieval/SemanticRetriever.h"
#include "Retrieval/VectorStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr std::int64_t docsCourse = 51;

// The project's own documentation as it stood when these tests were written, one plain-text item
// per file: a small, technical course.
QList<NormalizedContent> projectDocs()
{
    const PlainTextParser parser({QStringLiteral("md")}, {});
    QList<NormalizedContent> items;
    const QDir folder(QStringLiteral(VEMPARISTO_SOURCE_DIR "/tests/Retrieval/fixtures/project-docs"));
    for (const QString &name : folder.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const auto text = parser.parse(file.readAll(), name);
        if (!text)
            continue;
        NormalizedContent content;
        content.id = QStringLiteral("file_") + name.section(QLatin1Char('.'), 0, 0);
        content.courseId = docsCourse;
        content.title = name;
        content.textContent = *text;
        content.sourceType = ContentSourceType::file;
        content.category = ContentCategory::reading;
        content.ingestedAt = QDateTime::currentDateTimeUtc();
        items.append(content);
    }
    return items;
}

QStringList idsOf(const QList<RetrievalResult> &results)
{
    QStringList ids;
    for (const RetrievalResult &result : results)
        ids.append(result.chunkId);
    return ids;
}

// The word vectors the set-up installs, as the app reads them: the minimum scores are fitted to them.
class InstalledEmbeddingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EmbeddingService::resetShared(EmbeddingService::fileLoader());
        VectorStore::resetShared();
        ASSERT_TRUE(EmbeddingService::shared().isAvailable())
            << "the installed word vectors are missing: scripts/setup.sh makes them";
        const QList<NormalizedContent> items = projectDocs();
        ASSERT_EQ(items.size(), 4);
        SemanticRetriever::shared().ingestBlocking(items, docsCourse);
        ASSERT_GT(VectorStore::shared().entryCount(docsCourse), 20);
    }
    void TearDown() override
    {
        EmbeddingService::resetShared();
        VectorStore::resetShared();
    }
    TestEnvironment environment;
};

} // namespace

// A question worded far from its passage: the walkthrough's "the big course ... takes about a
// minute" scores under a minimum fitted for another embedding, and the question got nothing.
TEST_F(InstalledEmbeddingTest, AQuestionWordedFarFromItsPassageStillFindsIt)
{
    const auto results = SemanticRetriever::shared().retrieveBlocking(
        QStringLiteral("Why does fetching the largest class take roughly sixty seconds?"), docsCourse, 10, false);
    const bool found = std::any_of(results.begin(), results.end(), [](const RetrievalResult &result) {
        return result.chunkId.startsWith(QStringLiteral("file_walkthrough_"))
               && result.chunkText.contains(QStringLiteral("takes about a minute"));
    });
    EXPECT_TRUE(found) << idsOf(results).join(QStringLiteral(", ")).toStdString();
}

// A minimum score drops what is unrelated; a question whose words passages of the course share is
// not unrelated, whatever the minimum, so it never comes back empty. A question that shares no
// word with the course may.
TEST_F(InstalledEmbeddingTest, AQuestionWhoseWordsTheCourseSharesNeverComesBackEmpty)
{
    const struct
    {
        const char *question;
        std::optional<float> minimum;
        bool sharesWords;
    } cases[] = {
        {"Why does fetching the largest class take roughly sixty seconds?", std::nullopt, true},
        {"Why does fetching the largest class take roughly sixty seconds?", 0.99f, true},
        {"How many tests does a shuffled run repeat?", 0.99f, true},
        {"Where is the keyring?", 0.99f, true},
        {"Explain photosynthesis in chloroplasts", 0.99f, false},
    };
    for (const auto &c : cases) {
        const QString question = QString::fromUtf8(c.question);
        const auto results = SemanticRetriever::shared().retrieveBlocking(question, docsCourse, 8, false, c.minimum);
        SCOPED_TRACE(c.question);
        if (!c.sharesWords) {
            EXPECT_TRUE(results.isEmpty()) << idsOf(results).join(QStringLiteral(", ")).toStdString();
            continue;
        }
        ASSERT_FALSE(results.isEmpty());
        EXPECT_LE(results.size(), 8);
        // Passages that hold one of the question's words are among them.
        const QStringList words = SemanticRetriever::tokenize(question);
        EXPECT_TRUE(std::any_of(results.begin(), results.end(), [&](const RetrievalResult &result) {
            const QStringList tokens = SemanticRetriever::tokenize(result.chunkText);
            return std::any_of(words.begin(), words.end(), [&](const QString &word) { return tokens.contains(word); });
        }));
    }
}

namespace {

constexpr std::int64_t cellsCourse = 52;

// A model whose vectors are set by hand, where the keyword part of the cosine and BM25 disagree:
// the question "osmosis membrane" carries the keyword "osmosi"; a decoy shares that keyword in its
// vector but not the word in its text, the answer has the words in its text but a vector far from
// the question's, and twenty notes lie closer to the question by topic than the answer.
EmbeddingService::Loader disagreeingScores()
{
    return handMadeLoader([](QStringView text) -> std::optional<SentenceVector> {
        const float topic = std::sqrt(0.65f);
        const SentenceEmbeddingKeywords::Vector osmosis{{SentenceEmbeddingKeywords::idOf(QStringLiteral("osmosi")),
                                                         std::sqrt(0.35f)}};
        if (text.startsWith(u"osmosis membrane"))
            return SentenceVector{{topic, 0, 0, 0}, osmosis};
        if (text.contains(u"Decoy")) // cosine 0.35, from its keyword part alone
            return SentenceVector{{0, 0, 0, topic}, osmosis};
        if (text.contains(u"Cell note")) // cosine 0.65 × 0.3 = 0.195
            return SentenceVector{{topic * 0.3f, topic * std::sqrt(0.91f), 0, 0}, {}};
        return SentenceVector{{0, 0, topic, 0}, {}}; // the answer: cosine 0
    });
}

NormalizedContent cellItem(const QString &id, const QString &text)
{
    NormalizedContent content;
    content.id = id;
    content.courseId = cellsCourse;
    content.title = id;
    content.textContent = text;
    content.ingestedAt = QDateTime::currentDateTimeUtc();
    return content;
}

} // namespace

// The keyword candidates come from the BM25 the re-ranking blends in, over the whole course: the
// passage that holds the question's words reaches the answer, the decoy that only shares a keyword
// of the vector does not lead it.
TEST(KeywordCandidatesTest, ComeFromTheBm25TheReRankingUses)
{
    TestEnvironment environment;
    EmbeddingService::resetShared(disagreeingScores());
    VectorStore::resetShared();
    QList<NormalizedContent> items;
    for (int i = 0; i < 20; ++i)
        items.append(cellItem(QStringLiteral("note_%1").arg(i), QStringLiteral("Cell note %1 on ribosomes.").arg(i)));
    items.append(cellItem("decoy", "Decoy passage on the cytoskeleton."));
    items.append(cellItem("answer", "Water crosses the membrane by osmosis; osmosis needs no energy."));
    SemanticRetriever::shared().ingestBlocking(items, cellsCourse);
    ASSERT_EQ(VectorStore::shared().entryCount(cellsCourse), 22);

    const auto results = SemanticRetriever::shared().retrieveBlocking("osmosis membrane", cellsCourse, 5, false, -1.0f);
    const QStringList ids = idsOf(results);
    ASSERT_EQ(ids.size(), 5);
    EXPECT_EQ(ids.first(), "answer_chunk_0") << ids.join(", ").toStdString();
    EXPECT_TRUE(ids.contains("decoy_chunk_0")) << ids.join(", ").toStdString(); // the vector stage's best keeps a place
    EmbeddingService::resetShared();
    VectorStore::resetShared();
}
