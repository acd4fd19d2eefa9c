// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The exam's flow on a test clock, with generation answered in the test (no network).

#include "ExamTestSupport.h"
#include "PracticeExam/ExamFormat.h"
#include "PracticeExam/ExamPrompts.h"
#include "PracticeExam/MathNormalizer.h"

#include <QCoro/QCoroSignal>
#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using Kind = PracticeExamPhase::Kind;

// The coroutine completes without suspending, so the view model has the reply before generate
// returns, and a test can read the phase right after. Passing accepted as false yields a refused
// reply whose text becomes the error.
QCoro::Task<AIService::StudyToolOutcome> answerAtOnce(QString text, bool accepted)
{
    co_return AIService::StudyToolOutcome{std::move(text), accepted};
}

// Retrieval that finds nothing, so generation works from the selected material alone.
QCoro::Task<QList<RetrievalResult>> noPassages(QString, std::int64_t)
{
    co_return QList<RetrievalResult>{};
}

// A course passage that has text; on its own it is enough to write an exam from, even when no
// material has text.
RetrievalResult reviewPassage()
{
    RetrievalResult passage;
    passage.chunkId = QStringLiteral("c1");
    passage.title = QStringLiteral("Exam 1 Review");
    passage.chunkText = QStringLiteral("Know the median.");
    return passage;
}

QCoro::Task<QList<RetrievalResult>> onePassage(QString, std::int64_t)
{
    co_return QList<RetrievalResult>{reviewPassage()};
}

// Holds a reply back until the test opens it.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // answerWhenOpened suspends until this signal is emitted.
    void opened();
};

// Opens the gate and lets the waiting reply resume (it resumes through the event loop).
void open(Gate &gate)
{
    // Two rounds of processEvents let the resumption, and whatever it posts in turn, run before
    // the test reads the view model.
    Q_EMIT gate.opened();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The gate is taken by pointer and must outlive the suspended coroutine; each test's gates are
// locals that live through the whole test.
QCoro::Task<AIService::StudyToolOutcome> answerWhenOpened(Gate *gate, QString text)
{
    co_await qCoro(gate, &Gate::opened);
    co_return AIService::StudyToolOutcome{std::move(text), true};
}

// Builds one question in the reply's JSON shape with choices a, b and c, text Q<number>, and
// correct answer b unless given. The explanation always names b; no test reads it.
json jsonQuestion(int number, const std::string &topic, const std::string &correct = "b")
{
    return json{{"number", number},
                {"text", "Q" + std::to_string(number)},
                {"type", "multiple_choice"},
                {"choices", json::array({{{"label", "a"}, {"text", "A"}},
                                         {{"label", "b"}, {"text", "B"}},
                                         {{"label", "c"}, {"text", "C"}}})},
                {"correct_answer", correct},
                {"explanation", "Correct answer: b) B"},
                {"topic", topic},
                {"difficulty", "medium"}};
}

// The questions are wrapped in a top-level object with a title and a topic, then serialized as
// compact JSON, the text a generation reply carries.
QString examReply(const json &questions, const std::string &title = "Practice Exam: Stats")
{
    return QString::fromStdString(json{{"title", title}, {"topic", "Stats"}, {"questions", questions}}.dump());
}

// One item in course 7 with non-blank content; having text is what lets generate go on to ask the
// model.
QList<StudyMaterialItem> someMaterial()
{
    StudyMaterialItem item;
    item.id = QStringLiteral("m1");
    item.title = QStringLiteral("Week 1");
    item.courseId = 7;
    item.content = QStringLiteral("Means and medians.");
    return {item};
}

// Each test gets a new view model with the test clock installed in SetUp, so the only time that
// passes is what the test advances.
class ExamFlow : public ::testing::Test
{
protected:
    void SetUp() override { vm.setClockForTesting(clock.clock()); }

    // Generates an exam from `reply` answered at once.
    void load(const QString &reply)
    {
        // The services are replaced on each call, so calling load in a loop starts over from a new
        // reply every time.
        vm.setServicesForTesting({noPassages, [reply](QString, QString, AIRequestConfig, QObject *) {
                                      return answerAtOnce(reply, true);
                                  }});
        vm.generate(someMaterial(), QStringLiteral("Beginner"), QStringLiteral("New to this."), 0.1);
        ASSERT_EQ(vm.phaseKind(), Kind::ready) << vm.errorMessage().toStdString();
    }

    // The clock advances before the submit, so these seconds count toward this question's
    // timeSpent. The 30 seconds on feedback must not count: the attempt below totals 20, not 20
    // plus 150.
    void answer(const QString &label, double seconds)
    {
        clock.advance(seconds);
        vm.setSelectedAnswer(label);
        vm.submitAnswer();
        ASSERT_EQ(vm.phaseKind(), Kind::feedback);
        clock.advance(30); // time on the feedback screen counts nowhere
        vm.nextQuestion();
    }

    TestClock clock;
    PracticeExamViewModel vm;
};

} // namespace

