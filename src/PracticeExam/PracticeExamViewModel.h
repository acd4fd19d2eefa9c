// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Backend/AIService.h"
#include "PracticeExam/ExamRecords.h"
#include "Retrieval/RetrievalResult.h"
#include "Tutor/Session/StudyMaterialItem.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

// Where a practice exam stands. `question` and `feedback` carry the question's index, `error`
// a message.
struct PracticeExamPhase
{
    Q_GADGET
public:
    enum class Kind { question, feedback, error, idle, generating, ready, results };
    Q_ENUM(Kind)
    Kind kind = Kind::idle;
    int index = 0;
    QString message;

    friend bool operator==(const PracticeExamPhase &a, const PracticeExamPhase &b)
    {
        if (a.kind != b.kind)
            return false;
        if (a.kind == Kind::question || a.kind == Kind::feedback)
            return a.index == b.index;
        if (a.kind == Kind::error)
            return a.message == b.message;
        return true;
    }
};

// The practice exam's whole state, kept by the dashboard hub for the life of the main window:
// generation, the attempt under way with its timing, streaks and running score, the results and
// the retry of missed questions. Nothing of it is stored. The screens read it and change it only
// through the operations below and `selectedAnswer`.
class PracticeExamViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dashboard hub")
    Q_PROPERTY(bool isIdle READ isIdle NOTIFY phaseChanged)
    // "idle", "generating", "ready", "question", "feedback", "results" or "error".
    Q_PROPERTY(QString phaseName READ phaseName NOTIFY phaseChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY phaseChanged)
    Q_PROPERTY(QString generationProgress READ generationProgress NOTIFY stateChanged)
    Q_PROPERTY(QVariant exam READ examValue NOTIFY stateChanged)
    // The exam's title as the screens show it: after the materials the student chose.
    Q_PROPERTY(QString examTitle READ examTitle NOTIFY stateChanged)
    Q_PROPERTY(QVariant currentQuestion READ currentQuestionValue NOTIFY stateChanged)
    Q_PROPERTY(int currentQuestionIndex READ currentQuestionIndex NOTIFY stateChanged)
    Q_PROPERTY(int totalQuestions READ totalQuestions NOTIFY stateChanged)
    Q_PROPERTY(QVariant selectedAnswer READ selectedAnswerValue WRITE setSelectedAnswerValue NOTIFY stateChanged)
    Q_PROPERTY(QVariant lastAnswer READ lastAnswerValue NOTIFY stateChanged)
    Q_PROPERTY(QVariantList answerOutcomes READ answerOutcomes NOTIFY stateChanged)
    Q_PROPERTY(QVariant examResults READ examResultsValue NOTIFY stateChanged)
    Q_PROPERTY(int streak READ streak NOTIFY stateChanged)
    Q_PROPERTY(int bestStreak READ bestStreak NOTIFY stateChanged)
    Q_PROPERTY(int runningCorrect READ runningCorrect NOTIFY stateChanged)
    Q_PROPERTY(int runningTotal READ runningTotal NOTIFY stateChanged)
    Q_PROPERTY(double runningAccuracy READ runningAccuracy NOTIFY stateChanged)
    Q_PROPERTY(bool isRetryMode READ isRetryMode NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(QString difficultySummary READ difficultySummary NOTIFY stateChanged)
    Q_PROPERTY(int topicCount READ topicCount NOTIFY stateChanged)
    // Quitting now would throw an attempt away (a question or its feedback is shown): "Quit" asks
    // first, with these texts ({title, message, confirmLabel}).
    Q_PROPERTY(bool quitAsks READ quitAsks NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap quitConfirmation READ quitConfirmation NOTIFY stateChanged)
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Retrieve = std::function<QCoro::Task<QList<RetrievalResult>>(QString query, std::int64_t courseId)>;
    // `owner` bounds the request: when it goes (a reset, a newer generation), the request is given up.
    using StudyTool = std::function<QCoro::Task<AIService::StudyToolOutcome>(QString system, QString user,
                                                                             AIRequestConfig config, QObject *owner)>;

    // What generation talks to; empty members use the shared retriever and AI client.
    struct Services
    {
        Retrieve retrieve;
        StudyTool studyTool;
    };

    explicit PracticeExamViewModel(QObject *parent = nullptr);

    void setClockForTesting(Clock clock);
    void setServicesForTesting(Services services);

    const PracticeExamPhase &phase() const { return m_phase; }
    bool isIdle() const { return m_phase.kind == PracticeExamPhase::Kind::idle; }
    PracticeExamPhase::Kind phaseKind() const { return m_phase.kind; }
    QString phaseName() const;
    QString errorMessage() const { return m_phase.kind == PracticeExamPhase::Kind::error ? m_phase.message : QString(); }
    // For the shell's tests, which show the overlay without running an exam.
    void setPhase(PracticeExamPhase phase);

    const std::optional<PracticeExam> &exam() const { return m_exam; }
    QString examTitle() const { return m_examTitle; }
    int currentQuestionIndex() const { return int(m_currentQuestionIndex); }
    const std::optional<QString> &selectedAnswer() const { return m_selectedAnswer; }
    void setSelectedAnswer(std::optional<QString> answer);
    const QList<UserAnswer> &userAnswers() const { return m_userAnswers; }
    const std::optional<ExamResults> &examResults() const { return m_examResults; }
    int streak() const { return int(m_streak); }
    int bestStreak() const { return int(m_bestStreak); }
    QString generationProgress() const { return m_generationProgress; }
    int runningCorrect() const { return int(m_runningCorrect); }
    int runningTotal() const { return int(m_runningTotal); }
    std::chrono::steady_clock::time_point questionStartTime() const { return m_questionStartTime; }
    bool isRetryMode() const { return m_isRetryMode; }
    const QList<ExamQuestion> &retryQuestions() const { return m_retryQuestions; }

    std::optional<ExamQuestion> currentQuestion() const;
    int totalQuestions() const;
    double runningAccuracy() const;
    // Submitting needs a selection, except on a question without choices, whose answer is empty.
    bool canSubmit() const;

    // The ready summary's difficulty counts ("3 easy · 6 medium · 6 hard") and number of distinct
    // topics.
    static QString difficultySummary(const QList<ExamQuestion> &questions);
    static int topicCount(const QList<ExamQuestion> &questions);
    QString difficultySummary() const;
    int topicCount() const;
    bool quitAsks() const;
    QVariantMap quitConfirmation() const;

    // Keeps the tools panel's call as it is.
    void generate(const QList<StudyMaterialItem> &materials, const QString &label, const QString &instruction,
                  double value);
    Q_INVOKABLE void startExam();
    Q_INVOKABLE void submitAnswer();
    Q_INVOKABLE void nextQuestion();
    Q_INVOKABLE void retryMissed();
    Q_INVOKABLE void reset();

    // Key 1-4 or a-d: selects the current question's choice with that label (the answer rule's
    // comparison). Returns whether a choice was selected.
    Q_INVOKABLE bool selectByKey(const QString &key);



Q_SIGNALS:
    void phaseChanged();
    void stateChanged();

private:
    QCoro::Task<void> runGeneration(QList<StudyMaterialItem> materials, QString label, QString instruction,
                                    double familiarity);
    void finishGeneration(const AIService::StudyToolOutcome &outcome, const QString &title);
    const QList<ExamQuestion> &activeQuestions() const;
    void startQuestionTimer();
    void computeResults();
    void clearAttempt();

    QVariant examValue() const;
    QVariant currentQuestionValue() const;
    QVariant selectedAnswerValue() const;
    void setSelectedAnswerValue(const QVariant &value);
    QVariant lastAnswerValue() const;
    QVariantList answerOutcomes() const;
    QVariant examResultsValue() const;

    PracticeExamPhase m_phase;
    std::optional<PracticeExam> m_exam;
    QString m_examTitle;
    std::int64_t m_currentQuestionIndex = 0;
    std::optional<QString> m_selectedAnswer;
    QList<UserAnswer> m_userAnswers;
    std::optional<ExamResults> m_examResults;
    std::int64_t m_streak = 0;
    std::int64_t m_bestStreak = 0;
    QString m_generationProgress = QStringLiteral("Preparing your exam...");
    std::int64_t m_runningCorrect = 0;
    std::int64_t m_runningTotal = 0;
    std::chrono::steady_clock::time_point m_questionStartTime;
    bool m_isRetryMode = false;
    QList<ExamQuestion> m_retryQuestions;

    Clock m_clock;
    Services m_services;
    // The running generation lives as long as this: a reset or a newer generate ends it, which
    // aborts its request in flight and drops whatever it would still publish.
    QPointer<QObject> m_requestOwner;
    void endRequest();
};
