// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PracticeExam/PracticeExamViewModel.h"

#include "PracticeExam/AnswerMatching.h"
#include "PracticeExam/ExamPrompts.h"
#include "PracticeExam/ExamReply.h"
#include "PracticeExam/ExamTitle.h"
#include "PracticeExam/PracticeExamLog.h"
#include "Retrieval/SemanticRetriever.h"
#include "Ui/ConfirmationTexts.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>

// The exam screens come with the view model, so every program that has one can show them.
Q_IMPORT_QML_PLUGIN(Vemparisto_PracticeExamPlugin)

namespace {

const QString parseFailureMessage =
    QStringLiteral("Failed to generate exam. The AI response wasn't in the expected format. Please try again.");

// Default retrieval, used when no test service is set; it asks the shared retriever for a fixed
// number of passages per query.
QCoro::Task<QList<RetrievalResult>> sharedRetrieve(QString query, std::int64_t courseId)
{
    co_return co_await SemanticRetriever::shared().retrieve(std::move(query), courseId,
                                                            ExamPrompts::passagesPerQuery, false);
}

// Default AI call; the owner is handed on so the request is tied to the current generation's owner
// object.
QCoro::Task<AIService::StudyToolOutcome> sharedStudyTool(QString system, QString user, AIRequestConfig config,
                                                         QObject *owner)
{
    co_return co_await AIService::shared().studyToolOutcome(std::move(system), std::move(user), std::move(config),
                                                            owner);
}

} // namespace

// The start time is taken here as well, so a time spent is measured from construction if no exam
// or question timer has started yet.
PracticeExamViewModel::PracticeExamViewModel(QObject *parent)
    : QObject(parent), m_clock([] { return std::chrono::steady_clock::now(); })
{
    m_questionStartTime = m_clock();
}

void PracticeExamViewModel::setClockForTesting(Clock clock)
{
    m_clock = std::move(clock);
}

void PracticeExamViewModel::setServicesForTesting(Services services)
{
    m_services = std::move(services);
}

// Both signals fire only when something changed, so repeated calls with the same phase cause no
// redraws.
void PracticeExamViewModel::setPhase(PracticeExamPhase phase)
{
    // Every field counts here, not only the ones phase equality looks at.
    if (m_phase.kind == phase.kind && m_phase.index == phase.index && m_phase.message == phase.message)
        return;
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
    Q_EMIT stateChanged();
}

// Any kind not listed above, idle included, falls through to "idle".
QString PracticeExamViewModel::phaseName() const
{
    switch (m_phase.kind) {
    case PracticeExamPhase::Kind::question:
        return QStringLiteral("question");
    case PracticeExamPhase::Kind::feedback:
        return QStringLiteral("feedback");
    case PracticeExamPhase::Kind::error:
        return QStringLiteral("error");
    case PracticeExamPhase::Kind::generating:
        return QStringLiteral("generating");
    case PracticeExamPhase::Kind::ready:
        return QStringLiteral("ready");
    case PracticeExamPhase::Kind::results:
        return QStringLiteral("results");
    case PracticeExamPhase::Kind::idle:
        break;
    }
    return QStringLiteral("idle");
}

void PracticeExamViewModel::setSelectedAnswer(std::optional<QString> answer)
{
    if (m_selectedAnswer == answer)
        return;
    m_selectedAnswer = std::move(answer);
    Q_EMIT stateChanged();
}

// Retry mode reads the retry list; otherwise the exam's questions, or a static empty list so the
// returned reference stays valid without an exam.
const QList<ExamQuestion> &PracticeExamViewModel::activeQuestions() const
{
    static const QList<ExamQuestion> none;
    if (m_isRetryMode)
        return m_retryQuestions;
    return m_exam ? m_exam->questions : none;
}

