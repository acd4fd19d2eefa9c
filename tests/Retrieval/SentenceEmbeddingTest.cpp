// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "RetrievalTestSupport.h"
#include "Platform/SentenceEmbeddingKeywords.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

float cosine(const std::vector<float> &a, const std::vector<float> &b)
{
    float dot = 0, na = 0, nb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    return dot / std::sqrt(na * nb);
}

class SentenceEmbeddingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto loaded = SentenceEmbeddingModel::load(testVocabularyPath());
        ASSERT_TRUE(loaded.has_value()) << SentenceEmbeddingModel::message(loaded.error()).toStdString();
        model = *loaded;
        embedding = std::make_unique<SentenceEmbedding>(model);
    }
    std::shared_ptr<const SentenceEmbeddingModel> model;
    std::unique_ptr<SentenceEmbedding> embedding;
};

} // namespace

TEST_F(SentenceEmbeddingTest, ModelFileLoadsWithRanksWeightsAndComponent)
{
    EXPECT_EQ(model->dimension(), 100);
    EXPECT_GT(model->wordCount(), 3000);
    const auto the = model->find(u"the");
    const auto mitochondria = model->find(u"mitochondria");
    ASSERT_TRUE(the && mitochondria);
    EXPECT_EQ(model->rank(*the), 0u);
    // Frequent words weigh little, rare words nearly 1.
    EXPECT_LT(model->weight(*the), 0.05f);
    EXPECT_GT(model->weight(*mitochondria), 0.95f);
    EXPECT_FALSE(model->find(u"The")); // the vocabulary is lower-case
    double norm = 0;
    for (float c : model->commonComponent())
        norm += double(c) * c;
    EXPECT_NEAR(norm, 1.0, 1e-4);
    EXPECT_TRUE(embedding->identifier().startsWith(model->identifier()));
}

TEST_F(SentenceEmbeddingTest, SentenceVectorsAreUnitLengthDeterministicAndMeaningful)
{
    const auto a = embedding->embed(u"Mitochondria produce energy for the cell.");
    const auto b = embedding->embed(u"mitochondria   PRODUCE energy for the cell");
    const auto related = embedding->embed(u"Which organelle makes ATP?");
    const auto unrelated = embedding->embed(u"The Civil War began at Fort Sumter.");
    ASSERT_TRUE(a && b && related && unrelated);
    double norm = 0;
    for (float v : *a)
        norm += double(v) * v;
    EXPECT_NEAR(norm, 1.0, 1e-5);
    EXPECT_EQ(*a, *b); // case and punctuation do not matter
    EXPECT_GT(cosine(*a, *related), cosine(*a, *unrelated));
}

TEST_F(SentenceEmbeddingTest, TextWithoutAnyWordHasNoVector)
{
    for (const QString &text : {QString(), QString("   "), QString("∑ ∫ → ★"), QString("---")}) {
        EXPECT_FALSE(embedding->embed(text)) << text.toStdString();
    }
}

// The vector is the topic part (word vectors) and the keyword part side by side, at the fixed
// share, so a cosine is 0.8 × the topics' cosine + 0.2 × the keywords' cosine.
TEST_F(SentenceEmbeddingTest, VectorIsTopicAndKeywordsAtTheirShares)
{
    const int topicDimension = model->dimension();
    EXPECT_EQ(embedding->dimension(), topicDimension + SentenceEmbeddingKeywords::dimensions);
    const QString text = "Mitochondria produce energy for the cell.";
    const auto vector = embedding->embed(text);
    const auto topic = embedding->topicVector(text);
    ASSERT_TRUE(vector && topic);
    ASSERT_EQ(int(vector->size()), embedding->dimension());
    double keywordNorm = 0;
    for (int i = 0; i < topicDimension; ++i)
        EXPECT_NEAR((*vector)[i], std::sqrt(1.0 - SentenceEmbedding::keywordShare) * (*topic)[i], 1e-6);
    for (std::size_t i = std::size_t(topicDimension); i < vector->size(); ++i)
        keywordNorm += double((*vector)[i]) * (*vector)[i];
    EXPECT_NEAR(keywordNorm, SentenceEmbedding::keywordShare, 1e-5);

    // Words the vocabulary lacks still make a vector, from the keywords alone: one keyword is a
    // unit vector of equal-sized components, the same on every call.
    const auto unknown = embedding->embed(u"zzqxv");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(*unknown, *embedding->embed(u"ZZQXV!"));
    for (int i = 0; i < topicDimension; ++i)
        EXPECT_EQ((*unknown)[i], 0.0f);
    for (std::size_t i = std::size_t(topicDimension); i < unknown->size(); ++i)
        EXPECT_NEAR(std::abs((*unknown)[i]), 1.0 / std::sqrt(double(SentenceEmbeddingKeywords::dimensions)), 1e-6);
}

TEST(SentenceEmbeddingKeywordsTest, WordsAreStemmedAndFunctionWordsLeftOut)
{
    EXPECT_EQ(SentenceEmbeddingKeywords::keywords(u"The students were reconciling their accounts; don't!"),
              (QStringList{"student", "reconcil", "account"}));
    EXPECT_EQ(SentenceEmbeddingKeywords::keywords(u"reconciled account"), (QStringList{"reconcil", "account"}));
    EXPECT_EQ(SentenceEmbeddingKeywords::keywords(u"MVCC, pg_dump & Ökonomie"), (QStringList{"mvcc", "pg", "dump", "ökonomie"}));
    // Frequent words weigh nothing, rarer ones more and more.
    EXPECT_EQ(SentenceEmbeddingKeywords::weightForRank(10), 0.0);
    EXPECT_LT(SentenceEmbeddingKeywords::weightForRank(500), SentenceEmbeddingKeywords::weightForRank(50000));
}

