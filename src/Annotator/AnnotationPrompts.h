// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Annotator/AnnotationModel.h"
#include "Backend/AIRequestConfig.h"

#include <QString>

// The texts of an annotation request. The fixed ones live as resource files beside this code
// (prompts/*.txt, read exactly as they stand: no trailing line break unless the file has one);
// this namespace assembles them.
//
// The notes are study aids written by the AI and shown as such: the prompts ask for a reader's
// margin notes, never for work the student would hand in as their own.
namespace AnnotationPrompts {

// Where the resource files are, for the tests that compare against them.
inline const QString resourceFolder = QStringLiteral(":/annotator/prompts/");

// The opening of every annotation request's system prompt.
QString instructorRequirements();
// The part all four styles share; it ends with an empty line.
QString stylePreamble();
// The style's own paragraph, one line.
QString styleParagraph(AnnotationStyle style);

// instructorRequirements, an empty line, and the style's system prompt.
QString systemPromptPrefix(AnnotationStyle style);
// The chunk instruction with both "{label}" replaced.
QString chunkInstruction(const QString &pageLabel);
// The prefix, an empty line, and the chunk instruction.
QString systemPrompt(AnnotationStyle style, const QString &pageLabel);
// The user prompt around the (already cut) chunk text.
QString userPrompt(const QString &chunkText);

// The settings every annotation request carries. `useResponseCache` false sends the request past
// the AI client's response cache (a retry after a reply of the wrong shape must get a new answer).
AIRequestConfig requestConfig(AIProvider provider, AnnotationStyle style, bool useResponseCache = true);

} // namespace AnnotationPrompts
