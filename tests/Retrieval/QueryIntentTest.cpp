// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/QueryIntent.h"

#include <gtest/gtest.h>

TEST(QueryIntentClassify, CountsWholeWordKeywordHits)
{
    const std::vector<std::pair<QString, QueryIntent>> cases = {
        {"What's on the final exam?", QueryIntent::examInfo},
        {"How many points is the homework worth?", QueryIntent::assignmentDetails},
        {"Explain the difference between mitosis and meiosis", QueryIntent::conceptExplanation},
        {"Thanks!", QueryIntent::generalQuestion},
        {"WHEN IS THE ESSAY DUE", QueryIntent::dueDates},
        {"When is homework 3 due?", QueryIntent::dueDates},
        {"when should I submit the assignment", QueryIntent::dueDates},
        {"what is the deadline for the lab report", QueryIntent::dueDates},
        {"what is the late policy for the syllabus", QueryIntent::coursePolicy},
        {"did the instructor post a new announcement", QueryIntent::announcements},
        // Plural and past endings still count.
        {"Are the exams and quizzes cumulative?", QueryIntent::examInfo},
        {"Was the schedule updated?", QueryIntent::announcements},
        // Ordinary questions are no due-date questions without a deadline or assignment word.
        {"When does the cell divide?", QueryIntent::generalQuestion},
        {"When is a transaction committed?", QueryIntent::generalQuestion},
        {"When should a checkpoint run?", QueryIntent::generalQuestion},
        {"What should I submit to get a patch accepted?", QueryIntent::generalQuestion},
        {"when is the exam", QueryIntent::examInfo},
        // Keywords inside other words are not hits.
        {"Which rows are finally written?", QueryIntent::generalQuestion},
        {"What is the latest version?", QueryIntent::conceptExplanation},
        {"where is the residue left", QueryIntent::generalQuestion},
        {"Is the slowdown due to the index?", QueryIntent::generalQuestion},
    };
    for (const auto &[query, intent] : cases)
        EXPECT_EQ(QueryIntents::textForm(QueryIntents::classify(query)), QueryIntents::textForm(intent)) << query.toStdString();

    // A typographic apostrophe does not match "what's on the"; "final" still counts.
    EXPECT_EQ(QueryIntents::classify(QStringLiteral("What’s on the final?")), QueryIntent::examInfo);
    // A tie goes to the earlier row: "when is" and "due" (due dates) against "exam" and "quiz".
    EXPECT_EQ(QueryIntents::classify("when is the exam quiz due"), QueryIntent::dueDates);
}

TEST(QueryIntentTags, FollowTheIntentTable)
{
    EXPECT_TRUE(QueryIntents::relevantTags(QueryIntent::conceptExplanation).isEmpty());
    EXPECT_TRUE(QueryIntents::relevantTags(QueryIntent::generalQuestion).isEmpty());
    EXPECT_TRUE(QueryIntents::relevantTags(QueryIntent::assignmentDetails).contains("grading"));
    EXPECT_TRUE(QueryIntents::relevantTags(QueryIntent::coursePolicy).contains("grading"));
    EXPECT_TRUE(QueryIntents::relevantTags(QueryIntent::examInfo).contains("study-guide"));
    for (const QueryIntent intent : allQueryIntents)
        EXPECT_EQ(QueryIntents::fromText(QueryIntents::textForm(intent)), intent);
    EXPECT_FALSE(QueryIntents::fromText(u"DueDates"));
}

TEST(QueryIntentTrivial, CountsUserPerceivedCharactersAfterTrimming)
{
    EXPECT_TRUE(QueryIntents::isTrivialQuery(""));
    EXPECT_TRUE(QueryIntents::isTrivialQuery("   \n "));
    EXPECT_TRUE(QueryIntents::isTrivialQuery("Thanks!"));
    EXPECT_TRUE(QueryIntents::isTrivialQuery("  abcdefghijklmn  "));    // 14
    EXPECT_FALSE(QueryIntents::isTrivialQuery("  abcdefghijklmno  "));  // 15
    // Thirteen letters and an emoji made of several code units: 14 characters.
    EXPECT_TRUE(QueryIntents::isTrivialQuery(QStringLiteral("abcdefghijklm👍🏽")));
}
