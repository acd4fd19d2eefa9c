// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSet>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

// What a student's question is about, found by counting keyword hits. The intent tunes
// retrieval: how many passages, how similar, which terms are added to the embedded text and
// which tags and categories get a boost.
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

// The intent with the most keyword hits (plain substring search in the lower-cased query);
// generalQuestion when nothing matches. Ties go to the intent listed first in the keyword table
// (due dates, exams, assignment details, course policy, announcements, concepts).
QueryIntent classify(const QString &query);

// The query, a blank and the intent's expansion terms; the query unchanged when it has none.
QString expandQuery(const QString &query);

const QSet<QString> &relevantTags(QueryIntent intent);

// Fewer than 15 user-perceived characters after trimming and lower-casing.
bool isTrivialQuery(const QString &query);

} // namespace QueryIntents
