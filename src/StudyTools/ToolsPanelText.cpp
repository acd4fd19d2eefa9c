// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/ToolsPanelText.h"

namespace ToolsPanelText {

// The checks run from most to least missing: both, then materials, then tool. A count of zero or
// below counts as no materials. Once both are present, the button's own title is quoted with
// isGenerating false, so a practice exam gives "Press “Start Practice Exam” when you’re ready".
QString emptyStateTitle(std::optional<AIStudyTool> tool, int selectedCount)
{
    const bool hasMaterials = selectedCount > 0;
    if (!tool && !hasMaterials)
        return QStringLiteral("Select materials and choose a tool");
    if (!hasMaterials)
        return QStringLiteral("Select materials from the list");
    if (!tool)
        return QStringLiteral("Choose a tool above");
    return QStringLiteral("Press \u201c%1\u201d when you\u2019re ready").arg(generateTitle(tool, false));
}

QString generateTitle(std::optional<AIStudyTool> tool, bool isGenerating)
{
    if (isGenerating)
        return QStringLiteral("Generating\u2026");
    if (tool == AIStudyTool::practiceExam)
        return QStringLiteral("Start Practice Exam");
    return QStringLiteral("Generate with AI");
}

// Only a count of exactly 2 gets its own wording. Every other count is put into the sentence as a
// number, so 5 gives "All 5 materials merged into one guide".
QString combinedSubtitle(int materialCount)
{
    if (materialCount == 2)
        return QStringLiteral("Both materials merged into one guide");
    return QStringLiteral("All %1 materials merged into one guide").arg(materialCount);
}

QString perFileSubtitle()
{
    return QStringLiteral("Each material gets its own section");
}

} // namespace ToolsPanelText