std::optional<ExamQuestion> PracticeExamViewModel::currentQuestion() const
{
    // Without an exam there is no current question, even in retry mode.
    if (!m_exam)
        return std::nullopt;
    const auto &questions = activeQuestions();
    if (m_currentQuestionIndex < 0 || m_currentQuestionIndex >= questions.size())
        return std::nullopt;
    return questions.at(m_currentQuestionIndex);
}

int PracticeExamViewModel::totalQuestions() const
{
    if (m_isRetryMode)
        return int(m_retryQuestions.size());
    return m_exam ? int(m_exam->questions.size()) : 0;
}

// Percentage of answers so far that were correct: 3 of 4 gives 75.0; no answers give 0 instead of
// dividing by zero.
double PracticeExamViewModel::runningAccuracy() const
{
    if (m_runningTotal <= 0)
        return 0;
    return double(m_runningCorrect) / double(m_runningTotal) * 100.0;
}

bool PracticeExamViewModel::canSubmit() const
{
    const auto question = currentQuestion();
    if (!question)
        return false;
    // A question without choices can be submitted with nothing selected; one with choices needs a
    // selection.
    return m_selectedAnswer.has_value() || !question->hasChoices();
}

QString PracticeExamViewModel::difficultySummary(const QList<ExamQuestion> &questions)
{
    const auto count = [&](ExamQuestion::Difficulty level) {
        return std::count_if(questions.begin(), questions.end(),
                             [level](const ExamQuestion &q) { return q.difficulty == level; });
    };
    // In words: letters such as "4E/4M/4H" say nothing to a student.
    QStringList parts;
    if (const auto easy = count(ExamQuestion::Difficulty::easy); easy > 0)
        parts.append(QString::number(easy) + QStringLiteral(" easy"));
    if (const auto medium = count(ExamQuestion::Difficulty::medium); medium > 0)
        parts.append(QString::number(medium) + QStringLiteral(" medium"));
    if (const auto hard = count(ExamQuestion::Difficulty::hard); hard > 0)
        parts.append(QString::number(hard) + QStringLiteral(" hard"));
    // Example: 4 easy, 0 medium and 2 hard give "4 easy · 2 hard"; levels with no questions are
    // left out, and no questions give an empty string.
    return parts.join(QStringLiteral(" \u00B7 "));
}

int PracticeExamViewModel::topicCount(const QList<ExamQuestion> &questions)
{
    // Distinct topics by exact string, so "Algebra" and "algebra" count as two.
    QSet<QString> topics;
    for (const auto &question : questions)
        topics.insert(question.topic);
    return int(topics.size());
}

QString PracticeExamViewModel::difficultySummary() const
{
    return m_exam ? difficultySummary(m_exam->questions) : QString();
}

int PracticeExamViewModel::topicCount() const
{
    return m_exam ? topicCount(m_exam->questions) : 0;
}

bool PracticeExamViewModel::quitAsks() const
{
    // Only a running attempt (question or feedback) needs a confirmation before quitting.
    return m_phase.kind == PracticeExamPhase::Kind::question || m_phase.kind == PracticeExamPhase::Kind::feedback;
}

QVariantMap PracticeExamViewModel::quitConfirmation() const
{
    return ConfirmationTexts::make(QStringLiteral("Quit this exam?"),
                                   QStringLiteral("You are on question %1 of %2. Quitting ends this attempt, and your "
                                                  "answers so far are not kept.")
                                       .arg(m_currentQuestionIndex + 1)
                                       .arg(totalQuestions()),
                                   QStringLiteral("Quit Exam"));
}

// Generation ------------------------------------------------------------------------------------

