// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "IngestionTestSupport.h"

#include "Config/SecureConfig.h"
#include "Ingestion/Transcription/GeminiOCRService.h"
#include "Ingestion/Transcription/GeminiPrompts.h"
#include "Ingestion/Transcription/PdfPageRange.h"
#include "Ingestion/Parsers/PDFParser.h"
#include "fakes/FakeGemini.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace IngestionTest;
using namespace std::chrono_literals;

namespace {

QByteArray pdfWithPages(int pages)
{
    return joinPdfs({fixture(QStringLiteral("scanned.pdf"))}, pages);
}

class GeminiOCRServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SecureConfig::setEnvFileCandidatesForTesting(QStringList{});
        qputenv("GEMINI_API_KEY", "test-gemini-key");
    }
    void TearDown() override
    {
        qunsetenv("GEMINI_API_KEY");
        SecureConfig::setEnvFileCandidatesForTesting(std::nullopt);
    }

    GeminiOCRService::Settings settings() const
    {
        GeminiOCRService::Settings s;
        s.baseUrl = QUrl(QString::fromStdString(gemini.baseUrl()));
        s.statePollInterval = 5ms;
        return s;
    }

    TranscriptionResult transcribe(GeminiOCRService &service, const QByteArray &pdf, int pages = 1,
                                   std::chrono::milliseconds budget = std::chrono::milliseconds(hangTimeoutMs))
    {
        return QCoro::waitFor(service.transcribe(pdf, pages, GeminiOCRService::Clock::now() + budget));
    }

    static nlohmann::json bodyOf(const FakeGemini::Request &request)
    {
        return nlohmann::json::parse(request.body, nullptr, false);
    }

    TestEnvironment env;
    FakeGemini gemini;
    const QByteArray pdf = fixture(QStringLiteral("eigenvalues.pdf"));
};

TEST_F(GeminiOCRServiceTest, sendsSmallDocumentsInlineWithTheKeyInTheHeader)
{
    GeminiOCRService service(settings());
    EXPECT_EQ(transcribe(service, pdf).value(), QStringLiteral("Transcription 1"));

    const auto requests = gemini.requests();
    ASSERT_EQ(requests.size(), 1u);
    const FakeGemini::Request &request = requests.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1beta/models/gemini-2.5-flash:generateContent");
    EXPECT_EQ(request.header("x-goog-api-key"), "test-gemini-key");
    EXPECT_TRUE(request.query.empty()); // never "?key=..."
    EXPECT_EQ(request.header("content-type"), "application/json");

    const auto body = bodyOf(request);
    EXPECT_EQ(body["system_instruction"]["parts"][0]["text"], GeminiPrompts::systemPrompt().toStdString());
    const auto &parts = body["contents"][0]["parts"];
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["inline_data"]["mime_type"], "application/pdf");
    EXPECT_EQ(parts[0]["inline_data"]["data"], pdf.toBase64().toStdString());
    EXPECT_EQ(parts[1]["text"], GeminiPrompts::userPrompt().toStdString());
    EXPECT_EQ(body["generationConfig"]["temperature"], 0.0);
    EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], 16384.0);
}

TEST_F(GeminiOCRServiceTest, joinsAllTextPartsOfTheAnswer)
{
    gemini.setAnswerParts({"\nFirst half, ", "second half.\n"});
    GeminiOCRService service(settings());
    EXPECT_EQ(transcribe(service, pdf).value(), QStringLiteral("\nFirst half, second half.\n"));
}

TEST_F(GeminiOCRServiceTest, uploadsLargeDocumentsWaitsUntilActiveAndDeletesThem)
{
    gemini.setProcessingPolls(2);
    auto s = settings();
    s.maxInlineBytes = pdf.size() - 1;
    GeminiOCRService service(s);
    EXPECT_EQ(transcribe(service, pdf).value(), QStringLiteral("Transcription 1"));

    const auto uploads = gemini.requests("POST", "/upload/v1beta/files");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].query.find("uploadType")->second, "media");
    EXPECT_EQ(uploads[0].query.count("key"), 0u);
    EXPECT_EQ(uploads[0].header("content-type"), "application/pdf");
    EXPECT_EQ(uploads[0].header("x-goog-upload-content-length"), std::to_string(pdf.size()));
    EXPECT_EQ(uploads[0].body, pdf.toStdString());
    EXPECT_EQ(gemini.requests("GET", "/v1beta/files/").size(), 2u);

    const auto generated = gemini.requests("POST", "/v1beta/models/");
    ASSERT_EQ(generated.size(), 1u);
    EXPECT_EQ(bodyOf(generated[0])["contents"][0]["parts"][0]["file_data"]["file_uri"],
              gemini.baseUrl() + "/v1beta/files/upload-1");
    EXPECT_EQ(gemini.requests("DELETE", "/v1beta/files/upload-1").size(), 1u);
    EXPECT_EQ(gemini.storedFileCount(), 0u);
    for (const auto &request : gemini.requests())
        EXPECT_EQ(request.header("x-goog-api-key"), "test-gemini-key") << request.path;
}

