// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasAssignment.h"
#include "Platform/Graphemes.h"
#include "Tutor/Session/TutorPrompt.h"

#include <gtest/gtest.h>

namespace {

// n user-perceived characters, each several UTF-16 units: caps that count units would cut early.
QString graphemeText(qsizetype n, const QString &unit)
{
    QString text;
    text.reserve(n * unit.size());
    for (qsizetype i = 0; i < n; ++i)
        text += unit;
    return text;
}

const QString flag = QStringLiteral("🇫🇷");              // two regional indicators, four units
const QString accented = QStringLiteral("e\u0301");        // e + combining acute
const QString note = QStringLiteral("⚠️ [Note: Page content was truncated from ");

} // namespace

TEST(TutorPrompt, PageTextCapCountsUserPerceivedCharacters)
{
    const struct
    {
        qsizetype length;
        QString unit;
        bool truncated;
    } cases[] = {
        {30000, QStringLiteral("a"), false}, {30001, QStringLiteral("a"), true},
        {30000, flag, false},                {30001, flag, true},
        {30000, accented, false},            {30001, accented, true},
    };
    for (const auto &c : cases) {
        TutorPrompt::Inputs inputs;
        inputs.pageContent = graphemeText(c.length, c.unit);
        const QString prompt = TutorPrompt::build(inputs);
        SCOPED_TRACE(c.unit.toStdString() + " x" + std::to_string(c.length));
        EXPECT_EQ(prompt.contains(note), c.truncated);
        const QString header = QStringLiteral("Current page content (extracted from the web view — you CAN see this):\n");
        const qsizetype start = prompt.indexOf(header) + header.size();
        QString page = prompt.mid(start);
        if (c.truncated) {
            EXPECT_TRUE(prompt.contains(QStringLiteral("truncated from 30001 to 30000 characters.")));
            page = page.left(page.indexOf(QStringLiteral("\n\n⚠️")));
        }
        EXPECT_EQ(page, graphemeText(30000, c.unit)); // whole characters, never half a flag
    }
}

TEST(TutorPrompt, OtherBlocksAreCutToTheirCaps)
{
    TutorPrompt::Inputs inputs;
    inputs.courseContextText = graphemeText(15001, flag);
    inputs.linkedPagesContext = graphemeText(30001, accented);
    const QString prompt = TutorPrompt::build(inputs);
    const QString courseHeader = QStringLiteral("\n\nAdditional course material context:\n");
    const QString linkHeader =
        QStringLiteral("\n\nLinked page content (user-selected from hyperlinks on the current page):\n");
    const qsizetype course = prompt.indexOf(courseHeader);
    const qsizetype links = prompt.indexOf(linkHeader);
    ASSERT_GT(course, 0);
    ASSERT_GT(links, course);
    EXPECT_EQ(prompt.mid(course + courseHeader.size(), links - course - courseHeader.size()), graphemeText(15000, flag));
    EXPECT_EQ(prompt.mid(links + linkHeader.size()), graphemeText(30000, accented));
    EXPECT_FALSE(prompt.contains(note)); // only the page text gets a note
}

TEST(TutorPrompt, PageHeaderFollowsTheMarkers)
{
    const struct
    {
        const char *content;
        const char *header;
    } cases[] = {
        {"[File Content]\nlecture text", "\n\nFILE CONTENT (extracted from the downloaded file — you CAN see this, read it carefully):\nFile: Week 3\n"},
        {"page\n\n[PDF Content]\npdf text", "\n\nPDF CONTENT (extracted text from embedded PDF — you CAN see this):\n"},
        {"[PDF Content] and [File Content]", "\n\nFILE CONTENT (extracted from the downloaded file"},
        {"plain page", "\n\nCurrent page content (extracted from the web view — you CAN see this):\nplain page"},
    };
    for (const auto &c : cases) {
        TutorPrompt::Inputs inputs;
        inputs.pageTitle = QStringLiteral("Week 3");
        inputs.pageContent = QString::fromUtf8(c.content);
        EXPECT_TRUE(TutorPrompt::build(inputs).contains(QString::fromUtf8(c.header))) << c.content;
    }
    EXPECT_EQ(TutorPrompt::build({}), TutorPrompt::tutorText()); // nothing known: the tutor text alone
}

