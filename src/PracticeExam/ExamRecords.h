// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <QVariantList>

#include <cstdint>
#include <optional>

// The practice exam's records: plain values that live only in the exam's view model. Nothing of
// an exam is ever written to disk, history or network.

// One answer the student can pick.
struct AnswerChoice
{
    Q_GADGET
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
public:
    QUuid id;
    QString label; // as the AI sent it ("a" to "d"; true/false uses a = True, b = False)
    QString text;  // math-normalised

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
};

struct ExamQuestion
{
    Q_GADGET
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(qint64 number MEMBER number CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QuestionType type MEMBER type CONSTANT)
    Q_PROPERTY(bool hasChoices READ hasChoices CONSTANT)
    Q_PROPERTY(QVariantList choices READ choiceList CONSTANT)
    Q_PROPERTY(QString correctAnswer MEMBER correctAnswer CONSTANT)
    Q_PROPERTY(QString explanation MEMBER explanation CONSTANT)
    Q_PROPERTY(QString topic MEMBER topic CONSTANT)
    Q_PROPERTY(Difficulty difficulty MEMBER difficulty CONSTANT)
public:
    enum class QuestionType { multipleChoice, trueFalse, freeResponse };
    Q_ENUM(QuestionType)
    enum class Difficulty { easy, medium, hard }; // ordered: easy < medium < hard
    Q_ENUM(Difficulty)

    QUuid id;
    qint64 number = 0; // as the AI numbered it; neither consecutive nor unique for sure
    QString text;
    QuestionType type = QuestionType::multipleChoice;
    std::optional<QList<AnswerChoice>> choices; // absent and empty differ
    QString correctAnswer;
    QString explanation;
    QString topic;
    Difficulty difficulty = Difficulty::medium;

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    bool hasChoices() const { return choices && !choices->isEmpty(); }
    QVariantList choiceList() const;
};

struct PracticeExam
{
    Q_GADGET
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString topic MEMBER topic CONSTANT)
    Q_PROPERTY(int questionCount READ questionCount CONSTANT)
public:
    QUuid id;
    QString title;
    QString topic;
    QList<ExamQuestion> questions; // never empty
    QDateTime generatedAt;

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    int questionCount() const { return int(questions.size()); }
};

// One submitted answer; it carries the id of the question it answers.
struct UserAnswer
{
    Q_GADGET
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(qint64 questionNumber MEMBER questionNumber CONSTANT)
    Q_PROPERTY(QString selectedAnswer MEMBER selectedAnswer CONSTANT)
    Q_PROPERTY(bool isCorrect MEMBER isCorrect CONSTANT)
    Q_PROPERTY(double timeSpent MEMBER timeSpent CONSTANT)
public:
    QUuid id;
    qint64 questionNumber = 0;
    QString selectedAnswer;
    bool isCorrect = false;
    double timeSpent = 0; // seconds

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
};

enum class TopicMastery { mastered, proficient, developing, needsWork };

struct TopicResult
{
    Q_GADGET
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(QString topic MEMBER topic CONSTANT)
    Q_PROPERTY(qint64 correct MEMBER correct CONSTANT)
    Q_PROPERTY(qint64 total MEMBER total CONSTANT)
    Q_PROPERTY(double percentage READ percentage CONSTANT)
    Q_PROPERTY(QString masterySymbol READ masterySymbol CONSTANT)
    Q_PROPERTY(QString masteryLabel READ masteryLabel CONSTANT)
public:
    QUuid id;
    QString topic;
    qint64 correct = 0;
    qint64 total = 0;

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    double percentage() const; // 0 when there are no questions
    TopicMastery masteryLevel() const;
    QString masterySymbol() const; // the symbol name the results row shows for its level
    QString masteryLabel() const;
};

struct ExamResults
{
    Q_GADGET
    Q_PROPERTY(qint64 totalQuestions MEMBER totalQuestions CONSTANT)
    Q_PROPERTY(qint64 correctCount MEMBER correctCount CONSTANT)
    Q_PROPERTY(double totalTime MEMBER totalTime CONSTANT)
    Q_PROPERTY(QString letterGrade READ letterGrade CONSTANT)
    Q_PROPERTY(double percentage READ percentage CONSTANT)
    Q_PROPERTY(QVariantList topics READ topicList CONSTANT)
    Q_PROPERTY(QVariantList missed READ missedList CONSTANT)
public:
    qint64 totalQuestions = 0;
    qint64 correctCount = 0;
    QList<UserAnswer> answers;
    QList<TopicResult> topicResults; // weakest topic first
    double totalTime = 0;            // seconds, the answers' times only
    QList<ExamQuestion> missedQuestions;

    QString letterGrade() const;
    double percentage() const; // 0 with no questions
    QVariantList topicList() const;
    QVariantList missedList() const;
    // The first answer to the question with this id; undefined in QML when there is none.
    Q_INVOKABLE QVariant answerFor(const QString &questionId) const;
};

Q_DECLARE_METATYPE(AnswerChoice)
Q_DECLARE_METATYPE(ExamQuestion)
Q_DECLARE_METATYPE(PracticeExam)
Q_DECLARE_METATYPE(UserAnswer)
Q_DECLARE_METATYPE(TopicResult)
Q_DECLARE_METATYPE(ExamResults)
