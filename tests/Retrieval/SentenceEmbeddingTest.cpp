// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "RetrievalTestSupport.h"
#include "Platform/SentenceEmbeddingKeywords.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

float squaredNorm(const SentenceVector &vector)
{
    float sum = 0;
    for (const float value : vector.dense)
        sum += value * value;
    for (const SentenceEmbeddingKeywords::Keyword &keyword : vector.keywords)
        sum += keyword.weight * keyword.weight;
    return sum;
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
    EXPECT_NEAR(squaredNorm(*a), 1.0, 1e-5);
    EXPECT_EQ(*a, *b); // case and punctuation do not matter
    EXPECT_GT(cosine(*a, *related), cosine(*a, *unrelated));
}

TEST_F(SentenceEmbeddingTest, TextWithoutAnyWordHasNoVector)
{
    for (const QString &text : {QString(), QString("   "), QString("∑ ∫ → ★"), QString("---")}) {
        EXPECT_FALSE(embedding->embed(text)) << text.toStdString();
    }
}

// The vector is the topic part (word vectors, dense) beside the keyword part (sparse), at the
// fixed share, so a cosine is 0.8 × the topics' cosine + 0.2 × the keywords' cosine.
TEST_F(SentenceEmbeddingTest, VectorIsTopicAndKeywordsAtTheirShares)
{
    const int topicDimension = model->dimension();
    EXPECT_EQ(embedding->dimension(), topicDimension);
    const QString text = "Mitochondria produce energy for the cell.";
    const auto vector = embedding->embed(text);
    const auto topic = embedding->topicVector(text);
    ASSERT_TRUE(vector && topic);
    ASSERT_EQ(int(vector->dense.size()), topicDimension);
    for (int i = 0; i < topicDimension; ++i)
        EXPECT_NEAR(vector->dense[i], std::sqrt(1.0 - SentenceEmbedding::keywordShare) * (*topic)[i], 1e-6);
    double keywordNorm = 0;
    for (const SentenceEmbeddingKeywords::Keyword &keyword : vector->keywords)
        keywordNorm += double(keyword.weight) * keyword.weight;
    EXPECT_NEAR(keywordNorm, SentenceEmbedding::keywordShare, 1e-5);

    // Words the vocabulary lacks still make a vector, from the keywords alone: one keyword of
    // weight 1 and a dense part of zeros, the same on every call.
    const auto unknown = embedding->embed(u"zzqxv");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(*unknown, *embedding->embed(u"ZZQXV!"));
    EXPECT_EQ(unknown->dense, std::vector<float>(std::size_t(topicDimension), 0.0f));
    ASSERT_EQ(unknown->keywords.size(), 1u);
    EXPECT_EQ(unknown->keywords[0].weight, 1.0f);
}

// Two texts that share one keyword: their keyword part contributes exactly share × the product of
// that keyword's unit weights in each, nothing else (no noise from the keywords they do not share).
TEST_F(SentenceEmbeddingTest, SharedKeywordScoresExactlyItsWeights)
{
    const QString a = "Mitochondria zzqxv";
    const QString b = "chloroplasts zzqxv";
    const auto va = embedding->embed(a);
    const auto vb = embedding->embed(b);
    ASSERT_TRUE(va && vb);
    const auto rankOf = [&](QStringView word) {
        const auto index = model->find(std::u16string_view(reinterpret_cast<const char16_t *>(word.utf16()), std::size_t(word.size())));
        return index ? double(model->rank(*index)) : double(model->sourceVocabularySize());
    };
    const double unknownWeight = SentenceEmbeddingKeywords::weightForRank(double(model->sourceVocabularySize()));
    const auto unitWeightOfUnknown = [&](QStringView other) {
        const double otherWeight = SentenceEmbeddingKeywords::weightForRank(rankOf(other));
        return unknownWeight / std::sqrt(unknownWeight * unknownWeight + otherWeight * otherWeight);
    };
    const double expected =
        SentenceEmbedding::keywordShare * unitWeightOfUnknown(u"mitochondria") * unitWeightOfUnknown(u"chloroplasts");
    EXPECT_NEAR(SentenceEmbeddingKeywords::dot(va->keywords, vb->keywords), expected, 1e-6);
    float dense = 0;
    for (std::size_t i = 0; i < va->dense.size(); ++i)
        dense += va->dense[i] * vb->dense[i];
    EXPECT_NEAR(cosine(*va, *vb), dense + expected, 1e-6);
}

