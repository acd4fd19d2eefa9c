// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The offline model's answer to a tutor question: it quotes the sentences of the material in
// the tutor's system prompt (course passages, the page or file text, the linked pages) that
// share most words with the question, cites each inline and ends with the "Sources:" list the
// chat bubble reads. The same prompt and question always give the same answer.
#include <string>
#include <vector>

namespace backend {

struct TutorSource
{
    std::string type;    // Assignment, Lecture, Reading, Syllabus, Discussion, File
    std::string title;
    std::string detail;
    std::string address; // empty when the prompt gave none
    int number = 1;      // the passage number cited as "#n"
    std::string text;
};

// The material blocks the tutor prompt carries, in prompt order.
std::vector<TutorSource> tutorSources(const std::string &systemPrompt);

// Sentences of a text: split at ". ", "? ", "! " and line ends, but never inside LaTeX math
// ($…$, $$…$$, \(…\), \[…\]), so formulas are quoted whole.
std::vector<std::string> tutorSentences(const std::string &text);

std::string offlineTutorAnswer(const std::string &systemPrompt, const std::string &question);

} // namespace backend
