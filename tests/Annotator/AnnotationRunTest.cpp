// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Annotation runs over real HTTP against the backend stand-in (its offline provider answers
// annotation requests), with the AI client's and the run's waits returning at once.
#include "AnnotatorTestSupport.h"
#include "Annotator/AnnotationExport.h"
#include "Annotator/AnnotationPrompts.h"
#include "Backend/BackendTestEnvironment.h"
#include "Platform/AtomicFile.h"
#include "Platform/Graphemes.h"

#include <QPdfDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AnnotationRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        viewModel = makeViewModel(history.path(), {.wait = waits.function()});
        QObject::connect(viewModel.get(), &PDFAnnotatorViewModel::annotationProgressChanged,
                         [this] { progress.append(viewModel->annotationProgress()); });
        QObject::connect(viewModel.get(), &PDFAnnotatorViewModel::annotationsChanged,
                         [this] { counts.append(viewModel->annotationCount()); });
    }

    int studyToolRequests() { return env.requestsTo("/v1/ai/study-tool"); }

    BackendTestEnvironment env;
    InstantAIService ai;
    QTemporaryDir history;
    RecordedWaits waits;
    std::unique_ptr<PDFAnnotatorViewModel> viewModel;
    QStringList progress;
    QList<int> counts;
};

} // namespace

TEST_F(AnnotationRunTest, NotesGrowChunkByChunkAndTheRunIsSaved)
{
    ASSERT_TRUE(env.signIn());
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
    viewModel->setAnnotationStyle(AnnotationStyle::exam);
    viewModel->setSelectedProvider(AIProvider::openai);
    QCoro::waitFor(viewModel->annotate());

    EXPECT_FALSE(viewModel->errorMessage()) << viewModel->errorMessageText().toStdString();
    EXPECT_FALSE(viewModel->isAnnotating());
    EXPECT_EQ(viewModel->annotationProgress(), QString());
    ASSERT_EQ(counts.size(), 5) << "one growth per chunk";
    for (qsizetype i = 1; i < counts.size(); ++i)
        EXPECT_GT(counts[i], counts[i - 1]);
    EXPECT_EQ(progress.mid(0, 2), (QStringList{"Preparing...", "Chunk 1/5..."}));
    EXPECT_TRUE(progress.contains("Chunk 5/5..."));
    EXPECT_TRUE(progress.contains("Applying to PDF..."));
    EXPECT_TRUE(viewModel->nativeAnnotationsApplied());
    EXPECT_EQ(studyToolRequests(), 5);

    // Notes keep their chunk's page and their place in its reply.
    const auto &notes = viewModel->annotations();
    EXPECT_EQ(notes.first().pageHint, "Page 1");
    EXPECT_EQ(notes.last().pageHint, "Page 5");
    EXPECT_EQ(notes.first().order, 0);

    // The last chunk's request carries the study-notes prompts for its page.
    std::string lastBody;
    for (const auto &request : env.server().requests()) {
        if (request.path == "/v1/ai/study-tool")
            lastBody = request.body;
    }
    const auto body = nlohmann::json::parse(lastBody);
    EXPECT_EQ(body["config"], "chat");
    EXPECT_EQ(QString::fromStdString(body["systemPrompt"].get<std::string>()),
              AnnotationPrompts::systemPrompt(AnnotationStyle::exam, "Page 5"));
    EXPECT_TRUE(QString::fromStdString(body["userPrompt"].get<std::string>()).startsWith("Here is the text to annotate:\n\n"));

    ASSERT_EQ(viewModel->historyStore()->count(), 1);
    const AnnotationHistoryEntry &entry = viewModel->historyStore()->entries().first();
    EXPECT_EQ(entry.annotationCount, notes.size());
    EXPECT_EQ(entry.provider, "OpenAI");
    EXPECT_EQ(entry.style, "exam");
    EXPECT_EQ(entry.fileName, "reading");
    EXPECT_EQ(AnnotationHistoryEntry::pathOfBookmark(entry.pdfBookmark.value()), QFileInfo(fixture("reading.pdf")).absoluteFilePath());
    EXPECT_TRUE(QFile::exists(history.filePath(AnnotationHistoryEntry::fileNameFor(entry.id))));
}

