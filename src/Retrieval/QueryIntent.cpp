// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/QueryIntent.h"

#include "Platform/Graphemes.h"

#include <QStringList>

namespace {

struct KeywordRow
{
    QueryIntent intent;
    QStringList keywords;
};

const std::array<KeywordRow, 6> &keywordTable()
{
    static const std::array<KeywordRow, 6> table = {{
        {QueryIntent::dueDates,
         {"due", "deadline", "when is", "submit", "turn in", "by when", "due date", "when do",
          "when does", "when should"}},
        {QueryIntent::examInfo,
         {"exam", "quiz", "test", "midterm", "final", "study guide", "review session", "test prep",
          "what's on the"}},
        {QueryIntent::assignmentDetails,
         {"assignment", "homework", "points", "rubric", "worth", "hw", "how many points",
          "instructions", "requirements"}},
        {QueryIntent::coursePolicy,
         {"policy", "late", "absence", "grade", "syllabus", "rules", "attendance", "extra credit",
          "academic integrity", "grading scale"}},
        {QueryIntent::announcements,
         {"announcement", "update", "professor said", "class cancelled", "notice", "instructor",
          "posted", "new announcement"}},
        {QueryIntent::conceptExplanation,
         {"explain", "what is", "how does", "define", "difference between", "example of",
          "understand", "confused", "help me understand", "what does", "why is", "how do you",
          "walk me through"}},
    }};
    return table;
}

QString expansionTerms(QueryIntent intent)
{
    switch (intent) {
    case QueryIntent::dueDates: return QStringLiteral("assignment deadlines due dates submission schedule");
    case QueryIntent::assignmentDetails: return QStringLiteral("assignment instructions rubric points grading requirements");
    case QueryIntent::examInfo: return QStringLiteral("exam quiz test study guide review topics coverage");
    case QueryIntent::coursePolicy: return QStringLiteral("course policy rules grading late submission syllabus");
    case QueryIntent::announcements: return QStringLiteral("announcement update class notice professor message");
    case QueryIntent::conceptExplanation:
    case QueryIntent::generalQuestion: return {};
    }
    return {};
}

} // namespace

namespace QueryIntents {

QString textForm(QueryIntent intent)
{
    switch (intent) {
    case QueryIntent::dueDates: return QStringLiteral("dueDates");
    case QueryIntent::assignmentDetails: return QStringLiteral("assignmentDetails");
    case QueryIntent::examInfo: return QStringLiteral("examInfo");
    case QueryIntent::coursePolicy: return QStringLiteral("coursePolicy");
    case QueryIntent::announcements: return QStringLiteral("announcements");
    case QueryIntent::conceptExplanation: return QStringLiteral("conceptExplanation");
    case QueryIntent::generalQuestion: return QStringLiteral("generalQuestion");
    }
    return {};
}

std::optional<QueryIntent> fromText(QStringView text)
{
    for (const QueryIntent intent : allQueryIntents) {
        if (textForm(intent) == text)
            return intent;
    }
    return std::nullopt;
}

QueryIntent classify(const QString &query)
{
    const QString lowered = query.toLower();
    QueryIntent best = QueryIntent::generalQuestion;
    int bestCount = 0;
    for (const KeywordRow &row : keywordTable()) {
        int count = 0;
        for (const QString &keyword : row.keywords) {
            if (lowered.contains(keyword))
                ++count;
        }
        if (count > bestCount) { // strictly greater: the earlier row wins a tie
            best = row.intent;
            bestCount = count;
        }
    }
    return best;
}

QString expandQuery(const QString &query)
{
    const QString terms = expansionTerms(classify(query));
    return terms.isEmpty() ? query : query + QLatin1Char(' ') + terms;
}

const QSet<QString> &relevantTags(QueryIntent intent)
{
    static const QSet<QString> dueDates{"deadline", "due-date", "submission", "schedule"};
    static const QSet<QString> assignmentDetails{"assignment", "rubric", "homework", "grading"};
    static const QSet<QString> examInfo{"exam", "quiz", "test", "midterm", "final", "study-guide"};
    static const QSet<QString> coursePolicy{"policy", "late", "attendance", "grading"};
    static const QSet<QString> announcements{"announcement", "update", "notice"};
    static const QSet<QString> none;
    switch (intent) {
    case QueryIntent::dueDates: return dueDates;
    case QueryIntent::assignmentDetails: return assignmentDetails;
    case QueryIntent::examInfo: return examInfo;
    case QueryIntent::coursePolicy: return coursePolicy;
    case QueryIntent::announcements: return announcements;
    case QueryIntent::conceptExplanation:
    case QueryIntent::generalQuestion: return none;
    }
    return none;
}

bool isTrivialQuery(const QString &query)
{
    return Graphemes::count(query.trimmed().toLower()) < 15;
}

} // namespace QueryIntents
