// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <nlohmann/json_fwd.hpp>

// The three AI study tools. Their texts are stored in the study-tool history, so they never change.
enum class AIStudyTool { studyGuide, practiceExam, indexCard };

inline constexpr std::array<AIStudyTool, 3> allStudyTools = {
    AIStudyTool::studyGuide, AIStudyTool::practiceExam, AIStudyTool::indexCard};

namespace StudyTools {

// "Study Guide", "Practice Exam", "Index Card": the display name, identity and stored form.
QString textForm(AIStudyTool tool);
std::optional<AIStudyTool> fromText(QStringView text);
// A bare JSON string of the text form; anything else (other case, no blank, not a string) fails.
nlohmann::json toJson(AIStudyTool tool);
std::optional<AIStudyTool> fromJson(const nlohmann::json &value);

// The tool's instruction text directly followed by the plain-math instruction.
QString systemPrompt(AIStudyTool tool);
QString plainMathInstruction();

} // namespace StudyTools

inline size_t qHash(AIStudyTool tool, size_t seed = 0) noexcept
{
    return qHash(StudyTools::textForm(tool), seed);
}
