// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Generation end to end: the view model talks real HTTP to the backend stand-in (offline model),
// with a small course index for the review passages.

#include "Backend/AIService.h"
#include "Backend/BackendTestEnvironment.h"
#include "PracticeExam/ExamPrompts.h"
#include "PracticeExam/PracticeExamViewModel.h"
#include "Retrieval/RetrievalTestSupport.h"
#include "Retrieval/SemanticRetriever.h"
#include "Retrieval/VectorStore.h"
#include "support/HangTimeout.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"

#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using Kind = PracticeExamPhase::Kind;

// Runs practice-exam generation end to end: PracticeExamViewModel sends real HTTP to the backend
// environment's server, which answers with its offline model unless a test injects a reply or
// points the app at its own socket. SetUp signs in and installs a shared AIService whose back-off
// wait returns at once, along with fresh embedding and vector-store singletons; TearDown clears
// them so no test sees another's state. Tests fill the course 31 index with passages, start
// generation, wait for the phase to leave generating, then check the exam, the error message or
// the request bodies the server recorded.
QCoro::Task<void> noWait(std::chrono::milliseconds)
{
    co_return;
}

// Builds one lecture entry of course 31 for the retrieval index, stamped with the current time.
NormalizedContent indexed(const QString &id, const QString &title, const QString &text)
{
    NormalizedContent content;
    content.id = id;
    content.courseId = 31;
    content.title = title;
    content.textContent = text;
    content.category = ContentCategory::lecture;
    content.ingestedAt = QDateTime::currentDateTimeUtc();
    return content;
}

class ExamGeneration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test needs a signed-in session, so setup stops the test at once if signing in
        // fails.
        ASSERT_TRUE(env.signIn());
        AIService::Collaborators collaborators;
        // Retries then follow each other immediately, so failing cases end well within the hang
        // timeout.
        collaborators.wait = noWait; // the client's back-off between attempts
        AIService::setSharedForTesting(std::make_unique<AIService>(collaborators));
        // Passages that tests ingest are embedded with the test vocabulary.
        EmbeddingService::resetShared(testVocabularyLoader());
        VectorStore::resetShared();
    }

    void TearDown() override
    {
        // Clearing all three singletons keeps one test's client, embeddings and index from
        // reaching the next test.
        AIService::setSharedForTesting(nullptr);
        EmbeddingService::resetShared();
        VectorStore::resetShared();
    }

    // A material of the test course (31).
    static StudyMaterialItem material(const QString &id, const QString &title, StudyMaterialItem::MaterialType type,
                                      std::optional<QString> content = std::nullopt)
    {
        StudyMaterialItem item;
        item.id = id;
        item.title = title;
        item.type = type;
        item.courseId = 31;
        item.content = std::move(content);
        return item;
    }

    static QList<StudyMaterialItem> materials()
    {
        // The slides carry text, so they become a source block and a topic; the syllabus has no
        // content and is only listed by title and type.
        return {material(QStringLiteral("file_1"), QStringLiteral("Week 3 Slides"), StudyMaterialItem::MaterialType::file,
                         QStringLiteral("The median is the middle value of an ordered list. "
                                        "The mean is the sum divided by the count.")),
                material(QStringLiteral("syllabus"), QStringLiteral("Syllabus"),
                         StudyMaterialItem::MaterialType::syllabus)};
    }

    bool generateAndWait(PracticeExamViewModel &vm, double familiarity = 0.1)
    {
        vm.generate(materials(), QStringLiteral("Brand new"), QStringLiteral("The student is brand new."), familiarity);
        // Returns false if the phase is still generating when the hang timeout runs out; otherwise
        // the phase may be ready or error, which the caller checks.
        return QTest::qWaitFor([&] { return vm.phaseKind() != Kind::generating; }, hangTimeoutMs);
    }

    // The bodies the app sent to the study-tool endpoint.
    std::vector<json> studyToolBodies()
    {
        std::vector<json> bodies;
        for (const auto &request : env.server().requests()) {
            if (request.path == "/v1/ai/study-tool")
                bodies.push_back(json::parse(request.body, nullptr, false));
        }
        return bodies;
    }

    // Makes the stand-in answer the next study-tool request with `content` as the model's text.
    void replyNextWith(const std::string &content)
    {
        const json body = {{"content", content}, {"model", "offline"}, {"usage", {{"input", 1}, {"output", 1}}}};
        // limitedTo(1) answers only the next request, so each case in a loop needs its own call.
        env.server().injectFault("/v1/ai/study-tool", backend::Fault::withStatus(200, body.dump()).limitedTo(1));
    }

    BackendTestEnvironment env;
};

