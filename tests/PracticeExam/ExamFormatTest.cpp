// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ExamTestSupport.h"
#include "PracticeExam/ExamFormat.h"

#include <gtest/gtest.h>
#include <limits>

// Pins the texts the exam screens show: feedback titles, times, percentages, score bands and
// colours, answer labels, progress segments and the pieces that math tokens split into. Each test
// feeds fixed inputs, often from a table of cases, to static ExamFormat functions and compares
// exact strings, so any change to wording or a threshold must be made here too. Edge inputs such
// as NaN, zero counts, the most negative qint64 and empty lists sit beside the ordinary cases.
TEST(ExamFormat, FeedbackTitleByNumber)
{
    struct Case
    {
        qint64 number;
        const char *title;
    };
    // Negative numbers, down to the most negative qint64, must still land on one of the titles; -1
    // gives the same title as 7.
    for (const auto &c : {Case{6, "Correct!"}, Case{7, "Great job!"}, Case{11, "Excellent!"}, Case{-1, "Great job!"},
                          Case{std::numeric_limits<qint64>::min(), "Nailed it!"}}) // 2^63 mod 6 = 2
        EXPECT_EQ(ExamFormat::feedbackTitle(true, c.number), QString::fromLatin1(c.title)) << c.number;
    // A wrong answer gets this title for any number.
    EXPECT_EQ(ExamFormat::feedbackTitle(false, 6), QStringLiteral("Not quite!"));
}

TEST(ExamFormat, TimesPercentagesVerdictsAndColours)
{
    // Times are rounded to the nearest second, as the percentages are: 33 s over 12 questions
    // is 2.75 s a question, which reads 3s, not 2s.
    const struct
    {
        double seconds;
        const char *time;
        const char *whole;
    } times[] = {
        {0.4, "0s", "0s"},           {2.75, "3s", "3s"},         {12.5, "13s", "13s"},
        {59.4, "59s", "59s"},        {59.9, "1m 0s", "60s"},     {60, "1m 0s", "60s"},
        {125, "2m 5s", "125s"},      {3725, "62m 5s", "3725s"},  {3725.6, "62m 6s", "3726s"},
        {std::numeric_limits<double>::quiet_NaN(), "0s", "0s"},
    };
    // formatTime splits into minutes once the rounded value reaches 60, so 59.9 rounds to 60 and
    // reads 1m 0s; wholeSeconds never splits, and NaN reads 0s in both.
    for (const auto &t : times) {
        EXPECT_EQ(ExamFormat::formatTime(t.seconds), QString::fromLatin1(t.time)) << t.seconds;
        EXPECT_EQ(ExamFormat::wholeSeconds(t.seconds), QString::fromLatin1(t.whole)) << t.seconds;
    }
    EXPECT_EQ(ExamFormat::averageTime(33, 12), QStringLiteral("3s"));
    // 125 s over 10 questions is 12.5 s, which rounds up to 13s; with zero questions the average
    // reads 0s.
    EXPECT_EQ(ExamFormat::averageTime(125, 10), QStringLiteral("13s"));
    EXPECT_EQ(ExamFormat::averageTime(0, 0), QStringLiteral("0s"));
    // Rounded to the nearest, as every percentage on the screens.
    EXPECT_EQ(ExamFormat::percentText(200.0 / 3.0), QStringLiteral("67%"));
    // 700/18 is 38.89, which rounds to 39%.
    EXPECT_EQ(ExamFormat::percentText(700.0 / 18.0), QStringLiteral("39%"));

    struct Band
    {
        double percentage;
        const char *colour;
        const char *verdict;
    };
    // Each band's lower bound is inclusive: 90, 70 and 50 open green, blue and orange, and a tenth
    // below drops to the next band. Colour and verdict change at the same points.
    const Band bands[] = {
        {90, "green", "Outstanding! You've mastered this material."},
        {89.9, "blue", "Great work! You're well prepared."},
        {70, "blue", "Good job! A few areas to review."},
        {69.9, "orange", "Nice effort! Focus on the topics below."},
        {50, "orange", "Keep going! Review the missed topics."},
        {49.9, "red", "Don't worry — retry the missed questions to improve!"},
        {0, "red", "Don't worry — retry the missed questions to improve!"},
    };
    for (const auto &band : bands) {
        EXPECT_EQ(ExamFormat::scoreColor(band.percentage), QString::fromLatin1(band.colour)) << band.percentage;
        EXPECT_EQ(ExamFormat::verdict(band.percentage), QString::fromUtf8(band.verdict)) << band.percentage;
    }
    // Accuracy has its own cut: 70 is already green here, where scoreColor gives blue, and 66.7 is
    // orange.
    EXPECT_EQ(ExamFormat::accuracyColor(70), QStringLiteral("green"));
    EXPECT_EQ(ExamFormat::accuracyColor(200.0 / 3.0), QStringLiteral("orange"));
}

