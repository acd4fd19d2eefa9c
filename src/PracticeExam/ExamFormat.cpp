// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PracticeExam/ExamFormat.h"

#include "PracticeExam/AnswerMatching.h"
#include "PracticeExam/MathTokens.h"
#include "Platform/NumberText.h"
#include "Ui/SignalColors.h"

#include <QVariantMap>
#include <cmath>
#include <cstdint>

namespace {

// The nearest whole second, as every figure on the screens is rounded (2.75 s reads 3s);
// values outside the integer range (never from the flow) read 0.
qint64 wholeSecondsOf(double value)
{
    // 9.2e18 is just below the largest qint64 (about 9.22e18), so llround cannot overflow; NaN and
    // infinities are caught by isfinite and also read 0.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return 0;
    // Halves round away from zero: 2.5 gives 3 and −2.5 gives −3.
    return std::llround(value);
}

// Bands are [90, 100] green, [70, 90) blue, [50, 70) orange. Every other value is red: negatives,
// values above 100 and NaN, for which each comparison is false.
QString bandColor(double p)
{
    if (p >= 90 && p <= 100)
        return QStringLiteral("green");
    if (p >= 70 && p < 90)
        return QStringLiteral("blue");
    if (p >= 50 && p < 70)
        return QStringLiteral("orange");
    return QStringLiteral("red");
}

} // namespace

QString ExamFormat::feedbackTitle(bool isCorrect, qint64 number)
{
    if (!isCorrect)
        return QStringLiteral("Not quite!");
    static const char *titles[] = {"Correct!", "Great job!", "Nailed it!", "Right on!", "You got it!", "Excellent!"};
    // The negation is done in unsigned arithmetic, so the smallest qint64 becomes 2^63 instead of
    // overflowing. For example, −7 gives 7, then 7 % 6 = 1 and "Great job!".
    const std::uint64_t magnitude = number < 0 ? std::uint64_t(0) - std::uint64_t(number) : std::uint64_t(number);
    return QString::fromLatin1(titles[magnitude % 6]);
}

QString ExamFormat::answerDisplayText(const ExamQuestion &question, const QString &answer)
{
    // The raw answer is upper-cased without trimming. Answer "b" with choice text "Paris" reads
    // "B. Paris"; an answer naming no choice reads just "B".
    const QString upper = answer.toUpper();
    if (const auto choice = AnswerMatching::findChoice(question, answer))
        return upper + QStringLiteral(". ") + choice->text;
    return upper;
}

QString ExamFormat::answerDisplayText(const QVariant &question, const QString &answer)
{
    // A value QML passes that cannot become an ExamQuestion gets only the upper-cased answer, with
    // no choice lookup.
    if (!question.canConvert<ExamQuestion>())
        return answer.toUpper();
    return answerDisplayText(question.value<ExamQuestion>(), answer);
}

bool ExamFormat::sameAnswer(const QString &label, const QString &answer)
{
    return AnswerMatching::sameAnswer(label, answer);
}

QString ExamFormat::formatTime(double seconds)
{
    const qint64 s = wholeSecondsOf(seconds);
    // Negative inputs also take this branch, so −5 reads "-5s".
    if (s < 60)
        return QString::number(s) + QLatin1Char('s');
    // Minutes are never folded into hours: 125.4 rounds to 125 and reads "2m 5s", and 3725 reads
    // "62m 5s".
    return QString::number(s / 60) + QStringLiteral("m ") + QString::number(s % 60) + QLatin1Char('s');
}

QString ExamFormat::averageTime(double totalSeconds, qint64 questions)
{
    // A zero or negative question count reads "0s" instead of dividing by zero.
    return wholeSeconds(questions > 0 ? totalSeconds / double(questions) : 0);
}

QString ExamFormat::wholeSeconds(double seconds)
{
    return QString::number(wholeSecondsOf(seconds)) + QLatin1Char('s');
}

QString ExamFormat::percentText(double percentage)
{
    return QString::number(wholePercent(percentage, 100.0)) + QLatin1Char('%');
}

QString ExamFormat::scoreColor(double percentage)
{
    return bandColor(percentage);
}