// The question text holds a LaTeX fraction that the tests expect back as a fraction token, and the
// explanation opens with the correct label in the form the offline exams use.
const std::string goodExam = json{{"title", "Practice Exam: Stats"},
                                  {"topic", "Stats"},
                                  {"questions",
                                   json::array({{{"number", 1},
                                                 {"text", "What is \\frac{1}{2} of 4?"},
                                                 {"type", "multiple_choice"},
                                                 {"choices", json::array({{{"label", "a"}, {"text", "1"}},
                                                                          {{"label", "b"}, {"text", "2"}}})},
                                                 {"correct_answer", "b"},
                                                 {"explanation", "Correct answer: b) 2"},
                                                 {"topic", "Fractions"},
                                                 {"difficulty", "easy"}}})}}
                                 .dump();

} // namespace

TEST_F(ExamGeneration, OfflineModelExamReachesReadyWithReviewPassages)
{
    // Two course 31 passages: the review sheet, and one titled like the selected slides, which
    // must be left out of the prompt.
    SemanticRetriever::shared().ingestBlocking(
        {indexed(QStringLiteral("review"), QStringLiteral("Midterm Review Sheet"),
                 QStringLiteral("Exam review: know the median, the mean and the standard deviation for the midterm.")),
         indexed(QStringLiteral("slides"), QStringLiteral("Week 3 Slides"),
                 QStringLiteral("Exam review of the slides: the median and the mean."))},
        31);
    PracticeExamViewModel vm;
    ASSERT_TRUE(generateAndWait(vm));
    ASSERT_EQ(vm.phaseKind(), Kind::ready) << vm.errorMessage().toStdString();
    ASSERT_TRUE(vm.exam());
    // Familiarity 0.1 falls in the lowest band, which asks for 10 questions with a 70/25/5 mix.
    EXPECT_EQ(vm.exam()->questions.size(), 10); // familiarity 0.1
    // After the exam is ready, the progress text stays at its last step.
    EXPECT_EQ(vm.generationProgress(), QStringLiteral("Parsing exam questions..."));

    const auto bodies = studyToolBodies();
    // One generation sends exactly one study-tool request.
    ASSERT_EQ(bodies.size(), 1u);
    const json &body = bodies.front();
    EXPECT_EQ(body.value("config", ""), "practiceExam");
    const std::string system = body.value("systemPrompt", "");
    EXPECT_NE(system.find("- Generate exactly 10 questions.\n- Difficulty mix: 70% easy, 25% medium, 5% hard.\n"
                          "- The student is brand new."),
              std::string::npos)
        << body.dump();
    const std::string user = body.dump();
    // The review passage is in, after the selection, the selected material's own passage is not,
    // the syllabus is listed.
    EXPECT_LT(user.find("--- Source: Week 3 Slides (File) ---"), user.find("[Midterm Review Sheet]: "));
    EXPECT_NE(user.find("[Midterm Review Sheet]: "), std::string::npos);
    EXPECT_NE(user.find("Exam review: know the median"), std::string::npos);
    EXPECT_EQ(user.find("[Week 3 Slides]:"), std::string::npos);
    EXPECT_NE(user.find("• Syllabus (Syllabus)"), std::string::npos);
    // Familiarity 0.1 is shown as 10% next to its label.
    EXPECT_NE(user.find("Brand new (10%)"), std::string::npos);

    // The offline model's exam: a topic per selected material with text, every difficulty,
    // true/false as a = True and b = False, explanations that open with the answer, and math that
    // renders.
    QSet<QString> topics;
    QSet<ExamQuestion::Difficulty> difficulties;
    bool sawMath = false;
    // Each explanation must open with Correct answer:, the correct label and a closing
    // parenthesis, as in Correct answer: b).
    for (const ExamQuestion &q : vm.exam()->questions) {
        topics.insert(q.topic);
        difficulties.insert(q.difficulty);
        EXPECT_TRUE(q.explanation.startsWith(QStringLiteral("Correct answer: ") + q.correctAnswer + QLatin1Char(')')))
            << q.explanation.toStdString();
        ASSERT_TRUE(q.choices);
        if (q.type == ExamQuestion::QuestionType::trueFalse) {
            ASSERT_EQ(q.choices->size(), 2);
            EXPECT_EQ(q.choices->at(0).label + q.choices->at(0).text, QStringLiteral("aTrue"));
            EXPECT_EQ(q.choices->at(1).label + q.choices->at(1).text, QStringLiteral("bFalse"));
        }
        // sawMath needs a single question that holds a fraction token, the square root of 9 token
        // and a superscript two together.
        if (q.text.contains(QStringLiteral("⟨frac§")) && q.text.contains(QStringLiteral("⟨sqrt§9⟩")) &&
            q.text.contains(QStringLiteral("x²")))
            sawMath = true;
    }
    // Only the slides carry text, so every topic is the slides' title and the syllabus gives none.
    EXPECT_EQ(topics, (QSet<QString>{QStringLiteral("Week 3 Slides")}));
    EXPECT_EQ(difficulties.size(), 3);
    EXPECT_TRUE(sawMath);

    // Every exam is asked afresh: no response cache.
    PracticeExamViewModel again;
    ASSERT_TRUE(generateAndWait(again));
    // The count covers both view models, one request for each exam.
    EXPECT_EQ(studyToolBodies().size(), 2u);
}

