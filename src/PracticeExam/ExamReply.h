// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "PracticeExam/ExamRecords.h"

#include <QString>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// The AI's exam reply: one JSON object with "title", "topic" and "questions". Decoding is strict:
// a missing required key or a value of another JSON type anywhere fails the whole reply; keys we
// don't read (such as "source") are ignored.
namespace ExamReply {

// The exam of a reply, or the description of why it could not be decoded (empty description:
// the reply decoded but had no questions, which logs nothing).
std::expected<PracticeExam, QString> parse(const QString &reply);

// One decoded question with fresh ids; texts go through the math normaliser.
ExamQuestion makeQuestion(const nlohmann::json &question);

// Drops a Markdown fence and anything around the JSON object.
QString stripCodeFences(const QString &text);

// Whether the reply holds LaTeX written with single backslashes: a backslash that starts no JSON
// escape ("\sqrt", "\("), or one that does but is a LaTeX command ("\frac", "\theta",
// "\neq", "\right" would decode as a control character followed by the rest of the name).
bool hasUnescapedLatex(const QString &reply);
// The reply with those backslashes doubled, so they decode as the backslashes the model meant.
// \f, \b and \r followed by a letter are always LaTeX; \t and \n only when the letters make a
// LaTeX command, so a line break before a word stays a line break.
QString escapedLatex(const QString &reply);

ExamQuestion::QuestionType questionType(const std::string &raw);
ExamQuestion::Difficulty difficulty(const std::string &raw);

} // namespace ExamReply
