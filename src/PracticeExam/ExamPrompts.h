// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Backend/AIRequestConfig.h"
#include "Retrieval/RetrievalResult.h"
#include "Tutor/Session/StudyMaterialItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// The texts of the exam request: the system prompt, the user prompt and their parts.
namespace ExamPrompts {

// The constant system prompt, assembled once.
const QString &examSystemPrompt();

struct ExamSize
{
    std::int64_t questionCount;
    QString difficultyMix;
};
ExamSize examSize(double familiarity);

// The review-search queries, in order; each asks for 4 passages.
const QStringList &reviewQueries();
inline constexpr std::int64_t passagesPerQuery = 4;
inline constexpr qsizetype contentLimit = 50000; // user-perceived characters

// Passages once each (first finding wins), none titled like a selected material (any case).
QList<RetrievalResult> keptPassages(const QList<RetrievalResult> &found, const QList<StudyMaterialItem> &materials);

// The refusal when an exam would be written from titles alone: no review passage was found and
// no selected material has any text. It names the materials (the first few, then how many more).
std::optional<QString> missingTextMessage(const QList<RetrievalResult> &passages,
                                          const QList<StudyMaterialItem> &materials);
inline constexpr qsizetype namedMaterialsLimit = 5;

// Heading of the passages the review search found, which support the selection and come after it.
inline const QString relatedPassagesHeading =
    QStringLiteral("--- Related Course Passages (supporting context only: every question is on the selected "
                   "materials above) ---");
// Each material with content, then the related passages; joined and cut to `contentLimit`.
QString content(const QList<RetrievalResult> &passages, const QList<StudyMaterialItem> &materials);

QString systemPrompt(double familiarity, const QString &familiarityInstruction);
QString userPrompt(const QList<StudyMaterialItem> &materials, const QString &familiarityLabel, double familiarity,
                   const QString &content);

AIRequestConfig requestConfig();

} // namespace ExamPrompts
