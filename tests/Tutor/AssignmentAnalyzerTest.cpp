// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasAssignment.h"
#include "Tutor/Session/AssignmentAnalyzer.h"

#include <gtest/gtest.h>

TEST(AssignmentAnalyzer, ParsesTheLineFormat)
{
    struct Expected
    {
        QString summary;
        QStringList requirements, materials;
        QString approach;
        std::optional<QString> time;
    };
    const struct
    {
        const char *name;
        const char *reply;
        std::optional<Expected> expected;
    } cases[] = {
        {"full",
         "SUMMARY:  Write an essay.\nREQUIREMENTS:\n- 5 pages\n   - APA style\nMATERIALS:\n- Chapter 3\nAPPROACH: Outline first.\nTIME: 2-3 hours",
         Expected{"Write an essay.", {"5 pages", "APA style"}, {"Chapter 3"}, "Outline first.", QStringLiteral("2-3 hours")}},
        {"summary and unknown time", "SUMMARY: Solve the set.\nTIME: UNKNOWN",
         Expected{"Solve the set.", {}, {}, {}, std::nullopt}},
        {"items before a heading are dropped", "- stray\nSUMMARY: S\nREQUIREMENTS:\n- kept",
         Expected{"S", {"kept"}, {}, {}, std::nullopt}},
        {"heading without colon drops its items", "SUMMARY: S\nMATERIALS\n- lost\nREQUIREMENTS:\n- r",
         Expected{"S", {"r"}, {}, {}, std::nullopt}},
        {"later lines overwrite", "SUMMARY: one\nSUMMARY: two\nTIME: 1 hour\nTIME: UNKNOWN",
         Expected{"two", {}, {}, {}, std::nullopt}},
        {"carriage returns keep headings from matching", "SUMMARY: S\r\nREQUIREMENTS:\r\n- r\r\nMATERIALS:\r\n- m\r\n",
         Expected{"S\r", {}, {}, {}, std::nullopt}},
        {"lower-case summary is not a summary", "summary: no\nREQUIREMENTS:\n- r", std::nullopt},
        {"failure sentence", "The AI service is busy right now. Please try again in a moment.", std::nullopt},
        {"empty summary", "SUMMARY:   \nTIME: 1h", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto parsed = AssignmentAnalyzer::parseAnalysis(QString::fromUtf8(c.reply));
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.name;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->summary, c.expected->summary) << c.name;
        EXPECT_EQ(parsed->keyRequirements, c.expected->requirements) << c.name;
        EXPECT_EQ(parsed->relevantMaterials, c.expected->materials) << c.name;
        EXPECT_EQ(parsed->suggestedApproach, c.expected->approach) << c.name;
        EXPECT_EQ(parsed->estimatedTime, c.expected->time) << c.name;
    }
}

TEST(AssignmentAnalyzer, KindByFirstMatchingKeywordGroup)
{
    const struct
    {
        const char *title;
        std::optional<QString> description;
        AssignmentKind kind;
    } cases[] = {
        {"Lab 3: Data Analysis", std::nullopt, AssignmentKind::labReport},
        {"Problem Set 2", QStringLiteral("Please write clearly"), AssignmentKind::essay},
        {"Midterm Presentation", std::nullopt, AssignmentKind::presentation},
        {"Week 5", std::nullopt, AssignmentKind::general},
        {"Syllabus Quiz", std::nullopt, AssignmentKind::labReport}, // "syllabus" holds "lab"
        {"Chapter 4", QStringLiteral("Solve EQUATIONS 1-10"), AssignmentKind::problemSet},
        {"Reflection", std::nullopt, AssignmentKind::readingResponse},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AssignmentAnalyzer::assignmentKind(QString::fromUtf8(c.title), c.description), c.kind) << c.title;
}

TEST(AssignmentAnalyzer, UserPromptKeepsItsLineStructure)
{
    CanvasAssignment bare;
    bare.name = QStringLiteral("Week 5");
    const QString prompt = AssignmentAnalyzer::userPrompt(bare, QStringLiteral("page"), QStringLiteral("notes"));
    EXPECT_TRUE(prompt.startsWith(QStringLiteral(
        "Analyze this assignment and provide a brief overview.\n\nAssignment: Week 5\n\n\n\n\nPage content (first 3000 "
        "chars):\npage\n\nCourse materials context (first 3000 chars):\nnotes\n\nRespond in this EXACT format")));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("TIME: [estimated time like \"2-3 hours\" or \"UNKNOWN\" if not inferable]")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("\nMATERIALS:\n- [relevant material 1]\n- [relevant material 2]\nAPPROACH:")));

    CanvasAssignment full = bare;
    full.description = QStringLiteral("<p>Read &amp; <b>respond</b></p>");
    full.pointsPossible = 9.99;
    full.submissionTypes = QList<QString>{QStringLiteral("online_upload"), QStringLiteral("on_paper")};
    const QString withAll = AssignmentAnalyzer::userPrompt(full, QString(3001, QLatin1Char('p')), {});
    EXPECT_TRUE(withAll.contains(QStringLiteral(
        "Assignment: Week 5\nDescription:  Read &amp;  respond  \nPoints: 9.99\nSubmission types: online_upload, on_paper\n\nPage")));
    // No course material: nothing to pick materials from, so none are asked for.
    EXPECT_TRUE(withAll.contains(QStringLiteral("chars):\n") + QString(3000, QLatin1Char('p'))
                                 + QStringLiteral("\n\nRespond in this EXACT format")));
    EXPECT_FALSE(withAll.contains(QStringLiteral("Course materials context")));
    EXPECT_TRUE(withAll.contains(QStringLiteral("- [requirement 3]\nAPPROACH:")));
    EXPECT_FALSE(AssignmentAnalyzer::userPrompt(full, {}, QStringLiteral(" \n ")).contains(QStringLiteral("MATERIALS:")));
}