void PracticeExamViewModel::generate(const QList<StudyMaterialItem> &materials, const QString &label,
                                     const QString &instruction, double value)
{
    // Empty materials leave everything as it was: no phase change and no request.
    if (materials.isEmpty())
        return;
    // Deleting the previous owner makes any earlier generation stop at its next check, so two
    // generations never both publish.
    endRequest();
    m_requestOwner = new QObject(this);
    // Set directly rather than through setPhase, so both signals below fire once, after the
    // attempt has been cleared.
    m_phase = {PracticeExamPhase::Kind::generating, 0, {}};
    m_generationProgress = QStringLiteral("Analyzing your course materials...");
    clearAttempt();
    Q_EMIT phaseChanged();
    Q_EMIT stateChanged();
    // The coroutine is started and not awaited; it returns here at its first suspension and
    // carries on when the retrieval completes.
    runGeneration(materials, label, instruction, value);
}

QCoro::Task<void> PracticeExamViewModel::runGeneration(QList<StudyMaterialItem> materials, QString label,
                                                       QString instruction, double familiarity)
{
    // Both pointers are checked after every await: self catches the view model's destruction,
    // owner catches a reset or a newer generate.
    QPointer<PracticeExamViewModel> self(this);
    // A reset or a newer generate ends this generation's owner: from then on nothing of it is shown.
    const QPointer<QObject> owner = m_requestOwner;
    const auto current = [&] { return self && owner; };
    // Test services win when set; otherwise the shared retriever and AI service are used.
    const Retrieve retrieve = m_services.retrieve ? m_services.retrieve : Retrieve(sharedRetrieve);
    const StudyTool studyTool = m_services.studyTool ? m_services.studyTool : StudyTool(sharedStudyTool);

    QList<RetrievalResult> found;
    // Every review query searches the first material's course only, and all results are pooled
    // before filtering.
    for (const QString &query : ExamPrompts::reviewQueries()) {
        QList<RetrievalResult> results = co_await retrieve(query, materials.first().courseId);
        if (!current())
            co_return;
        found.append(results);
    }
    const QList<RetrievalResult> passages = ExamPrompts::keptPassages(found, materials);
    // Titles alone would make an exam that only looks as if it came from the student's material.
    if (const auto refusal = ExamPrompts::missingTextMessage(passages, materials)) {
        qCInfo(practiceExamLog).noquote() << QStringLiteral("❌ [PracticeExam] No text in %1 selected materials and no "
                                                            "review passages")
                                                 .arg(materials.size());
        setPhase({PracticeExamPhase::Kind::error, 0, *refusal});
        co_return;
    }
    if (!passages.isEmpty()) {
        qCInfo(practiceExamLog).noquote()
            << QStringLiteral("📝 [PracticeExam] Injected %1 exam review chunks from semantic search").arg(passages.size());
    }
    const QString content = ExamPrompts::content(passages, materials);

    m_generationProgress = QStringLiteral("Generating practice questions...");
    Q_EMIT stateChanged();
    // The size is used here only for the log line; the prompts derive their own from the
    // familiarity.
    const ExamPrompts::ExamSize size = ExamPrompts::examSize(familiarity);
    const QString system = ExamPrompts::systemPrompt(familiarity, instruction);
    const QString user = ExamPrompts::userPrompt(materials, label, familiarity, content);
    qCInfo(practiceExamLog).noquote() << QStringLiteral("📝 [PracticeExam] Generating %1 questions, familiarity: %2")
                                             .arg(size.questionCount)
                                             .arg(label);

    const AIService::StudyToolOutcome outcome =
        co_await studyTool(system, user, ExamPrompts::requestConfig(), owner.data());
    // A reset, a newer generate or the window's end since the request went out: not ours to show.
    if (!current())
        co_return;
    // The title comes from all selected materials, not from the AI reply.
    finishGeneration(outcome, ExamTitle::forMaterials(materials));
}