TEST_F(GeminiOCRServiceTest, anUploadThatFailsProcessingIsReportedAndDeleted)
{
    gemini.setProcessingPolls(1);
    gemini.setFileProcessingFails(true);
    auto s = settings();
    s.maxInlineBytes = 10;
    GeminiOCRService service(s);
    EXPECT_EQ(transcribe(service, pdf).error().kind, GeminiOCRError::Kind::fileProcessingFailed);
    EXPECT_TRUE(gemini.requests("POST", "/v1beta/models/").empty());
    EXPECT_EQ(gemini.storedFileCount(), 0u);
}

TEST_F(GeminiOCRServiceTest, anUploadStillProcessingAtTheDeadlineIsGivenUpAndDeleted)
{
    gemini.setProcessingPolls(1'000'000);
    auto s = settings();
    s.maxInlineBytes = 10;
    GeminiOCRService service(s);
    EXPECT_EQ(transcribe(service, pdf, 1, 200ms).error().kind, GeminiOCRError::Kind::timedOut);
    EXPECT_TRUE(gemini.requests("POST", "/v1beta/models/").empty()); // never used before it is active
    EXPECT_EQ(gemini.storedFileCount(), 0u);
}

TEST_F(GeminiOCRServiceTest, cutsLongDocumentsIntoPartsOfTwentyTwoPages)
{
    const QByteArray longPdf = pdfWithPages(45);
    GeminiOCRService service(settings());
    EXPECT_EQ(transcribe(service, longPdf, 45).value(),
              QStringLiteral("Transcription 1\n\nTranscription 2\n\nTranscription 3"));
    EXPECT_EQ(gemini.requests("POST", "/v1beta/models/").size(), 3u);

    // Each part is a PDF of its own pages.
    const auto last = gemini.requests("POST", "/v1beta/models/").back();
    const QByteArray part =
        QByteArray::fromBase64(QByteArray::fromStdString(bodyOf(last)["contents"][0]["parts"][0]["inline_data"]["data"]));
    EXPECT_EQ(pdfPageCount(part), 1);
    const auto first = gemini.requests("POST", "/v1beta/models/").front();
    EXPECT_EQ(pdfPageCount(QByteArray::fromBase64(
                  QByteArray::fromStdString(bodyOf(first)["contents"][0]["parts"][0]["inline_data"]["data"]))),
              22);
}

TEST_F(GeminiOCRServiceTest, oneFailedPartFailsTheWholeDocument)
{
    gemini.setGenerateReplyAt(2, {500, R"({"error":{"code":500,"message":"Internal error","status":"INTERNAL"}})"});
    GeminiOCRService service(settings());
    const auto result = transcribe(service, pdfWithPages(45), 45);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().statusCode, 500);
    EXPECT_EQ(gemini.requests("POST", "/v1beta/models/").size(), 2u); // the third part is never sent
}

TEST_F(GeminiOCRServiceTest, fortyPagesStillGoInOneRequest)
{
    GeminiOCRService service(settings());
    EXPECT_EQ(transcribe(service, pdfWithPages(40), 40).value(), QStringLiteral("Transcription 1"));
    EXPECT_EQ(gemini.requests("POST", "/v1beta/models/").size(), 1u);
}