// Bands step by 10 from 50 to 100. Values above 100 and NaN fall through to the last message, as
// do values below 50.
QString ExamFormat::verdict(double p)
{
    if (p >= 90 && p <= 100)
        return QStringLiteral("Outstanding! You've mastered this material.");
    if (p >= 80 && p < 90)
        return QStringLiteral("Great work! You're well prepared.");
    if (p >= 70 && p < 80)
        return QStringLiteral("Good job! A few areas to review.");
    if (p >= 60 && p < 70)
        return QStringLiteral("Nice effort! Focus on the topics below.");
    if (p >= 50 && p < 60)
        return QStringLiteral("Keep going! Review the missed topics.");
    return QStringLiteral("Don't worry — retry the missed questions to improve!");
}

QString ExamFormat::accuracyColor(double percentage)
{
    // NaN fails the comparison and reads orange.
    return percentage >= 70 ? QStringLiteral("green") : QStringLiteral("orange");
}

QString ExamFormat::difficultyColor(int difficulty)
{
    // Any value other than easy or hard, medium included, leaves the switch and reads orange.
    switch (static_cast<ExamQuestion::Difficulty>(difficulty)) {
    case ExamQuestion::Difficulty::easy:
        return QStringLiteral("green");
    case ExamQuestion::Difficulty::hard:
        return QStringLiteral("red");
    case ExamQuestion::Difficulty::medium:
        break;
    }
    return QStringLiteral("orange");
}

QString ExamFormat::difficultyWord(int difficulty)
{
    // As with the colour, any value other than easy or hard reads "Medium".
    switch (static_cast<ExamQuestion::Difficulty>(difficulty)) {
    case ExamQuestion::Difficulty::easy:
        return QStringLiteral("Easy");
    case ExamQuestion::Difficulty::hard:
        return QStringLiteral("Hard");
    case ExamQuestion::Difficulty::medium:
        break;
    }
    return QStringLiteral("Medium");
}

QColor ExamFormat::color(const QString &name, bool dark)
{
    // A name signalColor does not know falls back to white on the dark appearance and black on the
    // light one.
    return signalColor(name, dark).value_or(dark ? QColor(Qt::white) : QColor(Qt::black));
}

QStringList ExamFormat::segmentStates(const QVariantList &outcomes, int total, int currentIndex)
{
    QStringList states;
    for (int i = 0; i < total; ++i) {
        // Outcomes are checked first, so an answered index reads "correct" or "wrong" even when it
        // equals currentIndex. Outcomes past `total` are ignored. For example, outcomes [true,
        // false] with total 4 and current 2 give correct, wrong, current, pending.
        if (i < outcomes.size())
            states.append(outcomes[i].toBool() ? QStringLiteral("correct") : QStringLiteral("wrong"));
        else if (i == currentIndex)
            states.append(QStringLiteral("current"));
        else
            states.append(QStringLiteral("pending"));
    }
    return states;
}

QVariantList ExamFormat::mathPieces(const QString &text)
{
    // The names are picked by int(token.kind), so their order must follow MathToken::Kind's
    // enumerators, with plain at index 0.
    static const char *kinds[] = {"plain", "fraction", "limit", "squareRoot", "nthRoot", "summation", "integral"};
    QVariantList pieces;
    for (const MathToken &token : MathText::parseTokens(text)) {
        if (token.kind == MathToken::Kind::plain) {
            // A plain token's text is its first argument. It is split into word pieces, each its
            // own entry with empty args, so QML can wrap between words.
            for (const QString &piece : MathText::wordPieces(token.arguments.first()))
                pieces.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("plain")},
                                          {QStringLiteral("text"), piece},
                                          {QStringLiteral("args"), QStringList()}});
            continue;
        }
        // A structured token carries its arguments and an empty text.
        pieces.append(QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kinds[int(token.kind)])},
                                  {QStringLiteral("text"), QString()},
                                  {QStringLiteral("args"), token.arguments}});
    }
    return pieces;
}

bool ExamFormat::isPlainText(const QString &text)
{
    const auto tokens = MathText::parseTokens(text);
    // Any other token count, including none, gives false.
    return tokens.size() == 1 && tokens.first().kind == MathToken::Kind::plain;
}