TEST_F(ExamFlow, NewViewModelIsIdleAndEmpty)
{
    // A new view model is in the default phase, which compares equal to idle.
    EXPECT_EQ(vm.phase(), PracticeExamPhase{});
    EXPECT_FALSE(vm.exam());
    EXPECT_FALSE(vm.currentQuestion());
    EXPECT_EQ(vm.totalQuestions(), 0);
    EXPECT_EQ(vm.runningAccuracy(), 0);
    // Before any generation the progress text is "Preparing your exam..."; after reset it is
    // "Parsing exam questions...", so reset does not restore the first state.
    EXPECT_EQ(vm.generationProgress(), QStringLiteral("Preparing your exam..."));
}

TEST_F(ExamFlow, PhaseEquality)
{
    // Error phases compare by message alone, ignoring the index. Question and feedback phases
    // compare kind and index. Idle phases compare equal whatever their index.
    const PracticeExamPhase error1{Kind::error, 0, QStringLiteral("x")};
    EXPECT_EQ(error1, (PracticeExamPhase{Kind::error, 5, QStringLiteral("x")}));
    EXPECT_NE(error1, (PracticeExamPhase{Kind::error, 0, QStringLiteral("y")}));
    EXPECT_NE((PracticeExamPhase{Kind::question, 2, {}}), (PracticeExamPhase{Kind::feedback, 2, {}}));
    EXPECT_NE((PracticeExamPhase{Kind::question, 2, {}}), (PracticeExamPhase{Kind::question, 3, {}}));
    EXPECT_EQ(PracticeExamPhase{}, (PracticeExamPhase{Kind::idle, 4, {}}));
}

TEST_F(ExamFlow, AttemptScoresStreaksTimesTopicsAndRetry)
{
    // Topics: A 1 of 2, B 2 of 2, C 0 of 1 → C, A, B.
    load(examReply(json::array({jsonQuestion(1, "A"), jsonQuestion(2, "B"), jsonQuestion(3, "A"),
                                jsonQuestion(4, "C"), jsonQuestion(5, "B")})));
    // Traced with b correct everywhere: b, b, a, c, b is right, right, wrong, wrong, right, which
    // is 3 of 5. The streak reaches 2 and falls to 0. The times 12.5 + 2 + 3 + 1 + 1.5 make 20.
    vm.startExam();
    EXPECT_EQ(vm.phase(), (PracticeExamPhase{Kind::question, 0, {}}));
    answer(QStringLiteral("b"), 12.5);
    answer(QStringLiteral("b"), 2);
    answer(QStringLiteral("a"), 3);
    EXPECT_EQ(vm.streak(), 0);
    EXPECT_EQ(vm.bestStreak(), 2);
    answer(QStringLiteral("c"), 1);
    EXPECT_EQ(vm.runningCorrect(), 2);
    EXPECT_EQ(vm.runningTotal(), 4);
    // 2 correct of 4 answered gives 50 percent.
    EXPECT_EQ(vm.runningAccuracy(), 50);
    // The nextQuestion inside answer moves from the last feedback to results.
    answer(QStringLiteral("b"), 1.5);

    ASSERT_EQ(vm.phaseKind(), Kind::results);
    EXPECT_EQ(vm.currentQuestionIndex(), 4); // stays on the last question
    ASSERT_TRUE(vm.examResults());
    const ExamResults &results = *vm.examResults();
    EXPECT_EQ(results.totalQuestions, 5);
    EXPECT_EQ(results.correctCount, 3);
    EXPECT_DOUBLE_EQ(results.totalTime, 20);
    EXPECT_DOUBLE_EQ(results.answers.first().timeSpent, 12.5);
    EXPECT_EQ(results.answers.first().id, vm.exam()->questions.first().id);
    QStringList topics;
    for (const auto &topic : results.topicResults)
        topics.append(topic.topic);
    // Topics run weakest first: C 0 of 1, A 1 of 2, B 2 of 2.
    EXPECT_EQ(topics, (QStringList{"C", "A", "B"}));
    ASSERT_EQ(results.missedQuestions.size(), 2);
    EXPECT_EQ(results.missedQuestions[0].number, 3); // list order, not answer order
    EXPECT_EQ(results.missedQuestions[1].number, 4);

    const QUuid firstMissed = results.missedQuestions[0].id;
    // Retry builds a new attempt from the two missed questions, renumbered 1 and 2 with new ids.
    // Results are cleared and the best streak is kept.
    vm.retryMissed();
    EXPECT_TRUE(vm.isRetryMode());
    EXPECT_EQ(vm.totalQuestions(), 2);
    EXPECT_FALSE(vm.examResults());
    EXPECT_EQ(vm.bestStreak(), 2);
    ASSERT_EQ(vm.retryQuestions().size(), 2);
    EXPECT_EQ(vm.retryQuestions()[0].number, 1);
    EXPECT_EQ(vm.retryQuestions()[1].number, 2);
    EXPECT_NE(vm.retryQuestions()[0].id, firstMissed);
    // In the retry b is right and a is wrong, so 1 of 2 with one missed.
    answer(QStringLiteral("b"), 1);
    answer(QStringLiteral("a"), 1);
    ASSERT_TRUE(vm.examResults());
    EXPECT_EQ(vm.examResults()->totalQuestions, 2);
    EXPECT_EQ(vm.examResults()->correctCount, 1);
    EXPECT_EQ(vm.examResults()->missedQuestions.size(), 1);

    // Reset clears the questions and the best streak as well.
    vm.reset();
    EXPECT_EQ(vm.phaseKind(), Kind::idle);
    EXPECT_EQ(vm.totalQuestions(), 0);
    EXPECT_EQ(vm.bestStreak(), 0);
    EXPECT_EQ(vm.generationProgress(), QStringLiteral("Parsing exam questions..."));
}