// Stored vectors are only comparable with questions embedded the same way: a keyword's direction
// is pinned here, so a change of the hashing shows up as a failing test rather than as silently
// worse search over indexes made before it. When it is meant, the seed changes, the identifier
// names the new one (so older indexes are rebuilt) and this pattern is updated.
TEST(SentenceEmbeddingKeywordsTest, KeywordDirectionsArePinnedAndNamedInTheIdentifier)
{
    const auto unknown = [](QStringView) -> std::optional<std::uint32_t> { return std::nullopt; };
    const struct
    {
        const char16_t *word;
        std::uint64_t signs; // bit d set: component d is positive
    } cases[] = {{u"zzqxv", 0xcd30cb5a476a342dull}, {u"mvcc", 0xc167b1ecb805e0d1ull}};
    for (const auto &[word, signs] : cases) {
        float out[SentenceEmbeddingKeywords::dimensions];
        ASSERT_TRUE(SentenceEmbeddingKeywords::embed(QStringView(word), unknown, 1000, out));
        std::uint64_t seen = 0;
        for (int d = 0; d < SentenceEmbeddingKeywords::dimensions; ++d)
            seen |= std::uint64_t(out[d] > 0) << d;
        EXPECT_EQ(seen, signs) << QString::fromUtf16(word).toStdString();
    }
    auto model = SentenceEmbeddingModel::load(testVocabularyPath());
    ASSERT_TRUE(model.has_value());
    EXPECT_TRUE(SentenceEmbedding(*model).identifier().contains(
        QStringLiteral("-fnv%1-").arg(SentenceEmbeddingKeywords::hashSeed)));
}

// A rare or unknown word of the question finds the passage that uses it, even against a passage
// on the same topic in other words; without a shared keyword the topic decides.
TEST_F(SentenceEmbeddingTest, SharedRareWordsBringPassagesCloser)
{
    const auto question = embedding->embed(u"What is MVCC in a database?");
    const auto uses = embedding->embed(u"MVCC keeps old versions of each row so that readers never wait for writers.");
    const auto other = embedding->embed(u"Locks stop concurrent writers from changing the same row of a table.");
    ASSERT_TRUE(question && uses && other);
    EXPECT_GT(cosine(*question, *uses), cosine(*question, *other) + 0.05f);

    const auto reconciling = embedding->embed(u"Reconciling the checking account each month");
    const auto reconciled = embedding->embed(u"the account was reconciled with the statement");
    const auto plain = embedding->embed(u"the balance was compared with the statement");
    ASSERT_TRUE(reconciling && reconciled && plain);
    EXPECT_GT(cosine(*reconciling, *reconciled), cosine(*reconciling, *plain));
}

TEST_F(SentenceEmbeddingTest, UnknownCompoundsAreReadInParts)
{
    EXPECT_EQ(embedding->knownWords(u"Don't"), (QStringList{"do", "not"}));
    EXPECT_EQ(embedding->knownWords(u"can't"), (QStringList{"can", "not"}));
    EXPECT_EQ(embedding->knownWords(u"student’s"), QStringList{"student"});
    EXPECT_EQ(embedding->knownWords(u"cell-division"), (QStringList{"cell", "division"}));
    EXPECT_EQ(embedding->knownWords(u"--cell--"), QStringList{"cell"});
}

TEST(SentenceEmbeddingModelFile, DamagedFilesAreRefused)
{
    QFile original(testVocabularyPath());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray good = original.readAll();
    QTemporaryDir dir;
    auto attempt = [&](const QByteArray &bytes) {
        const QString path = dir.filePath("model.bin");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        file.close();
        return SentenceEmbeddingModel::load(path);
    };
    EXPECT_TRUE(attempt(good).has_value());
    EXPECT_EQ(attempt(good.left(good.size() - 2)).error(), SentenceEmbeddingModel::LoadError::Malformed);
    EXPECT_EQ(attempt(QByteArray("not a model at all")).error(), SentenceEmbeddingModel::LoadError::NotAModelFile);
    QByteArray version = good;
    version[8] = 2;
    EXPECT_EQ(attempt(version).error(), SentenceEmbeddingModel::LoadError::UnsupportedVersion);
    QByteArray infinite = good;
    infinite[good.size() - 1] = char(0x7c); // last half becomes infinity or NaN
    infinite[good.size() - 2] = char(0x00);
    EXPECT_EQ(attempt(infinite).error(), SentenceEmbeddingModel::LoadError::Malformed);
    EXPECT_EQ(SentenceEmbeddingModel::load(dir.filePath("missing.bin")).error(), SentenceEmbeddingModel::LoadError::CannotRead);
}

TEST(SentenceEmbeddingLookup, EnvironmentOverrideIsTheOnlyPlaceLookedAt)
{
    const QByteArray previous = qgetenv("VEMPARISTO_EMBEDDINGS_FILE");
    qputenv("VEMPARISTO_EMBEDDINGS_FILE", testVocabularyPath().toUtf8());
    EXPECT_EQ(SentenceEmbedding::locateModelFile(), testVocabularyPath());
    qputenv("VEMPARISTO_EMBEDDINGS_FILE", "/nonexistent/embeddings.bin");
    EXPECT_FALSE(SentenceEmbedding::locateModelFile());
    if (previous.isNull())
        qunsetenv("VEMPARISTO_EMBEDDINGS_FILE");
    else
        qputenv("VEMPARISTO_EMBEDDINGS_FILE", previous);
}