TEST(ExamFormat, AnswerTextsFindTheChoiceByTheScoringRule)
{
    // Choices labelled A to D with the correct answer written b: scored alike, shown alike.
    const ExamQuestion upper = examQuestion(1, QStringLiteral("T"), QStringLiteral("b"),
                                            ExamQuestion::QuestionType::multipleChoice, QStringList{"A", "B", "C", "D"});
    // The given answer is matched to a choice label without regard to case, so b and B both show
    // the label and text of choice B.
    EXPECT_EQ(ExamFormat::answerDisplayText(upper, QStringLiteral("b")), QStringLiteral("B. Choice B"));
    EXPECT_EQ(ExamFormat::answerDisplayText(upper, QStringLiteral("B")), QStringLiteral("B. Choice B"));
    EXPECT_TRUE(ExamFormat::sameAnswer(QStringLiteral("B"), upper.correctAnswer));
    const ExamQuestion none = examQuestion(2, QStringLiteral("T"), QStringLiteral("true"),
                                           ExamQuestion::QuestionType::trueFalse, std::nullopt);
    // Without choices the answer itself is shown upper-cased, and an answer matching no label
    // falls back to the same upper-cased text.
    EXPECT_EQ(ExamFormat::answerDisplayText(none, QStringLiteral("true")), QStringLiteral("TRUE"));
    EXPECT_EQ(ExamFormat::answerDisplayText(upper, QStringLiteral("e")), QStringLiteral("E"));
}

TEST(ExamFormat, SegmentsFollowTheAnswers)
{
    // The first entries follow the answers, the segment at the current index is current and the
    // rest are pending: current 2 of 5 gives correct, wrong, current, pending, pending.
    EXPECT_EQ(ExamFormat::segmentStates({true, false}, 5, 2),
              (QStringList{"correct", "wrong", "current", "pending", "pending"}));
    // Answers beyond the total are dropped, and a current index equal to the total marks no
    // segment current.
    EXPECT_EQ(ExamFormat::segmentStates({true, false, true}, 2, 2), (QStringList{"correct", "wrong"}));
    EXPECT_TRUE(ExamFormat::segmentStates({}, 0, 0).isEmpty());
}

TEST(ExamFormat, MathPiecesSplitRunsIntoWords)
{
    // The fraction token becomes one piece whose args are its §-separated fields, and the words
    // around it become text pieces, five pieces in all for this line.
    const QVariantList pieces = ExamFormat::mathPieces(QStringLiteral("Half of ⟨frac§1§2⟩ is"));
    ASSERT_EQ(pieces.size(), 5);
    EXPECT_EQ(pieces[0].toMap().value("text").toString(), QStringLiteral("Half "));
    EXPECT_EQ(pieces[2].toMap().value("kind").toString(), QStringLiteral("fraction"));
    EXPECT_EQ(pieces[2].toMap().value("args").toStringList(), (QStringList{"1", "2"}));
    EXPECT_EQ(pieces[4].toMap().value("text").toString(), QStringLiteral("is"));
    EXPECT_TRUE(ExamFormat::isPlainText(QStringLiteral("no tokens")));
    EXPECT_FALSE(ExamFormat::isPlainText(QStringLiteral("⟨sqrt§2⟩")));
    // An empty string does not count as plain text.
    EXPECT_FALSE(ExamFormat::isPlainText(QString()));
}
