// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "IngestionTestSupport.h"

#include "Config/SecureConfig.h"
#include "Ingestion/MathCorruption.h"
#include "Ingestion/Parsers/AIEnhancedPDFParser.h"
#include "Ingestion/Parsers/PDFParser.h"
#include "Ingestion/Transcription/GeminiOCRService.h"
#include "Ingestion/Transcription/OCRCache.h"
#include "Platform/Paths.h"
#include "fakes/FakeGemini.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using namespace IngestionTest;
using namespace std::chrono_literals;

namespace {

class AIEnhancedPDFParserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SecureConfig::setEnvFileCandidatesForTesting(QStringList{});
        qputenv("GEMINI_API_KEY", "test-gemini-key");
        GeminiOCRService::Settings settings;
        settings.baseUrl = QUrl(QString::fromStdString(gemini.baseUrl()));
        settings.statePollInterval = 5ms;
        service = std::make_unique<GeminiOCRService>(settings);
        cache = std::make_unique<OCRCache>(env.dataDir() + QStringLiteral("/ocr_cache"));
    }
    void TearDown() override
    {
        qunsetenv("GEMINI_API_KEY");
        SecureConfig::setEnvFileCandidatesForTesting(std::nullopt);
    }

    AIEnhancedPDFParser parser(std::chrono::milliseconds timeout = std::chrono::milliseconds(hangTimeoutMs)) const
    {
        return AIEnhancedPDFParser({QStringLiteral("pdf")}, {QStringLiteral("application/pdf")}, service.get(),
                                   cache.get(), timeout);
    }

    static ParseResult parseAsync(const AIEnhancedPDFParser &parser, const QByteArray &data, const QString &name)
    {
        return QCoro::waitFor(parser.parseAsync(data, name));
    }

    TestEnvironment env;
    FakeGemini gemini;
    std::unique_ptr<GeminiOCRService> service;
    std::unique_ptr<OCRCache> cache;
    const QByteArray mathPdf = fixture(QStringLiteral("eigenvalues.pdf"));
    const ParseResult mathPlain = PDFParser().parse(mathPdf, QStringLiteral("eigen.pdf"));
};

TEST_F(AIEnhancedPDFParserTest, fixturesSitOnBothSidesOfTheMathTest)
{
    ASSERT_TRUE(mathPlain.has_value());
    EXPECT_TRUE(MathCorruption::needsOCR(*mathPlain, mathPdf.size()));
    const QByteArray prose = fixture(QStringLiteral("lecture.pdf"));
    EXPECT_FALSE(MathCorruption::needsOCR(PDFParser().parse(prose, QString()).value(), prose.size()));
}

TEST_F(AIEnhancedPDFParserTest, returnsPlainTextWhenTheTextLayerIsSound)
{
    const QByteArray prose = fixture(QStringLiteral("lecture.pdf"));
    EXPECT_EQ(parseAsync(parser(), prose, QStringLiteral("lecture.pdf")), PDFParser().parse(prose, QString()));
    EXPECT_TRUE(gemini.requests().empty());
}