TEST_F(ExamFlow, AnswersCompareCaseAndBlankInsensitiveUnderNfc)
{
    struct Case
    {
        QString correct, submitted;
        bool isCorrect;
    };
    // Answers match ignoring letter case and spaces at either end, including tab, no-break space
    // and ideographic space. Precomposed é matches e plus a combining acute under NFC. A trailing
    // newline still makes the answer wrong.
    const Case cases[] = {
        {"b", "b", true},
        {"b", "B", true},
        {"b", " b ", true},
        {"b", QStringLiteral("\tb\u00A0\u3000"), true},
        {"b", "b\n", false},
        {"b", "c", false},
        {QStringLiteral("\u00E9"), QStringLiteral("e\u0301"), true},
        {"True", "true", true},
    };
    for (const auto &c : cases) {
        // Each case starts a new one-question exam whose correct answer is the case's correct
        // value.
        load(examReply(json::array({jsonQuestion(1, "T", c.correct.toStdString())})));
        vm.startExam();
        vm.setSelectedAnswer(c.submitted);
        vm.submitAnswer();
        ASSERT_EQ(vm.userAnswers().size(), 1);
        EXPECT_EQ(vm.userAnswers().first().isCorrect, c.isCorrect) << c.submitted.toStdString();
        EXPECT_EQ(vm.userAnswers().first().selectedAnswer, c.submitted); // kept as chosen
    }
}

TEST_F(ExamFlow, FreeResponseIsNeverCorrectAndChoicelessQuestionsCanBeAnswered)
{
    // A free-response question whose correct answer is b, and a question with no choices and an
    // empty correct answer; the first question is numbered 0.
    json free = jsonQuestion(1, "T");
    free["type"] = "free_response";
    json choiceless = jsonQuestion(2, "T", "");
    choiceless.erase("choices");
    load(examReply(json::array({jsonQuestion(0, "T"), free, choiceless})));
    vm.startExam();

    // Nothing selected on a question with choices: nothing happens.
    vm.submitAnswer();
    EXPECT_EQ(vm.phaseKind(), Kind::question);
    EXPECT_TRUE(vm.userAnswers().isEmpty());
    EXPECT_FALSE(vm.canSubmit());
    // The first question is answered correctly, moving on to the free-response one.
    answer(QStringLiteral("b"), 1);

    // The free-response answer equals the correct answer and is still marked wrong, which resets
    // the streak to 0.
    vm.setSelectedAnswer(QStringLiteral("b"));
    vm.submitAnswer();
    EXPECT_FALSE(vm.userAnswers().last().isCorrect);
    EXPECT_EQ(vm.streak(), 0);
    vm.nextQuestion();

    // Without choices "Check Answer" submits an empty answer, which is wrong even when the
    // correct answer is empty too.
    EXPECT_TRUE(vm.canSubmit());
    vm.submitAnswer();
    ASSERT_EQ(vm.phaseKind(), Kind::feedback);
    EXPECT_EQ(vm.userAnswers().last().selectedAnswer, QString());
    vm.nextQuestion();
    ASSERT_TRUE(vm.examResults());
    // Missed: the free-response question and the choiceless one.
    EXPECT_EQ(vm.examResults()->missedQuestions.size(), 2);
}