// A run keeps the style and provider it started with, however the pickers change meanwhile, and
// the history and both exports name the model the replies reported (the offline provider here),
// not the one the picker names.
TEST_F(AnnotationRunTest, TheRunKeepsItsSettingsAndNamesTheModelTheRepliesReport)
{
    ASSERT_TRUE(env.signIn());
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
    viewModel->setAnnotationStyle(AnnotationStyle::critical);
    viewModel->setSelectedProvider(AIProvider::claude);
    QObject::connect(viewModel.get(), &PDFAnnotatorViewModel::annotationProgressChanged, [this] {
        if (viewModel->annotationProgress() == "Chunk 2/5...") {
            viewModel->setAnnotationStyle(AnnotationStyle::vocab);
            viewModel->setSelectedProvider(AIProvider::openai);
        }
    });
    QCoro::waitFor(viewModel->annotate());
    ASSERT_FALSE(viewModel->errorMessage()) << viewModel->errorMessageText().toStdString();

    int requests = 0;
    for (const auto &request : env.server().requests()) {
        if (request.path != "/v1/ai/study-tool")
            continue;
        ++requests;
        const auto body = nlohmann::json::parse(request.body);
        EXPECT_TRUE(QString::fromStdString(body["systemPrompt"].get<std::string>())
                        .startsWith(AnnotationPrompts::systemPromptPrefix(AnnotationStyle::critical)));
    }
    EXPECT_EQ(requests, 5);

    EXPECT_EQ(viewModel->reportedModels(), QStringList{"offline-standard"});
    EXPECT_EQ(viewModel->notesModel(), "offline-standard");
    const AnnotationHistoryEntry &entry = viewModel->historyStore()->entries().first();
    EXPECT_EQ(entry.model, "offline-standard");
    EXPECT_EQ(entry.provider, "Claude");
    EXPECT_EQ(entry.style, "critical");

    const QString markdown = history.filePath("notes.md");
    ASSERT_TRUE(QCoro::waitFor(viewModel->exportMarkdown(QUrl::fromLocalFile(markdown))));
    const QByteArray report = readAll(markdown);
    EXPECT_TRUE(report.contains("Notes written by AI model: offline-standard\nStyle: Critical Analysis\n")) << report.constData();
    const QString pdf = history.filePath("notes.pdf");
    ASSERT_TRUE(QCoro::waitFor(viewModel->exportAnnotatedPDF(QUrl::fromLocalFile(pdf))));
    QPdfDocument document;
    ASSERT_EQ(document.load(pdf), QPdfDocument::Error::None);
    EXPECT_TRUE(document.getAllText(0).text().simplified().contains(AnnotationExport::aiNotice("offline-standard")));
}

// When no reply names its model (a stand-in without one), the model asked for is named.
TEST(AnnotationModelNaming, WithoutAReportedModelTheRequestedOneIsNamed)
{
    QTemporaryDir history;
    auto viewModel = makeViewModel(history.path(), {.isAuthenticated = [] { return true; },
                                                    .studyTool = [](QString, QString, AIRequestConfig) {
                                                        return []() -> QCoro::Task<AIService::StudyToolOutcome> {
                                                            co_return AIService::StudyToolOutcome{
                                                                QStringLiteral(R"({"annotations":[{"type":"keyIdea",)"
                                                                               R"("highlight":"sun","note":"n"}]})"),
                                                                true};
                                                        }();
                                                    }});
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
    viewModel->setSelectedProvider(AIProvider::openai);
    QCoro::waitFor(viewModel->annotate());
    ASSERT_FALSE(viewModel->errorMessage()) << viewModel->errorMessageText().toStdString();
    EXPECT_TRUE(viewModel->reportedModels().isEmpty());
    EXPECT_EQ(viewModel->notesModel(), "gpt-4.1-nano");
    ASSERT_EQ(viewModel->historyStore()->count(), 1);
    EXPECT_EQ(viewModel->historyStore()->entries().first().modelText(), "gpt-4.1-nano");
}

