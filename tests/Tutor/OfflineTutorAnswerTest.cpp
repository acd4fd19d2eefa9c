// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The backend stand-in's offline tutor, read directly: which material it finds in a tutor
// prompt and how it cuts sentences around formulas.

#include "Tutor/Session/TutorPrompt.h"
#include "backend/OfflineTutorAnswer.h"

#include <gtest/gtest.h>

using backend::tutorSentences;

TEST(OfflineTutor, SentencesNeverSplitInsideMath)
{
    const struct
    {
        std::string text;
        std::vector<std::string> sentences;
    } cases[] = {
        {"One. Two? Three!", {"One.", "Two?", "Three!"}},
        {"Mass is $m = 2.5. kg$ here. Next one.", {"Mass is $m = 2.5. kg$ here.", "Next one."}},
        {"Solve\n$$\nx = 1. y\n$$\nthen stop.", {"Solve", "$$\nx = 1. y\n$$", "then stop."}},
        {"Use \\[a < b. c\\] and \\(d. e\\) now.", {"Use \\[a < b. c\\] and \\(d. e\\) now."}},
        {"It costs $ 5. Fine.", {"It costs $ 5.", "Fine."}},
        {"ok", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tutorSentences(c.text), c.sentences) << c.text;
}

TEST(OfflineTutor, FindsEachKindOfMaterialInTheTutorPrompt)
{
    TutorPrompt::Inputs inputs;
    inputs.pageTitle = QStringLiteral("Notes.pdf");
    inputs.pageContent = QStringLiteral("[File Content]\nMitosis has four phases.") + QString(30000, QLatin1Char(' '));
    inputs.courseContextText = QStringLiteral(
        "RELEVANT COURSE MATERIAL (retrieved by semantic search):\n\n--- [1] [HIGH RELEVANCE] [Lecture Notes] Week 2:\n"
        "Cells divide.\n\n--- [2] [Syllabus] Course Syllabus:\nExams are 40%.\n\n");
    inputs.linkedPagesContext = QStringLiteral("--- Content from: Cell cycle (https://s.example/p/cycle) ---\nG1 comes first.");
    const auto sources = backend::tutorSources(TutorPrompt::build(inputs).toStdString());
    ASSERT_EQ(sources.size(), 4u);
    const struct
    {
        const char *type, *title, *detail, *address, *text;
        int number;
    } expected[] = {
        {"Lecture", "Week 2", "Passage 1", "", "Cells divide.", 1},
        {"Syllabus", "Course Syllabus", "Passage 2", "", "Exams are 40%.", 2},
        {"File", "Notes.pdf", "Downloaded file", "", "[File Content]\nMitosis has four phases.", 1},
        {"Reading", "Cell cycle", "Linked page", "https://s.example/p/cycle", "G1 comes first.", 1},
    };
    for (std::size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(sources[i].type, expected[i].type);
        EXPECT_EQ(sources[i].title, expected[i].title);
        EXPECT_EQ(sources[i].detail, expected[i].detail);
        EXPECT_EQ(sources[i].address, expected[i].address);
        EXPECT_EQ(sources[i].number, expected[i].number);
        // The truncation note and the next heading are not part of the material.
        EXPECT_EQ(sources[i].text.substr(0, sources[i].text.find_last_not_of(" \n") + 1), expected[i].text) << i;
    }

    const auto answer = backend::offlineTutorAnswer(TutorPrompt::build(inputs).toStdString(), "When do exams happen?");
    EXPECT_NE(answer.find("- Exams are 40%. (Source: Course Syllabus, #2)\n"), std::string::npos) << answer;
    EXPECT_TRUE(answer.ends_with("\nSources:\n- [Syllabus] Course Syllabus · Passage 2\n")) << answer;

    const auto nothing = backend::offlineTutorAnswer(TutorPrompt::build(inputs).toStdString(), "Photosynthesis?");
    EXPECT_EQ(nothing.find("Sources:"), std::string::npos);
    EXPECT_NE(nothing.find("I couldn't find that in your loaded materials."), std::string::npos);
}