TEST_F(GeminiOCRServiceTest, failsOnAnswersThatAreNotAFinishedTranscription)
{
    const struct
    {
        FakeGemini::Reply reply;
        GeminiOCRError::Kind kind;
        int status;
    } cases[] = {
        {{200, "not json"}, GeminiOCRError::Kind::emptyResponse, 0},
        {{200, R"({"candidates":[]})"}, GeminiOCRError::Kind::emptyResponse, 0},
        {{200, R"({"candidates":[{"content":{"parts":[{"text":" \n "}]},"finishReason":"STOP"}]})"},
         GeminiOCRError::Kind::emptyResponse, 0},
        {{200, R"({"candidates":[{"content":{"parts":[{"text":"cut off mid-sen"}]},"finishReason":"MAX_TOKENS"}]})"},
         GeminiOCRError::Kind::incomplete, 0},
        {{200, R"({"candidates":[{"content":{"parts":[{"text":"no reason"}]}}]})"}, GeminiOCRError::Kind::incomplete, 0},
        {{500, R"({"error":{"code":500,"message":"Internal error","status":"INTERNAL"}})"},
         GeminiOCRError::Kind::requestFailed, 500},
    };
    GeminiOCRService service(settings());
    for (const auto &c : cases) {
        gemini.queueGenerateReply(c.reply);
        const auto result = transcribe(service, pdf);
        ASSERT_FALSE(result.has_value()) << c.reply.body;
        EXPECT_EQ(result.error().kind, c.kind) << c.reply.body;
        EXPECT_EQ(result.error().statusCode, c.status) << c.reply.body;
    }
    EXPECT_FALSE(service.quotaExhausted());
    EXPECT_EQ(GeminiOCRError::requestFailed(500).message(), QStringLiteral("Gemini API returned HTTP 500"));
}

TEST_F(GeminiOCRServiceTest, aQuotaAnswerSwitchesTranscriptionOff)
{
    gemini.setQuotaExhausted(true);
    GeminiOCRService service(settings());
    EXPECT_EQ(transcribe(service, pdf).error().kind, GeminiOCRError::Kind::quotaExceeded);
    EXPECT_TRUE(service.quotaExhausted());

    gemini.setQuotaExhausted(false);
    EXPECT_EQ(transcribe(service, pdf).error().message(), QStringLiteral("Gemini API quota exceeded"));
    EXPECT_EQ(gemini.requests().size(), 1u); // the second call sent nothing
}

TEST_F(GeminiOCRServiceTest, aQuotaAnswerToTheUploadFailsWithItsStatus)
{
    gemini.setQuotaExhausted(true);
    auto s = settings();
    s.maxInlineBytes = 10;
    GeminiOCRService service(s);
    const auto result = transcribe(service, pdf);
    EXPECT_EQ(result.error().kind, GeminiOCRError::Kind::requestFailed);
    EXPECT_EQ(result.error().statusCode, 429);
    EXPECT_TRUE(service.quotaExhausted());
}

TEST_F(GeminiOCRServiceTest, refusesWithoutKeyOrOverPlainHttpToAnotherHost)
{
    qputenv("GEMINI_API_KEY", "");
    GeminiOCRService service(settings());
    EXPECT_EQ(transcribe(service, pdf).error().message(), QStringLiteral("Gemini API key not configured"));

    qputenv("GEMINI_API_KEY", "test-gemini-key");
    auto s = settings();
    s.baseUrl = QUrl(QStringLiteral("http://gemini.invalid"));
    GeminiOCRService insecure(s);
    EXPECT_EQ(transcribe(insecure, pdf).error().kind, GeminiOCRError::Kind::insecureEndpoint);
    EXPECT_TRUE(gemini.requests().empty());
}

TEST_F(GeminiOCRServiceTest, givesUpAtTheDeadline)
{
    gemini.setGenerateDelay(5s);
    GeminiOCRService service(settings());
    EXPECT_EQ(transcribe(service, pdf, 1, 300ms).error().kind, GeminiOCRError::Kind::timedOut);
}

TEST(PdfPageRange, cutsPagesWithTheirResourcesInOrder)
{
    const QByteArray lecture = fixture(QStringLiteral("lecture.pdf"));
    const QByteArray ligatures = fixture(QStringLiteral("ligatures.pdf"));
    const QByteArray eigenvalues = fixture(QStringLiteral("eigenvalues.pdf"));
    const QByteArray whole = joinPdfs({lecture, ligatures, eigenvalues});

    const QByteArray tail = PdfPageRange::extract(whole, 1, 5); // past the end: the last two pages
    EXPECT_EQ(PDFParser().parse(tail, QString()).value(),
              PDFParser().parse(ligatures, QString()).value() + QStringLiteral("\n\n")
                  + PDFParser().parse(eigenvalues, QString()).value());
    EXPECT_TRUE(PdfPageRange::extract(whole, 3, 4).isEmpty());
    EXPECT_TRUE(PdfPageRange::extract("not a pdf", 0, 1).isEmpty());
}

} // namespace