TEST_F(ExamFlow, KeysSelectByTheAnswerRule)
{
    json upper = jsonQuestion(1, "T", "B");
    upper["choices"] = json::array({{{"label", "A"}, {"text", "x"}}, {{"label", "B"}, {"text", "y"}}});
    load(examReply(json::array({upper})));
    vm.startExam();
    // A digit picks a choice by position, so 2 selects B; a letter picks a label ignoring case, so
    // a selects A.
    EXPECT_TRUE(vm.selectByKey(QStringLiteral("2")));
    EXPECT_EQ(vm.selectedAnswer(), QStringLiteral("B"));
    EXPECT_TRUE(vm.selectByKey(QStringLiteral("a")));
    EXPECT_EQ(vm.selectedAnswer(), QStringLiteral("A"));
    // Keys that name no choice return false and leave the selection as it was.
    EXPECT_FALSE(vm.selectByKey(QStringLiteral("c")));
    EXPECT_FALSE(vm.selectByKey(QStringLiteral("4")));
    EXPECT_EQ(vm.selectedAnswer(), QStringLiteral("A"));
    // The feedback finds the choice the answer names under the same rule.
    EXPECT_TRUE(ExamFormat::sameAnswer(QStringLiteral(" B "), QStringLiteral("b")));
    // The answer b finds choice B and shows as its label, a period and its text.
    EXPECT_EQ(ExamFormat::answerDisplayText(*vm.currentQuestion(), QStringLiteral("b")), QStringLiteral("B. y"));
}

TEST_F(ExamFlow, ReadySummary)
{
    using D = ExamQuestion::Difficulty;
    QList<ExamQuestion> questions;
    const QStringList topics = {"Limits", "Derivatives", "limits", ""};
    // Traced: i below 3 is easy (3), i from 3 to 8 medium (6), and 9 to 14 hard (6). The topics
    // cycle through Limits, Derivatives, limits and the empty topic.
    for (int i = 0; i < 15; ++i)
        questions.append(examQuestion(i, topics[i % 4], "b", ExamQuestion::QuestionType::multipleChoice,
                                      QStringList{"a", "b"}, i < 3 ? D::easy : (i < 9 ? D::medium : D::hard)));
    EXPECT_EQ(PracticeExamViewModel::difficultySummary(questions), QStringLiteral("3 easy \u00B7 6 medium \u00B7 6 hard"));
    // Four topics: letter case matters, and the empty topic counts as one.
    EXPECT_EQ(PracticeExamViewModel::topicCount(questions), 4);
    // A level with no questions is left out of the summary; an empty list gives an empty string.
    EXPECT_EQ(PracticeExamViewModel::difficultySummary(questions.mid(3, 6)), QStringLiteral("6 medium"));
    EXPECT_EQ(PracticeExamViewModel::difficultySummary({}), QString());
}

