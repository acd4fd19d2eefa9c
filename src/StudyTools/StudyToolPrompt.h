// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Backend/AIRequestConfig.h"
#include "Retrieval/RetrievalResult.h"
#include "Tutor/Session/AIStudyTool.h"
#include "Tutor/Session/StudyMaterialItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// How a study guide is laid out: one guide, or one top-level section per source.
enum class StudyGuideMode { combined, perFile };

inline constexpr std::array<StudyGuideMode, 2> allStudyGuideModes = {StudyGuideMode::combined, StudyGuideMode::perFile};

// The texts of one study-tool request, built from the selected materials. Pure functions: the
// view model feeds them its state.
namespace StudyToolPrompt {

// "One combined guide", "Separate sections per file".
QString modeText(StudyGuideMode mode);
std::optional<StudyGuideMode> modeFromText(QStringView text);

// The familiarity slider moves in hundredths; the bands below are tested on the snapped value, so
// 0.15 is "Beginner" however the slider's arithmetic rounds it.
double snappedFamiliarity(double value);
QString familiarityLabel(double familiarity);
QString familiarityInstruction(double familiarity);
// The whole percent the prompt states, rounded (0.29 is 29, not 28).
int familiarityPercent(double familiarity);

AIRequestConfig requestConfig(AIStudyTool tool);

inline constexpr qsizetype sourceCap = 60'000; // user-perceived characters
inline constexpr std::int64_t relatedPassageCount = 6;
inline constexpr qsizetype queryTitleCount = 5;

QString noTextWarning();

bool hasText(const StudyMaterialItem &item);
// The titles of the first five materials, joined with ", ".
QString relatedQuery(const QList<StudyMaterialItem> &selected);
// Passages titled like any selected material (letter case aside) are dropped.
QList<RetrievalResult> unrelatedToSelection(const QList<RetrievalResult> &passages,
                                            const QList<StudyMaterialItem> &selected);
// The source blocks of the materials with text, then the related passages' block when any.
QString sourceText(const QList<StudyMaterialItem> &selected, const QList<RetrievalResult> &related);
// The same text, but only as far as the prompt can use it: it stops once it holds more than
// `sourceCap` characters, so userPrompt cuts it exactly where it cuts the whole text.
QString cappedSourceText(const QList<StudyMaterialItem> &selected, const QList<RetrievalResult> &related);
QString materialsList(const QList<StudyMaterialItem> &selected);

struct UserPromptInput
{
    QList<StudyMaterialItem> selected;
    QString sourceText;
    double familiarity = 0.3;
    StudyGuideMode mode = StudyGuideMode::combined;
    AIStudyTool tool = AIStudyTool::studyGuide;
};
QString userPrompt(const UserPromptInput &input);

// The tool's system prompt; an index card adds its size ("3.0×5.0" in every locale) and, when
// double-sided, the front/back structure.
QString systemPrompt(AIStudyTool tool, bool doubleSided, double cardWidth, double cardHeight);

} // namespace StudyToolPrompt