void PracticeExamViewModel::finishGeneration(const AIService::StudyToolOutcome &outcome, const QString &title)
{
    m_generationProgress = QStringLiteral("Parsing exam questions...");
    Q_EMIT stateChanged();

    // A refused request shows the client's own message, which may be empty, instead of the generic
    // parse failure.
    if (!outcome.accepted) {
        // The client's own sentence (signed out, daily limit, time-out, server error) says more
        // than a format complaint would.
        qCInfo(practiceExamLog).noquote()
            << QStringLiteral("❌ [PracticeExam] AI request failed: %1").arg(outcome.text.left(500));
        setPhase({PracticeExamPhase::Kind::error, 0, outcome.text});
        return;
    }

    // Only decides which success line is logged.
    bool cleaned = false;
    // LaTeX with single backslashes may even decode, as control characters ("\frac" → form
    // feed + "rac"): such a reply only counts once its backslashes are escaped.
    auto parsed = ExamReply::hasUnescapedLatex(outcome.text)
        ? std::expected<PracticeExam, QString>(std::unexpect, QStringLiteral("unescaped LaTeX backslashes"))
        : ExamReply::parse(outcome.text);
    // Empty error texts are not logged, so only informative parse errors reach the log.
    if (!parsed && !parsed.error().isEmpty())
        qCInfo(practiceExamLog).noquote() << QStringLiteral("❌ [PracticeExam] JSON parse error: %1").arg(parsed.error());
    // Second attempt: strip code fences, then escape the LaTeX backslashes, then parse again; only
    // if that fails too is the generic failure shown.
    if (!parsed) {
        parsed = ExamReply::parse(ExamReply::escapedLatex(ExamReply::stripCodeFences(outcome.text)));
        cleaned = true;
        if (!parsed && !parsed.error().isEmpty())
            qCInfo(practiceExamLog).noquote()
                << QStringLiteral("❌ [PracticeExam] JSON parse error: %1").arg(parsed.error());
    }
    if (!parsed) {
        qCInfo(practiceExamLog).noquote()
            << QStringLiteral("❌ [PracticeExam] Failed to parse AI response: %1").arg(outcome.text.left(500));
        setPhase({PracticeExamPhase::Kind::error, 0, parseFailureMessage});
        return;
    }
    m_exam = std::move(*parsed);
    // The screens title the exam after the whole selection: the reply's own title tends to name
    // one material only.
    m_examTitle = title;
    // The exam data is announced before the move to ready, so the ready screen finds the exam
    // already set.
    Q_EMIT stateChanged();
    qCInfo(practiceExamLog).noquote()
        << (cleaned ? QStringLiteral("✅ [PracticeExam] Generated exam (cleaned): '%1' with %2 questions")
                    : QStringLiteral("✅ [PracticeExam] Generated exam: '%1' with %2 questions"))
               .arg(m_exam->title)
               .arg(m_exam->questions.size());
    setPhase({PracticeExamPhase::Kind::ready, 0, {}});
}

// Flow ------------------------------------------------------------------------------------------

void PracticeExamViewModel::startQuestionTimer()
{
    m_questionStartTime = m_clock();
}

// Restarts at the first question, clearing answers, streaks and running counts; without an exam
// nothing happens.
void PracticeExamViewModel::startExam()
{
    if (!m_exam)
        return;
    m_currentQuestionIndex = 0;
    m_selectedAnswer.reset();
    m_userAnswers.clear();
    m_streak = 0;
    m_bestStreak = 0;
    m_runningCorrect = 0;
    m_runningTotal = 0;
    startQuestionTimer();
    setPhase({PracticeExamPhase::Kind::question, 0, {}});
    Q_EMIT stateChanged();
}