// Two selected materials in a course whose index is full of review pages: the exam is about the
// two, its title and every topic name them, the review passages only support them.
TEST_F(ExamGeneration, AnExamFromTwoSelectedMaterialsNamesTopicsFromThem)
{
    QList<NormalizedContent> reviews;
    // Five titles in three parts each give fifteen chunks, all in exam-review wording, so
    // retrieval finds review pages for any query.
    for (const char *title : {"Exam Review Hub", "Practice Set 7", "Reading Quiz 9", "Course Syllabus", "Exam Scores.csv"}) {
        for (int part = 0; part < 3; ++part) {
            reviews.append(indexed(QString::fromLatin1(title) + QString::number(part), QString::fromLatin1(title),
                                   QStringLiteral("Exam review, practice test, midterm review, final review and study "
                                                  "guide for the whole course, part %1.")
                                       .arg(part)));
        }
    }
    SemanticRetriever::shared().ingestBlocking(reviews, 31);
    const StudyMaterialItem lab =
        material(QStringLiteral("page_unit-7-lab"), QStringLiteral("Unit 7 Lab"), StudyMaterialItem::MaterialType::page,
                 QStringLiteral("In the lab a weak acid is titrated with a strong base. The equivalence point lies "
                                "above pH 7."));
    const StudyMaterialItem problems =
        material(QStringLiteral("file_77"), QStringLiteral("Unit 7 Practice Problems"),
                 StudyMaterialItem::MaterialType::file,
                 QStringLiteral("A buffer resists changes in pH. The Henderson-Hasselbalch equation relates pH "
                                "to the ratio of base to acid."));
    PracticeExamViewModel vm;
    // Familiarity 0.3 falls in the 12-question band.
    vm.generate({lab, problems}, QStringLiteral("Some"), QStringLiteral("The student knows some of it."), 0.3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.phaseKind() != Kind::generating; }, hangTimeoutMs));
    ASSERT_EQ(vm.phaseKind(), Kind::ready) << vm.errorMessage().toStdString();
    // The exam title names the first selected material.
    EXPECT_EQ(vm.exam()->title.toStdString(), "Practice Exam: Unit 7 Lab");
    QStringList topics;
    for (const ExamQuestion &q : vm.exam()->questions)
        topics.append(q.topic);
    // Deduplicated and sorted, the topics must be exactly the two selected titles, none from the
    // review pages.
    topics.removeDuplicates();
    topics.sort();
    EXPECT_EQ(topics.join(u", ").toStdString(), "Unit 7 Lab, Unit 7 Practice Problems");
    // The review passages were found and sent, after the selection.
    const std::string user = studyToolBodies().back().dump();
    EXPECT_NE(user.find("[Exam Review Hub]: "), std::string::npos);
    // The last selected source block comes before the first review passage.
    EXPECT_LT(user.find("--- Source: Unit 7 Practice Problems (File) ---"), user.find("[Exam Review Hub]: "));
}