TEST(TutorPrompt, AssignmentFactsNeedAssignmentAndCourse)
{
    CanvasAssignment assignment;
    assignment.name = QStringLiteral("Essay 1");
    assignment.pointsPossible = 0.0;
    assignment.submissionTypes = QList<QString>{};
    assignment.dueAt = QStringLiteral("2026-03-05T23:59:00Z");
    assignment.description = QStringLiteral("<p>Write   about\n<b>cells</b>.</p>\t");

    TutorPrompt::Inputs inputs;
    inputs.assignment = &assignment;
    EXPECT_FALSE(TutorPrompt::build(inputs).contains(QStringLiteral("Current context"))); // address session: no course
    inputs.courseName = QStringLiteral("Biology");
    EXPECT_TRUE(TutorPrompt::build(inputs).endsWith(
        QStringLiteral("\n\nCurrent context: The student is viewing an assignment.\n• Course: Biology\n• Assignment: Essay 1"
                       "\n• Points: 0\n• Submission type: \n• Due: 2026-03-05T23:59:00Z\n• Description: Write about cells .")));

    assignment.pointsPossible = 12.9;
    assignment.submissionTypes = QList<QString>{QStringLiteral("online_upload"), QStringLiteral("online_text_entry")};
    assignment.description = QString();
    const QString prompt = TutorPrompt::build(inputs);
    EXPECT_TRUE(prompt.contains(QStringLiteral("\n• Points: 12.9\n• Submission type: online_upload, online_text_entry")));
    EXPECT_FALSE(prompt.contains(QStringLiteral("• Description:")));
    EXPECT_EQ(Graphemes::count(TutorPrompt::descriptionLine(graphemeText(10001, flag))), 10000);
}

TEST(TutorPrompt, QuizModeGuidesWithoutGivingAnswers)
{
    const struct
    {
        const char *url;
        const char *title;
        const char *content;
        bool quiz;
    } cases[] = {
        {"https://s.example/courses/1/Quizzes/5", "Take", "", true},
        {"https://s.example/courses/1/quiz_submissions/9/record_answer", "", "", true},
        {"https://s.example/courses/1/pages/quizzes-overview", "Notes", "", false},
        {"", "Weekly QUIZ", "", true},
        {"", "Review", "Question 1\nWhat is ATP?", true},
        {"", "Review", "Attempt History", true},
        {"", "Review", "question 1", false},
        {"https://s.example/courses/1/assignments/2?quizzes/=1", "Essay", "text", false},
    };
    for (const auto &c : cases) {
        TutorPrompt::Inputs inputs;
        if (*c.url)
            inputs.currentURL = QUrl(QString::fromUtf8(c.url));
        inputs.pageTitle = QString::fromUtf8(c.title);
        inputs.pageContent = QString::fromUtf8(c.content);
        const QString prompt = TutorPrompt::build(inputs);
        EXPECT_EQ(prompt.contains(QStringLiteral("QUIZ MODE (IMPORTANT — OVERRIDE DEFAULT BEHAVIOR):")), c.quiz)
            << c.url << " " << c.title;
    }
    const QString block = TutorPrompt::quizModeBlock();
    EXPECT_TRUE(block.contains(QStringLiteral("Do NOT name the correct option")));
    EXPECT_TRUE(block.contains(QStringLiteral("Explain the concept the question tests")));
    for (const char *answering : {"The answer is", "Give the correct answer FIRST"})
        EXPECT_FALSE(block.contains(QString::fromUtf8(answering))) << answering;
}

TEST(TutorPrompt, TutorTextCarriesTheSourcesFormatAndFixedSentences)
{
    const QString text = TutorPrompt::tutorText();
    for (const char *fixed :
         {"You are a direct, no-BS study tutor embedded in a student's Canvas LMS app.",
          "CONTENT ACCESS RULES (CRITICAL — READ CAREFULLY):", "You are a study tool, not a gatekeeper.",
          "You can load additional files using the **AI Context** button in the top toolbar (it shows when the page "
          "has links) — click 'AI Context' to browse and select course files to load.",
          "You can load additional files using the **AI Context** button in the top toolbar.\"",
          "GROUNDING RULES (NON-NEGOTIABLE):",
          "I couldn't find that in your loaded materials. Try loading the relevant file from the AI Context panel, or "
          "check Canvas directly.",
          "LINK RULES (IMPORTANT):", "CITATION RULES (MANDATORY):", "(Source: Exam 2 Study Guide, #1)",
          "\nSources:\n- [Type] Title · Detail", "Types: Assignment, Lecture, Reading, Syllabus, Discussion, File.",
          "This section must appear at the end of every response that references course materials.",
          "INTENT DISAMBIGUATION:", "STYLE RULES:", "MATH FORMATTING (IMPORTANT):", "$$...$$"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(fixed))) << fixed;
    // The button is in the window's top toolbar; there is no bottom toolbar.
    EXPECT_FALSE(text.contains(QStringLiteral("bottom toolbar")));
}