void PracticeExamViewModel::submitAnswer()
{
    const auto question = currentQuestion();
    if (!question)
        return;
    // A question without choices has nothing to select: its answer is empty (and wrong).
    if (!m_selectedAnswer && question->hasChoices())
        return;
    const QString selected = m_selectedAnswer.value_or(QString());
    // Seconds since the question timer last started, read through the clock that tests may
    // replace.
    const double timeSpent = std::chrono::duration<double>(m_clock() - m_questionStartTime).count();
    // Free response is never judged; neither is the empty answer of a question without choices.
    const bool correct = question->type != ExamQuestion::QuestionType::freeResponse && m_selectedAnswer.has_value() &&
                         AnswerMatching::sameAnswer(selected, question->correctAnswer);
    m_userAnswers.append(UserAnswer{question->id, question->number, selected, correct, timeSpent});
    ++m_runningTotal;
    if (correct) {
        ++m_runningCorrect;
        ++m_streak;
        // Example: correct, correct, wrong, correct leaves a streak of 1 and a best streak of 2.
        m_bestStreak = std::max(m_bestStreak, m_streak);
    } else {
        m_streak = 0;
    }
    // The feedback phase carries the index of the question just answered, so a phase change is
    // seen even between questions.
    setPhase({PracticeExamPhase::Kind::feedback, int(m_currentQuestionIndex), {}});
    Q_EMIT stateChanged();
}

// Example: with 5 questions at index 4, next is 5, not below 5, so the results are computed and
// shown instead.
void PracticeExamViewModel::nextQuestion()
{
    const std::int64_t next = m_currentQuestionIndex + 1;
    if (next < activeQuestions().size()) {
        m_currentQuestionIndex = next;
        m_selectedAnswer.reset();
        startQuestionTimer();
        setPhase({PracticeExamPhase::Kind::question, int(next), {}});
        Q_EMIT stateChanged();
        return;
    }
    computeResults();
    setPhase({PracticeExamPhase::Kind::results, 0, {}});
    Q_EMIT stateChanged();
}

void PracticeExamViewModel::computeResults()
{
    // Without an exam the earlier results, if any, stay as they were.
    if (!m_exam)
        return;
    const auto &questions = activeQuestions();
    ExamResults results;
    results.totalQuestions = questions.size();
    results.answers = m_userAnswers;
    // Each topic is taken from the question whose id matches the answer; an answer with no
    // matching question counts under "General".
    QList<QString> order; // first-seen order keeps ties deterministic
    QHash<QString, std::pair<std::int64_t, std::int64_t>> tally;
    QSet<QUuid> missed;
    for (const auto &answer : m_userAnswers) {
        if (answer.isCorrect)
            ++results.correctCount;
        else
            missed.insert(answer.id);
        results.totalTime += answer.timeSpent;
        const auto question = std::find_if(questions.begin(), questions.end(),
                                           [&](const ExamQuestion &q) { return q.id == answer.id; });
        const QString topic = question != questions.end() ? question->topic : QStringLiteral("General");
        if (!tally.contains(topic))
            order.append(topic);
        auto &counts = tally[topic];
        counts.second += 1;
        if (answer.isCorrect)
            counts.first += 1;
    }
    for (const auto &topic : order)
        results.topicResults.append(TopicResult{QUuid::createUuid(), topic, tally[topic].first, tally[topic].second});
    // Ascending percentage puts the weakest topics first; stable_sort keeps ties in the order
    // their topics were first answered.
    std::stable_sort(results.topicResults.begin(), results.topicResults.end(),
                     [](const TopicResult &a, const TopicResult &b) { return a.percentage() < b.percentage(); });
    // Missed questions follow question order, not the order they were answered.
    for (const auto &question : questions) {
        if (missed.contains(question.id))
            results.missedQuestions.append(question);
    }
    m_examResults = std::move(results);
}

// Does nothing unless there are results with at least one missed question.
void PracticeExamViewModel::retryMissed()
{
    if (!m_examResults || m_examResults->missedQuestions.isEmpty())
        return;
    QList<ExamQuestion> retry;
    std::int64_t number = 1;
    // Each copy gets a new id and is renumbered from 1, so the retry's answers are matched only
    // against the retry list.
    for (ExamQuestion question : m_examResults->missedQuestions) {
        question.id = QUuid::createUuid();
        question.number = number++;
        retry.append(std::move(question));
    }
    m_retryQuestions = std::move(retry);
    m_isRetryMode = true;
    m_currentQuestionIndex = 0;
    m_selectedAnswer.reset();
    m_userAnswers.clear();
    // Clearing the results means the retry's own results come from computeResults at its end.
    m_examResults.reset();
    m_streak = 0;
    m_runningCorrect = 0;
    m_runningTotal = 0;
    startQuestionTimer();
    setPhase({PracticeExamPhase::Kind::question, 0, {}});
    Q_EMIT stateChanged();
}