// Cancelling an exam while the model writes it aborts the request on the wire: nothing more is
// sent, counted or shown for it.
TEST_F(ExamGeneration, CancellingAbortsTheRequestInFlight)
{
    // A backend that takes the request and never answers, as one that is still writing.
    QTcpServer backend;
    // Listens on a free localhost port, which goes into the backend URL below.
    ASSERT_TRUE(backend.listen(QHostAddress::LocalHost));
    int studyToolRequests = 0;
    bool connectionClosed = false;
    QObject::connect(&backend, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = backend.nextPendingConnection()) {
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, [&, socket, received] {
                // A request is counted only while no line break had arrived before this read, so
                // the read that brings the request line counts it and later reads of headers and
                // body do not.
                const bool counted = received->contains("\r\n");
                *received += socket->readAll();
                if (!counted && received->startsWith("POST /v1/ai/study-tool ")) {
                    ++studyToolRequests;
                    QObject::connect(socket, &QTcpSocket::disconnected, [&] { connectionClosed = true; });
                }
            });
        }
    });
    // Sends the app's requests to this server instead of the backend environment's.
    const ScopedEnvironment address("VEMPARISTO_BACKEND_URL",
                                    QStringLiteral("http://127.0.0.1:%1/v1").arg(backend.serverPort()));
    LogCapture log;

    PracticeExamViewModel vm;
    vm.generate(materials(), QStringLiteral("Brand new"), QStringLiteral("The student is brand new."), 0.1);
    // The reset comes only after the request has reached the server, so cancelling has to
    // interrupt a request already on the wire.
    ASSERT_TRUE(QTest::qWaitFor([&] { return studyToolRequests == 1; }, hangTimeoutMs));
    vm.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return connectionClosed; }, hangTimeoutMs)) << "the request still runs";
    // Waiting for this log line lets the cancellation finish before the counts are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.linesContaining(QStringLiteral("Request given up")).isEmpty(); },
                                hangTimeoutMs));
    EXPECT_EQ(studyToolRequests, 1) << "the request was sent again";
    // A cancelled request is not counted in the session.
    EXPECT_EQ(AIService::shared().sessionRequestCount(), 0);
    EXPECT_EQ(vm.phaseKind(), Kind::idle);
    // Cancelling is logged as given up, never as failed.
    EXPECT_TRUE(log.linesContaining(QStringLiteral("Request failed")).isEmpty());
}

TEST_F(ExamGeneration, RepliesNeedingCleanupOrCutOff)
{
    struct Case
    {
        std::string content;
        bool ready;
    };
    // A reply in a code fence and one wrapped in prose still parse; half of the JSON does not.
    const Case cases[] = {
        {"```json\n" + goodExam + "\n```", true},
        {"Here is your exam:\n" + goodExam + "\nGood luck!", true},
        {goodExam.substr(0, goodExam.size() / 2), false},
    };
    for (const auto &c : cases) {
        // Each case injects its own one-shot reply before its own view model generates.
        replyNextWith(c.content);
        PracticeExamViewModel vm;
        ASSERT_TRUE(generateAndWait(vm));
        if (c.ready) {
            ASSERT_EQ(vm.phaseKind(), Kind::ready) << c.content;
            // The LaTeX fraction comes back as a ⟨frac§1§2⟩ token.
            EXPECT_EQ(vm.exam()->questions.first().text, QStringLiteral("What is ⟨frac§1§2⟩ of 4?"));
        } else {
            // A cut-off reply yields the format message rather than a client error.
            EXPECT_EQ(vm.errorMessage(), QStringLiteral("Failed to generate exam. The AI response wasn't in the "
                                                        "expected format. Please try again."));
        }
    }
}

TEST_F(ExamGeneration, ClientFailuresShowTheClientSentence)
{
    struct Case
    {
        int status;
        std::string body;
        const char *expectedPart;
    };
    // Sign-out last: a refused refresh ends the session.
    const Case cases[] = {
        {429, R"({"error":{"code":"daily_limit_reached","message":"You have used all 15 study-tool requests for today."}})",
         "rate limit"},
        {500, R"({"error":{"code":"server_error","message":"Provider exploded."}})", ""},
        {401, R"({"error":{"code":"unauthorized","message":"Token expired."}})", "sign in"},
    };
    for (const auto &c : cases) {
        // Clearing first keeps the previous case's injected replies from answering this one.
        env.server().clearFaults();
        env.server().injectFault("/v1/ai/study-tool", backend::Fault::withStatus(c.status, c.body));
        // Every case also refuses the token refresh, so a 401 cannot be answered by refreshing.
        env.server().injectFault("/v1/auth/refresh", backend::Fault::withStatus(401));
        PracticeExamViewModel vm;
        ASSERT_TRUE(generateAndWait(vm));
        ASSERT_EQ(vm.phaseKind(), Kind::error) << c.status;
        const QString message = vm.errorMessage();
        // No client failure may be reported as a format problem.
        EXPECT_FALSE(message.contains(QStringLiteral("expected format"))) << c.status << ": " << message.toStdString();
        // The 500 case expects an empty part, which every message contains, so it checks only the
        // line above.
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.expectedPart), Qt::CaseInsensitive))
            << c.status << ": " << message.toStdString();
    }
    // Leaves no injected replies behind for TearDown and later tests.
    env.server().clearFaults();
}
