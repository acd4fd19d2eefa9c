// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PracticeExam/ExamRecords.h"

#include <gtest/gtest.h>

TEST(ExamRecords, LetterGradeBands)
{
    struct Case
    {
        qint64 correct, total;
        const char *grade;
    };
    const Case cases[] = {
        {0, 0, "F"},    {10, 10, "A+"}, {97, 100, "A+"}, {29, 30, "A"},  {9, 10, "A-"},  {87, 100, "B+"},
        {83, 100, "B"}, {4, 5, "B-"},   {77, 100, "C+"}, {73, 100, "C"}, {7, 10, "C-"},  {67, 100, "D+"},
        {63, 100, "D"}, {3, 5, "D-"},   {59, 100, "F"},  {0, 5, "F"},    {11, 10, "F"},
    };
    for (const auto &c : cases) {
        ExamResults results;
        results.correctCount = c.correct;
        results.totalQuestions = c.total;
        EXPECT_EQ(results.letterGrade(), QString::fromLatin1(c.grade)) << c.correct << " of " << c.total;
    }
}

TEST(ExamRecords, MasteryLevels)
{
    struct Case
    {
        qint64 correct, total;
        TopicMastery level;
    };
    const Case cases[] = {
        {0, 0, TopicMastery::needsWork},  {9, 10, TopicMastery::mastered},   {10, 10, TopicMastery::mastered},
        {7, 10, TopicMastery::proficient}, {1, 2, TopicMastery::developing}, {4, 10, TopicMastery::needsWork},
    };
    for (const auto &c : cases)
        EXPECT_EQ((TopicResult{{}, {}, c.correct, c.total}.masteryLevel()), c.level) << c.correct << " of " << c.total;
}