// Emits no signals; every caller emits them after the attempt has been cleared.
void PracticeExamViewModel::clearAttempt()
{
    m_exam.reset();
    m_examTitle.clear();
    m_userAnswers.clear();
    m_examResults.reset();
    m_selectedAnswer.reset();
    m_currentQuestionIndex = 0;
    m_streak = 0;
    m_bestStreak = 0;
    m_runningCorrect = 0;
    m_runningTotal = 0;
    m_isRetryMode = false;
    m_retryQuestions.clear();
}

void PracticeExamViewModel::endRequest()
{
    // Deleting through the QPointer nulls every guard watching the owner; with no owner it deletes
    // nothing.
    delete m_requestOwner.data();
}

void PracticeExamViewModel::reset()
{
    endRequest(); // a generation still running no longer publishes, and its request in flight ends
    clearAttempt();
    setPhase({});
    // Emitted even when the phase did not change, so screens always refresh after a reset.
    Q_EMIT stateChanged();
}

// Screens' helpers --------------------------------------------------------------------------------

bool PracticeExamViewModel::selectByKey(const QString &key)
{
    // Keys 1 to 4 stand for choices a to d; any other key is looked up as it is, so "b" stays "b".
    static const QHash<QString, QString> digits = {{QStringLiteral("1"), QStringLiteral("a")},
                                                   {QStringLiteral("2"), QStringLiteral("b")},
                                                   {QStringLiteral("3"), QStringLiteral("c")},
                                                   {QStringLiteral("4"), QStringLiteral("d")}};
    const QString wanted = digits.value(key, key);
    const auto question = currentQuestion();
    if (!question)
        return false;
    const auto choice = AnswerMatching::findChoice(*question, wanted);
    if (!choice)
        return false;
    // The stored selection is the choice's own label, not the key typed, so later matching sees
    // the label.
    setSelectedAnswer(choice->label);
    return true;
}

QVariant PracticeExamViewModel::examValue() const
{
    // No exam gives an invalid QVariant, which the screens receive as undefined.
    return m_exam ? QVariant::fromValue(*m_exam) : QVariant();
}

QVariant PracticeExamViewModel::currentQuestionValue() const
{
    const auto question = currentQuestion();
    return question ? QVariant::fromValue(*question) : QVariant();
}

QVariant PracticeExamViewModel::selectedAnswerValue() const
{
    return m_selectedAnswer ? QVariant(*m_selectedAnswer) : QVariant();
}

void PracticeExamViewModel::setSelectedAnswerValue(const QVariant &value)
{
    // An invalid or null value clears the selection; anything else is stored as its string form.
    setSelectedAnswer(value.isValid() && !value.isNull() ? std::optional<QString>(value.toString()) : std::nullopt);
}

QVariant PracticeExamViewModel::lastAnswerValue() const
{
    return m_userAnswers.isEmpty() ? QVariant() : QVariant::fromValue(m_userAnswers.last());
}

// One bool per submitted answer, in the order they were given.
QVariantList PracticeExamViewModel::answerOutcomes() const
{
    QVariantList outcomes;
    for (const auto &answer : m_userAnswers)
        outcomes.append(answer.isCorrect);
    return outcomes;
}

QVariant PracticeExamViewModel::examResultsValue() const
{
    return m_examResults ? QVariant::fromValue(*m_examResults) : QVariant();
}