TEST_F(AIEnhancedPDFParserTest, transcribesOnceAndServesTheCacheAfterwards)
{
    gemini.setAnswerParts({"Theorem 7.1. Every real symmetric matrix A = Aᵀ has λ ∈ ℝ."});
    const QString expected = QStringLiteral("Theorem 7.1. Every real symmetric matrix A = Aᵀ has λ ∈ ℝ.");
    EXPECT_EQ(parseAsync(parser(), mathPdf, QStringLiteral("week7.pdf")).value(), expected);
    EXPECT_EQ(gemini.requests().size(), 1u);

    // Stored under the document's SHA-256 in the data folder.
    QFile entry(Paths::dataPath(QStringLiteral("ocr_cache/") + OCRCache::keyFor(mathPdf) + QStringLiteral(".txt")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(entry.readAll()), expected);
    EXPECT_EQ(OCRCache::keyFor(mathPdf).size(), 64);

    // Same bytes under another name, with no key at all: the cache answers, nothing is sent.
    qunsetenv("GEMINI_API_KEY");
    EXPECT_EQ(parseAsync(parser(), mathPdf, QStringLiteral("copy.pdf")).value(), expected);
    EXPECT_EQ(parser().parse(mathPdf, QStringLiteral("sync.pdf")).value(), expected);
    EXPECT_EQ(gemini.requests().size(), 1u);
}

TEST_F(AIEnhancedPDFParserTest, fallsBackToTheTextLayerOnEveryFailure)
{
    ASSERT_TRUE(mathPlain.has_value());
    const struct
    {
        const char *what;
        std::function<void(FakeGemini &)> arrange;
    } faults[] = {
        {"quota", [](FakeGemini &g) { g.setQuotaExhausted(true); }},
        {"cut-off answer", [](FakeGemini &g) { g.setFinishReason("MAX_TOKENS"); }},
        {"bad JSON", [](FakeGemini &g) { g.queueGenerateReply({200, "{\"candidates\": [ oops"}); }},
        {"server error", [](FakeGemini &g) { g.queueGenerateReply({503, "{}"}); }},
        {"no key", [](FakeGemini &) { qunsetenv("GEMINI_API_KEY"); }},
    };
    for (const auto &fault : faults) {
        FakeGemini &g = gemini;
        g.setQuotaExhausted(false);
        g.setFinishReason("STOP");
        qputenv("GEMINI_API_KEY", "test-gemini-key");
        // A fresh service each time: a quota answer switches the shared one off for good.
        GeminiOCRService::Settings settings = service->settings();
        service = std::make_unique<GeminiOCRService>(settings);
        fault.arrange(g);
        EXPECT_EQ(parseAsync(parser(), mathPdf, QStringLiteral("week7.pdf")), mathPlain) << fault.what;
        EXPECT_FALSE(cache->lookup(OCRCache::keyFor(mathPdf)).has_value()) << fault.what;
    }
}

TEST_F(AIEnhancedPDFParserTest, honoursItsOverallDeadline)
{
    gemini.setGenerateDelay(10s);
    EXPECT_EQ(parseAsync(parser(300ms), mathPdf, QStringLiteral("slow.pdf")), mathPlain);
}

TEST_F(AIEnhancedPDFParserTest, handsScansWithoutATextLayerToTranscription)
{
    const QByteArray scan = fixture(QStringLiteral("scanned.pdf"));
    // No key: transcription fails and the parse says the PDF has no text layer.
    qunsetenv("GEMINI_API_KEY");
    EXPECT_EQ(parseAsync(parser(), scan, QStringLiteral("scan.pdf")).error(), ParserError::noTextLayer());
    EXPECT_TRUE(gemini.requests().empty());

    qputenv("GEMINI_API_KEY", "test-gemini-key");
    gemini.setAnswerParts({"Membrane Transport\nCells exchange material with their surroundings."});
    const QString transcribed = QStringLiteral("Membrane Transport\nCells exchange material with their surroundings.");
    EXPECT_EQ(parseAsync(parser(), scan, QStringLiteral("scan.pdf")).value(), transcribed);
    EXPECT_EQ(gemini.requests().size(), 1u);
    // The synchronous parse finds it in the cache.
    EXPECT_EQ(parser().parse(scan, QStringLiteral("scan.pdf")).value(), transcribed);
    EXPECT_EQ(gemini.requests().size(), 1u);
}

TEST_F(AIEnhancedPDFParserTest, passesOtherTextLayerFailuresOnWithoutTranscribing)
{
    EXPECT_EQ(parseAsync(parser(), "not a pdf", QStringLiteral("x.pdf")).error().kind, ParserError::Kind::corruptedData);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(QCoro::waitFor(parser().parseAsync(mathPdf, QStringLiteral("eigen.pdf"), stop.get_token())).error(),
              ParserError::cancelled());
    EXPECT_TRUE(gemini.requests().empty());
}

TEST_F(AIEnhancedPDFParserTest, synchronousParseNeverWaitsOnTheNetwork)
{
    EXPECT_EQ(parser().parse(mathPdf, QStringLiteral("week7.pdf")), mathPlain);
    EXPECT_TRUE(gemini.requests().empty());
}

TEST(OCRCache, storesAndLooksUpEntriesAtomically)
{
    TestEnvironment env;
    const OCRCache cache(env.dataDir() + QStringLiteral("/ocr_cache"));
    EXPECT_FALSE(cache.lookup(QStringLiteral("missing")).has_value());
    cache.store(QStringLiteral("k"), QStringLiteral("∫ first"));
    cache.store(QStringLiteral("k"), QStringLiteral("∫ second"));
    EXPECT_EQ(cache.lookup(QStringLiteral("k")), QStringLiteral("∫ second"));

    QFile bad(env.dataDir() + QStringLiteral("/ocr_cache/bad.txt"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\xC3\x28");
    bad.close();
    EXPECT_FALSE(cache.lookup(QStringLiteral("bad")).has_value()); // not UTF-8: treated as absent

    // A folder that cannot be made: writes are logged, reads find nothing, nothing throws.
    const OCRCache unusable(QStringLiteral("/proc/vemparisto-no-such-folder"));
    unusable.store(QStringLiteral("k"), QStringLiteral("text"));
    EXPECT_FALSE(unusable.lookup(QStringLiteral("k")).has_value());
}

} // namespace
