// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSet>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

// What a student's question is about, found by counting keyword hits. The intent tunes
// retrieval: how many passages, how similar, and which tags and categories get a boost. It adds
// nothing to the text that is embedded: terms added there pull every question of an intent
// towards the same passages, whatever it asks.
enum class QueryIntent {
    dueDates,
    assignmentDetails,
    examInfo,
    coursePolicy,
    announcements,
    conceptExplanation,
    generalQuestion,
};

inline constexpr std::array<QueryIntent, 7> allQueryIntents = {
    QueryIntent::dueDates,      QueryIntent::assignmentDetails,  QueryIntent::examInfo,
    QueryIntent::coursePolicy,  QueryIntent::announcements,      QueryIntent::conceptExplanation,
    QueryIntent::generalQuestion,
};

namespace QueryIntents {

QString textForm(QueryIntent intent);
std::optional<QueryIntent> fromText(QStringView text);

// The intent with the most keyword hits in the lower-cased query, each keyword matched as whole
// words (a plural or past ending allowed: "exams", "updated"); generalQuestion when nothing
// matches. Due dates count only when the question names a deadline or an assignment ("due",
// "deadline", "assignment", "homework", "hw"): "When does the cell divide?" is no due-date
// question. Ties go to the intent listed first in the keyword table (due dates, exams,
// assignment details, course policy, announcements, concepts).
QueryIntent classify(const QString &query);

const QSet<QString> &relevantTags(QueryIntent intent);

// Fewer than 15 user-perceived characters after trimming and lower-casing.
bool isTrivialQuery(const QString &query);

} // namespace QueryIntents
