// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PracticeExam/ExamRecords.h"

QVariantList ExamQuestion::choiceList() const
{
    QVariantList list;
    // Absent choices give an empty list; otherwise each choice is wrapped in a QVariant for QML.
    if (choices) {
        for (const auto &choice : *choices)
            list.append(QVariant::fromValue(choice));
    }
    return list;
}

double TopicResult::percentage() const
{
    // A topic with no questions reads 0 % instead of dividing by zero.
    return total > 0 ? double(correct) / double(total) * 100.0 : 0.0;
}

TopicMastery TopicResult::masteryLevel() const
{
    // A topic with no questions counts as needing work.
    if (total <= 0)
        return TopicMastery::needsWork;
    const double p = double(correct) / double(total) * 100.0;
    // Same bands as ExamFormat's score colours. For example, 7 of 10 is 70 and reads proficient.
    if (p >= 90 && p <= 100)
        return TopicMastery::mastered;
    if (p >= 70 && p < 90)
        return TopicMastery::proficient;
    if (p >= 50 && p < 70)
        return TopicMastery::developing;
    return TopicMastery::needsWork;
}

QString TopicResult::masterySymbol() const
{
    // Both the symbol and the label are derived from masteryLevel, so they always name the same
    // level.
    switch (masteryLevel()) {
    case TopicMastery::mastered:
        return QStringLiteral("checkmark.seal.fill");
    case TopicMastery::proficient:
        return QStringLiteral("hand.thumbsup.fill");
    case TopicMastery::developing:
        return QStringLiteral("arrow.up.right");
    case TopicMastery::needsWork:
        break;
    }
    return QStringLiteral("exclamationmark.triangle.fill");
}

QString TopicResult::masteryLabel() const
{
    switch (masteryLevel()) {
    case TopicMastery::mastered:
        return QStringLiteral("Mastered");
    case TopicMastery::proficient:
        return QStringLiteral("Proficient");
    case TopicMastery::developing:
        return QStringLiteral("Developing");
    case TopicMastery::needsWork:
        break;
    }
    return QStringLiteral("Needs Work");
}

double ExamResults::percentage() const
{
    return totalQuestions > 0 ? double(correctCount) / double(totalQuestions) * 100.0 : 0.0;
}

QString ExamResults::letterGrade() const
{
    // An exam with no questions grades F instead of dividing by zero.
    if (totalQuestions < 1)
        return QStringLiteral("F");
    const double p = double(correctCount) / double(totalQuestions) * 100.0;
    struct Band
    {
        double from;
        const char *grade;
    };
    // Upper ends are the next band's start; A+ also needs p ≤ 100.
    static constexpr Band bands[] = {{93, "A"}, {90, "A-"}, {87, "B+"}, {83, "B"}, {80, "B-"}, {77, "C+"},
                                     {73, "C"}, {70, "C-"}, {67, "D+"}, {63, "D"}, {60, "D-"}};
    // A+ is tested before the table. A p above 100, which happens when correctCount exceeds
    // totalQuestions, grades F rather than A.
    if (p >= 97 && p <= 100)
        return QStringLiteral("A+");
    if (p > 100)
        return QStringLiteral("F");
    // Bands run from high to low and the first start that p reaches wins. For example, 17 of 20 is
    // 85: it passes 93, 90 and 87 and matches 83, giving "B". Anything below 60 falls through to
    // F.
    for (const auto &band : bands) {
        if (p >= band.from)
            return QString::fromLatin1(band.grade);
    }
    return QStringLiteral("F");
}

QVariantList ExamResults::topicList() const
{
    QVariantList list;
    for (const auto &topic : topicResults)
        list.append(QVariant::fromValue(topic));
    return list;
}

QVariantList ExamResults::missedList() const
{
    QVariantList list;
    for (const auto &question : missedQuestions)
        list.append(QVariant::fromValue(question));
    return list;
}

QVariant ExamResults::answerFor(const QString &questionId) const
{
    // The string is parsed into a QUuid, so ids are compared as ids and not by their text forms.
    const QUuid id(questionId);
    for (const auto &answer : answers) {
        if (answer.id == id)
            return QVariant::fromValue(answer);
    }
    // No match returns an invalid QVariant, which QML sees as undefined.
    return {};
}
