// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "PracticeExam/ExamRecords.h"

#include <QString>
#include <optional>

// The one rule by which an answer, a correct answer and a choice label are the same: lower-cased,
// blanks (Unicode Zs and tab, never line breaks) trimmed at both ends, compared under NFC. Scoring,
// the feedback marks, the correct-answer line and key selection all use it, so an answer scored
// correct always has its choice marked.
namespace AnswerMatching {

// Removes Zs characters and tabs from both ends; line breaks stay.
QString trimBlanks(const QString &text);
QString comparable(const QString &text);
bool sameAnswer(const QString &a, const QString &b);

// The first choice whose label matches `answer` under the rule above.
std::optional<AnswerChoice> findChoice(const ExamQuestion &question, const QString &answer);

} // namespace AnswerMatching
