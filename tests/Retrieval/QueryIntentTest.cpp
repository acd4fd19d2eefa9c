// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/QueryIntent.h"

#include <gtest/gtest.h>

TEST(QueryIntentClassify, CountsSubstringKeywordHits)
{
    const std::vector<std::pair<QString, QueryIntent>> cases = {
        {"What's on the final exam?", QueryIntent::examInfo},
        {"How many points is the homework worth?", QueryIntent::assignmentDetails},
        {"Explain the difference between mitosis and meiosis", QueryIntent::conceptExplanation},
        {"Thanks!", QueryIntent::generalQuestion},
        {"WHEN IS THE ESSAY DUE", QueryIntent::dueDates},
        {"what is the late policy for the syllabus", QueryIntent::coursePolicy},
        {"did the instructor post a new announcement", QueryIntent::announcements},
        // Plain substring search: "due" inside "residue" still counts.
        {"where is the residue left", QueryIntent::dueDates},
    };
    for (const auto &[query, intent] : cases)
        EXPECT_EQ(QueryIntents::classify(query), intent) << query.toStdString();

    // A typographic apostrophe does not match "what's on the"; "final" still counts.
    EXPECT_EQ(QueryIntents::classify(QStringLiteral("What’s on the final?")), QueryIntent::examInfo);
    // A tie goes to the earlier row: "when is" (due dates) against "exam".
    EXPECT_EQ(QueryIntents::classify("when is the exam"), QueryIntent::dueDates);
}

TEST(QueryIntentExpansion, AppendsTermsOnlyForIntentsThatHaveThem)
{
    EXPECT_EQ(QueryIntents::expandQuery("when is hw 3 due?"),
              "when is hw 3 due? assignment deadlines due dates submission schedule");
    EXPECT_EQ(QueryIntents::expandQuery("Thanks!"), "Thanks!");
    EXPECT_EQ(QueryIntents::expandQuery("explain osmosis"), "explain osmosis");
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