TEST_F(AnnotationRunTest, FailureAtTheThirdChunkKeepsEarlierNotesAndSavesNothing)
{
    ASSERT_TRUE(env.signIn());
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
    QObject::connect(viewModel.get(), &PDFAnnotatorViewModel::annotationProgressChanged, [this] {
        if (viewModel->annotationProgress() == "Chunk 3/5...")
            env.server().injectFault("/v1/ai/study-tool", backend::Fault{.status = 503, .times = 1});
    });
    QCoro::waitFor(viewModel->annotate());

    EXPECT_EQ(viewModel->errorMessage(), "AI service is temporarily unavailable. Injected failure.");
    EXPECT_EQ(counts.size(), 2);
    EXPECT_EQ(viewModel->annotations().last().pageHint, "Page 2");
    EXPECT_FALSE(viewModel->isAnnotating());
    EXPECT_EQ(viewModel->annotationProgress(), QString());
    EXPECT_FALSE(viewModel->nativeAnnotationsApplied());
    EXPECT_EQ(viewModel->historyStore()->count(), 0);
    EXPECT_TRUE(QDir(history.path()).isEmpty());
    EXPECT_EQ(studyToolRequests(), 3) << "a failure sentence is not retried";
}

TEST_F(AnnotationRunTest, AReplyOfTheWrongShapeIsAskedForAgainPastTheCache)
{
    ASSERT_TRUE(env.signIn());
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
    env.server().injectFault("/v1/ai/study-tool",
                             backend::Fault{.status = 200,
                                            .body = R"({"content":"{\"notes\":[]}","model":"stand-in"})",
                                            .times = 1});
    QCoro::waitFor(viewModel->annotate());

    EXPECT_FALSE(viewModel->errorMessage()) << viewModel->errorMessageText().toStdString();
    EXPECT_EQ(studyToolRequests(), 6) << "chunk 1 twice, then one request per chunk";
    EXPECT_TRUE(progress.contains("Retrying (attempt 2)..."));
    EXPECT_NE(std::find(waits.waits.begin(), waits.waits.end(), std::chrono::milliseconds(2000)), waits.waits.end());
    EXPECT_EQ(viewModel->annotations().first().pageHint, "Page 1");
    EXPECT_EQ(viewModel->historyStore()->count(), 1);
}

TEST_F(AnnotationRunTest, SignedOutAndEmptyTextRefuseWithoutARequest)
{
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
    QCoro::waitFor(viewModel->annotate());
    EXPECT_EQ(viewModel->errorMessage(), PDFAnnotatorViewModel::signInText);
    EXPECT_FALSE(viewModel->isAnnotating());
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_EQ(studyToolRequests(), 0);

    ASSERT_TRUE(env.signIn());
    auto empty = makeViewModel(history.path());
    QCoro::waitFor(empty->annotate());
    EXPECT_EQ(empty->errorMessage(), PDFAnnotatorViewModel::noTextText);
    EXPECT_EQ(studyToolRequests(), 0);
}

TEST_F(AnnotationRunTest, AFailureSentenceOfTheClientIsShownAsItIs)
{
    ASSERT_TRUE(env.signIn());
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
    // The backend refuses the request: the client's own sentence comes back, whole.
    env.server().injectFault("/v1/ai/study-tool", backend::Fault{.status = 400, .body = R"({"error":"bad","message":"The reading is too long."})"});
    QCoro::waitFor(viewModel->annotate());
    EXPECT_EQ(viewModel->errorMessage(), "AI error: The reading is too long.");
    EXPECT_EQ(viewModel->annotationCount(), 0);
    EXPECT_EQ(viewModel->historyStore()->count(), 0);
}