TEST_F(ExamFlow, StaleGenerationsAreDropped)
{
    Gate first, second;
    int calls = 0;
    // The first call waits on gate first and titles its exam First; later calls wait on second and
    // title theirs Second.
    vm.setServicesForTesting({noPassages, [&](QString, QString, AIRequestConfig, QObject *) {
                                  ++calls;
                                  return answerWhenOpened(calls == 1 ? &first : &second,
                                                          examReply(json::array({jsonQuestion(calls, "T")}),
                                                                    calls == 1 ? "First" : "Second"));
                              }});
    // Reset during generation: the late reply no longer brings the exam back.
    vm.generate(someMaterial(), QStringLiteral("Beginner"), QString(), 0.1);
    EXPECT_EQ(vm.phaseKind(), Kind::generating);
    // A reset during generation leaves the request suspended; opening its gate afterwards must not
    // bring the exam back.
    vm.reset();
    open(first);
    EXPECT_EQ(vm.phaseKind(), Kind::idle);
    EXPECT_FALSE(vm.exam());

    // A newer generate wins even when the older reply ends last.
    calls = 0;
    vm.generate(someMaterial(), QStringLiteral("Beginner"), QString(), 0.1);
    vm.generate(someMaterial(), QStringLiteral("Beginner"), QString(), 0.1);
    // The newer request finishes first and its exam shows; the older one finishing after it
    // changes nothing.
    open(second);
    ASSERT_EQ(vm.phaseKind(), Kind::ready);
    EXPECT_EQ(vm.exam()->title, QStringLiteral("Second"));
    open(first);
    EXPECT_EQ(vm.exam()->title, QStringLiteral("Second"));
}

TEST_F(ExamFlow, ViewModelGoneBeforeTheReply)
{
    Gate gate;
    auto owned = std::make_unique<PracticeExamViewModel>();
    owned->setServicesForTesting({noPassages, [&gate](QString, QString, AIRequestConfig, QObject *) {
                                      return answerWhenOpened(&gate, examReply(json::array({jsonQuestion(1, "T")})));
                                  }});
    owned->generate(someMaterial(), QStringLiteral("Beginner"), QString(), 0.1);
    // The view model is destroyed while its request is suspended; the gate outlives it, so the
    // reply can still resume.
    owned.reset();
    open(gate); // resumes on nothing: no crash, nothing published
    SUCCEED();
}

TEST_F(ExamFlow, FailureShowsTheClientSentenceOrTheFormatMessage)
{
    // A refused reply's text becomes the error message as it stands, with index 0.
    vm.setServicesForTesting({noPassages, [](QString, QString, AIRequestConfig, QObject *) {
                                  return answerAtOnce(QStringLiteral("Please sign in to use AI features."), false);
                              }});
    vm.generate(someMaterial(), QStringLiteral("Beginner"), QString(), 0.1);
    EXPECT_EQ(vm.phase(), (PracticeExamPhase{Kind::error, 0, QStringLiteral("Please sign in to use AI features.")}));

    // An accepted reply that holds no JSON exam yields the fixed format message instead.
    vm.setServicesForTesting({noPassages, [](QString, QString, AIRequestConfig, QObject *) {
                                  return answerAtOnce(QStringLiteral("Sure! Here are some questions."), true);
                              }});
    vm.generate(someMaterial(), QStringLiteral("Beginner"), QString(), 0.1);
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("Failed to generate exam. The AI response wasn't in the expected "
                                                "format. Please try again."));

    // Nothing selected to work from: no change at all.
    QSignalSpy spy(&vm, &PracticeExamViewModel::stateChanged);
    // An empty material list makes generate return without emitting stateChanged, and the earlier
    // error stays.
    vm.generate({}, QStringLiteral("Beginner"), QString(), 0.1);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(vm.phaseKind(), Kind::error);
}

// LaTeX with single backslashes either fails to decode ("\sqrt") or decodes into control
// characters ("\frac" → form feed + "rac"); either way the exam shows what the model meant.
TEST_F(ExamFlow, LatexInTheReplyReadsAsTheModelMeantIt)
{
    // Each text is spliced into the JSON as it stands. \s and \( are not JSON escapes, so the text
    // fails to decode; \f, \t and \n decode into a form feed, a tab and a newline, starting \frac,
    // \theta and \neq.
    const struct
    {
        const char *inJson;
        const char *meant;
    } cases[] = {
        {R"(What is \frac{1}{2} of \theta?)", R"(What is \frac{1}{2} of \theta?)"},
        {R"(Is \sqrt{16} \neq 5?)", R"(Is \sqrt{16} \neq 5?)"},
        {R"(Solve \(x^2 = 4\))", R"(Solve \(x^2 = 4\))"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.inJson);
        // The reply is built by hand, because nlohmann would escape the backslashes and hide the
        // problem.
        load(QStringLiteral(R"({"title": "T", "topic": "T", "questions": [{"number": 1, "text": ")")
             + QString::fromUtf8(c.inJson)
             + QStringLiteral(R"(", "type": "multiple_choice", "choices": [{"label": "a", "text": "1"}], )"
                              R"("correct_answer": "a", "explanation": "e", "topic": "t", "difficulty": "easy"}]})"));
        ASSERT_TRUE(vm.exam());
        const QString text = vm.exam()->questions.first().text;
        // The expected text is the meant LaTeX after MathNormalizer::normalize, so the exam text
        // must match that normal form.
        EXPECT_EQ(text, MathNormalizer::normalize(QString::fromUtf8(c.meant)));
        EXPECT_FALSE(text.contains(QChar(0x0C)) || text.contains(QChar(0x09)) || text.contains(QChar(0x0A)));
    }
}

