// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Exams built in code for the flow and screen tests, and a clock the test moves.
#include "PracticeExam/PracticeExamViewModel.h"

#include <chrono>
#include <memory>

inline ExamQuestion examQuestion(qint64 number, const QString &topic, const QString &correct = QStringLiteral("b"),
                                 ExamQuestion::QuestionType type = ExamQuestion::QuestionType::multipleChoice,
                                 std::optional<QStringList> labels = QStringList{"a", "b", "c", "d"},
                                 ExamQuestion::Difficulty difficulty = ExamQuestion::Difficulty::medium)
{
    ExamQuestion q;
    q.id = QUuid::createUuid();
    q.number = number;
    q.text = QStringLiteral("Question %1: what is ⟨frac§1§2⟩ of 4?").arg(number);
    q.type = type;
    if (labels) {
        QList<AnswerChoice> choices;
        for (const auto &label : *labels)
            choices.append({QUuid::createUuid(), label, QStringLiteral("Choice ") + label});
        q.choices = choices;
    }
    q.correctAnswer = correct;
    q.explanation = QStringLiteral("Correct answer: b) Choice b. Half of 4 is 2.");
    q.topic = topic;
    q.difficulty = difficulty;
    return q;
}

inline PracticeExam examOf(QList<ExamQuestion> questions)
{
    PracticeExam exam;
    exam.id = QUuid::createUuid();
    exam.title = QStringLiteral("Practice Exam: Statistics");
    exam.topic = QStringLiteral("Statistics");
    exam.questions = std::move(questions);
    exam.generatedAt = QDateTime::currentDateTimeUtc();
    return exam;
}

struct TestClock
{
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>();
    PracticeExamViewModel::Clock clock() const
    {
        return [now = now] { return *now; };
    }
    void advance(double seconds)
    {
        *now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }
};