TEST(SentenceEmbeddingKeywordsTest, WordsAreStemmedAndFunctionWordsLeftOut)
{
    EXPECT_EQ(SentenceEmbeddingKeywords::keywords(u"The students were reconciling their accounts; don't!"),
              (QStringList{"student", "reconcil", "account"}));
    EXPECT_EQ(SentenceEmbeddingKeywords::keywords(u"reconciled account"), (QStringList{"reconcil", "account"}));
    EXPECT_EQ(SentenceEmbeddingKeywords::keywords(u"MVCC, pg_dump & Ökonomie"), (QStringList{"mvcc", "pg", "dump", "ökonomi"}));
    // Forms that a list of suffixes kept apart meet: a paraphrase rarely repeats the text's form.
    for (const auto &[a, b] : {std::pair{u"configure", u"configuration"}, std::pair{u"generalizes", u"generalization"},
                               std::pair{u"relational", u"relate"}})
        EXPECT_EQ(SentenceEmbeddingKeywords::keywords(a), SentenceEmbeddingKeywords::keywords(b)) << QString::fromUtf16(a).toStdString();
    // Frequent words weigh nothing, rarer ones more and more.
    EXPECT_EQ(SentenceEmbeddingKeywords::weightForRank(10), 0.0);
    EXPECT_LT(SentenceEmbeddingKeywords::weightForRank(500), SentenceEmbeddingKeywords::weightForRank(50000));
}

// Stored vectors are only comparable with questions embedded the same way: keyword ids are pinned
// here, so a change of the hashing shows up as a failing test rather than as silently worse search
// over indexes made before it. When it is meant, the identifier changes (so older indexes are
// rebuilt) and these ids are updated.
TEST(SentenceEmbeddingKeywordsTest, KeywordIdsArePinnedAndNamedInTheIdentifier)
{
    EXPECT_EQ(SentenceEmbeddingKeywords::idOf("zzqxv"), 0x6fe38051461f8033ull);
    EXPECT_EQ(SentenceEmbeddingKeywords::idOf("mvcc"), 0x3a82870900867d31ull);
    auto model = SentenceEmbeddingModel::load(testVocabularyPath());
    ASSERT_TRUE(model.has_value());
    EXPECT_TRUE(SentenceEmbedding(*model).identifier().contains(QStringLiteral("+keywords-exact-snowball-fnv64-")));
}

// "comet" and "mean" shared 45 of 64 signs when keywords were squeezed into 64 dimensions (a
// cosine of 0.41 between unrelated words); as separate keywords they share nothing.
TEST(SentenceEmbeddingKeywordsTest, KeywordsThatCollidedInFewDimensionsAreApart)
{
    const auto unknown = [](QStringView) -> std::optional<std::uint32_t> { return std::nullopt; };
    const auto comet = SentenceEmbeddingKeywords::embed(u"comet", unknown, 1000);
    const auto mean = SentenceEmbeddingKeywords::embed(u"mean", unknown, 1000);
    ASSERT_EQ(comet.size(), 1u);
    ASSERT_EQ(mean.size(), 1u);
    EXPECT_NE(comet[0].id, mean[0].id);
    EXPECT_EQ(SentenceEmbeddingKeywords::dot(comet, mean), 0.0f);
    EXPECT_EQ(SentenceEmbeddingKeywords::dot(comet, comet), 1.0f);
    // A text's keywords are in id order, each once, at unit length.
    const auto text = SentenceEmbeddingKeywords::embed(u"comet mean comets zzqxv mean", unknown, 1000);
    ASSERT_EQ(text.size(), 3u);
    float squares = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        squares += text[i].weight * text[i].weight;
        if (i > 0) {
            EXPECT_LT(text[i - 1].id, text[i].id);
        }
    }
    EXPECT_NEAR(squares, 1.0f, 1e-6f);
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