// No material with text and no review passage: the exam would come from titles alone, so
// nothing is asked of the model and the student is told which materials have no text.
TEST_F(ExamFlow, MaterialsWithoutTextAreRefusedByName)
{
    // Counts the model requests, to show a refused generation never asks.
    int requests = 0;
    const auto countRequests = [&requests](QString, QString, AIRequestConfig, QObject *) {
        ++requests;
        return answerAtOnce(examReply(json::array({jsonQuestion(1, "T")})), true);
    };
    StudyMaterialItem slides = someMaterial().first();
    slides.title = QStringLiteral("Week 3 Slides");
    // No content and whitespace-only content both count as having no text.
    slides.content = std::nullopt;
    StudyMaterialItem syllabus = slides;
    syllabus.title = QStringLiteral("Syllabus");
    syllabus.content = QStringLiteral("  \n ");

    vm.setServicesForTesting({noPassages, countRequests});
    vm.generate({slides, syllabus}, QStringLiteral("Beginner"), QString(), 0.1);
    ASSERT_EQ(vm.phaseKind(), Kind::error);
    // The names appear in curly quotes, in the order the materials were given.
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("There is no text to write an exam from: \u201CWeek 3 Slides\u201D, "
                                                "\u201CSyllabus\u201D have no text yet. Choose materials that show a "
                                                "text preview, or sync the course so their files are read, then try "
                                                "again."));
    EXPECT_EQ(requests, 0);

    // Many: the first five by name, then how many more.
    QList<StudyMaterialItem> many(7, slides);
    // Seven materials: five are named, then the rest are counted as 2 more.
    const auto refusal = ExamPrompts::missingTextMessage({}, many);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->contains(QStringLiteral("\u201D and 2 more have no text yet")));

    // One material with text, or a review passage from the course, is enough to write from.
    EXPECT_FALSE(ExamPrompts::missingTextMessage({}, {slides, someMaterial().first()}));
    EXPECT_FALSE(ExamPrompts::missingTextMessage({reviewPassage()}, {slides}));
    // With a passage found, generation from text-less slides goes ahead and asks the model once.
    vm.setServicesForTesting({onePassage, countRequests});
    vm.generate({slides}, QStringLiteral("Beginner"), QString(), 0.1);
    EXPECT_EQ(vm.phaseKind(), Kind::ready);
    EXPECT_EQ(requests, 1);
}

// Quitting asks while an attempt is under way (a question or its feedback), and says where the
// student stands; before the exam starts and after its results it does not.
TEST_F(ExamFlow, QuitAsksOnlyWhileAnAttemptIsUnderWay)
{
    json questions = json::array();
    // Twelve questions, so the message can say "of 12".
    for (int i = 1; i <= 12; ++i)
        questions.push_back(jsonQuestion(i, "T"));
    EXPECT_FALSE(vm.quitAsks());
    load(examReply(questions));
    EXPECT_FALSE(vm.quitAsks()) << "ready";
    vm.startExam();
    EXPECT_TRUE(vm.quitAsks());
    vm.setSelectedAnswer(QStringLiteral("b"));
    vm.submitAnswer();
    EXPECT_TRUE(vm.quitAsks()) << "feedback";
    vm.nextQuestion();
    const QVariantMap texts = vm.quitConfirmation();
    EXPECT_EQ(texts.value(QStringLiteral("title")).toString(), QStringLiteral("Quit this exam?"));
    // After one question the index is 1, which the message shows counting from one as question 2.
    EXPECT_TRUE(texts.value(QStringLiteral("message")).toString().startsWith(QStringLiteral("You are on question 2 of 12.")));
    EXPECT_EQ(texts.value(QStringLiteral("confirmLabel")).toString(), QStringLiteral("Quit Exam"));
    // The phase is set to results directly, without answering the remaining questions.
    vm.setPhase({Kind::results, 0, {}});
    EXPECT_FALSE(vm.quitAsks());
}

#include "ExamFlowTest.moc"
