// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QUrl>

#include <optional>

struct CanvasAssignment;

// The tutor's system prompt: the fixed tutor text, then what the session knows, each part cut
// to its cap (user-perceived characters).
namespace TutorPrompt {

inline constexpr qsizetype pageContentCap = 30000;
inline constexpr qsizetype courseContextCap = 15000;
inline constexpr qsizetype linkedPagesCap = 30000;
inline constexpr qsizetype descriptionCap = 10000;

// The fixed text that opens every tutor prompt (also sent as the cacheable prefix).
const QString &tutorText();

// The quiz block: the tutor guides through a quiz being taken and never names its answers.
const QString &quizModeBlock();

struct Inputs
{
    const CanvasAssignment *assignment = nullptr;
    std::optional<QString> courseName;
    std::optional<QUrl> currentURL;
    QString pageTitle;
    QString pageContent;
    QString courseContextText;
    QString linkedPagesContext;
};

QString build(const Inputs &inputs);

// Whether the address is a Canvas quiz page (path, lower-cased, holds /quizzes/ or /quiz_submissions/).
bool isQuizURL(const std::optional<QUrl> &url);
// Quiz address, "Question 1" or "Attempt History" in the page, or "quiz" in the title.
bool isQuizMode(const Inputs &inputs);

// An HTML description as one line of plain text for the prompt (tags and runs of white space
// become one blank), cut to its cap.
QString descriptionLine(const QString &html);

} // namespace TutorPrompt
