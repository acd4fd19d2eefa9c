// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Session/AIStudyTool.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The tools panel's sentences that follow what the student has chosen. The materials may be
// pages, announcements or files, so they are counted as materials.
namespace ToolsPanelText {

// The empty state's title: what is still missing, or the button to press once nothing is.
QString emptyStateTitle(std::optional<AIStudyTool> tool, int selectedCount);
// "Generating…", "Start Practice Exam" or "Generate with AI".
QString generateTitle(std::optional<AIStudyTool> tool, bool isGenerating);
// The study-guide format picker's subtitles.
QString combinedSubtitle(int materialCount);
QString perFileSubtitle();

} // namespace ToolsPanelText

// The same for QML, where a tool is its index in the tool list and -1 is none.
class ToolsPanelTextHelper : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ToolsPanelText)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString emptyStateTitle(int tool, int selectedCount) const
    {
        return ToolsPanelText::emptyStateTitle(toolAt(tool), selectedCount);
    }
    Q_INVOKABLE QString generateTitle(int tool, bool isGenerating) const
    {
        return ToolsPanelText::generateTitle(toolAt(tool), isGenerating);
    }
    Q_INVOKABLE QString combinedSubtitle(int materialCount) const { return ToolsPanelText::combinedSubtitle(materialCount); }
    Q_INVOKABLE QString perFileSubtitle() const { return ToolsPanelText::perFileSubtitle(); }

private:
    static std::optional<AIStudyTool> toolAt(int index)
    {
        if (index < 0 || index >= int(allStudyTools.size()))
            return std::nullopt;
        return allStudyTools[std::size_t(index)];
    }
};