TEST_F(AnnotationRunTest, ARunRefusesASecondRunAndLoadingUntilItEnds)
{
    ASSERT_TRUE(env.signIn());
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
    env.server().injectFault("/v1/ai/study-tool", backend::Fault{.delay = std::chrono::milliseconds(300), .times = 1});
    viewModel->startAnnotating();
    ASSERT_TRUE(viewModel->isAnnotating());
    viewModel->startAnnotating();
    EXPECT_FALSE(QCoro::waitFor(viewModel->loadPDF(QUrl::fromLocalFile(fixture("scan-rotated.pdf")))));
    EXPECT_EQ(viewModel->fileName(), "reading");
    AnnotationHistoryEntry other;
    other.fileName = "another reading";
    other.annotations = {{QUuid::createUuid(), "vocab", "h", "n", "Page 1", 0}};
    QCoro::waitFor(viewModel->restoreFromHistory(other));
    EXPECT_EQ(viewModel->fileName(), "reading");
    EXPECT_TRUE(viewModel->hasDocument());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewModel->isAnnotating(); }, 30000));
    EXPECT_EQ(studyToolRequests(), 5);
    EXPECT_EQ(viewModel->historyStore()->count(), 1);
}

TEST_F(AnnotationRunTest, AHistoryFileThatCannotBeWrittenIsShownAndNotListed)
{
    ASSERT_TRUE(env.signIn());
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
    const QString folder = history.path();
    AtomicFile::setFailureInjectorForTesting([folder](const QString &path) { return path.startsWith(folder) ? ENOSPC : 0; });
    QCoro::waitFor(viewModel->annotate());
    AtomicFile::setFailureInjectorForTesting({});
    EXPECT_EQ(viewModel->errorMessage(), "This run could not be saved to the history. "
                                             + storageErrorMessage(StorageError::diskFull));
    EXPECT_EQ(viewModel->historyStore()->count(), 0);
    EXPECT_EQ(viewModel->annotationCount(), 15);
    EXPECT_FALSE(viewModel->isAnnotating());
}

// The chunk text is cut to the provider's cap in user-perceived characters.
TEST(AnnotationRequest, ChunkTextIsCutToTheProvidersCapInCharacters)
{
    QTemporaryDir history;
    QString sentUser;
    auto viewModel = makeViewModel(history.path(), {.studyTool = [&](QString, QString user, AIRequestConfig) {
        sentUser = user;
        return []() -> QCoro::Task<AIService::StudyToolOutcome> {
            co_return AIService::StudyToolOutcome{QStringLiteral(R"({"annotations":[]})"), true};
        }();
    }});
    const QString family = QString::fromUtf8("👨‍👩‍👧‍👦"); // one character, eleven UTF-16 units
    const QString prefix = QStringLiteral("Here is the text to annotate:\n\n");
    const QString suffix = QStringLiteral("\n\nReturn only JSON.");
    const auto sentCharacters = [&] {
        return Graphemes::count(QStringView(sentUser).mid(prefix.size(), sentUser.size() - prefix.size() - suffix.size()));
    };
    struct Case
    {
        AIProvider provider;
        qsizetype length, sent;
    };
    for (const Case c : {Case{AIProvider::claude, 25000, 25000}, Case{AIProvider::openai, 25000, 20000},
                         Case{AIProvider::claude, 30001, 30000}, Case{AIProvider::openai, 20000, 20000}}) {
        const auto result = QCoro::waitFor(
            viewModel->annotateChunk(family.repeated(c.length), "Page 1", {AnnotationStyle::student, c.provider}));
        ASSERT_TRUE(result);
        EXPECT_EQ(sentCharacters(), c.sent) << AIProviders::rawValue(c.provider).toStdString() << " " << c.length;
        EXPECT_TRUE(sentUser.endsWith(suffix));
    }
}
