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

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber();
}

// Whether `keyword` occurs in `text` as whole words: it starts where a word starts and ends where
// a word ends, or before one of the endings "s", "es", "d" and "ed" ("exams", "updated"), so
// "final" is not found in "finally", "late" not in "latest" nor "due" in "residue". "due" in
// "due to" (because of) is no deadline.
bool containsWords(QStringView text, QStringView keyword)
{
    static const QStringView endings[] = {u"s", u"es", u"d", u"ed"};
    for (qsizetype at = text.indexOf(keyword); at >= 0; at = text.indexOf(keyword, at + 1)) {
        if (at > 0 && isWordCharacter(text[at - 1]))
            continue;
        const QStringView rest = text.sliced(at + keyword.size());
        const auto endsWord = [](QStringView after) { return after.isEmpty() || !isWordCharacter(after.front()); };
        bool whole = endsWord(rest);
        for (const QStringView ending : endings)
            whole = whole || (rest.startsWith(ending) && endsWord(rest.sliced(ending.size())));
        if (!whole)
            continue;
        if (keyword == u"due" && rest.startsWith(u" to") && endsWord(rest.sliced(3)))
            continue;
        return true;
    }
    return false;
}

// A question is about a due date only when it names a deadline or an assignment; "when is",
// "when does" and "submit" alone ask about anything.
bool namesDeadlineOrAssignment(QStringView lowered)
{
    for (const QStringView word : {u"due", u"deadline", u"assignment", u"homework", u"hw"}) {
        if (containsWords(lowered, word))
            return true;
    }
    return false;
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
        if (row.intent == QueryIntent::dueDates && !namesDeadlineOrAssignment(lowered))
            continue;
        int count = 0;
        for (const QString &keyword : row.keywords) {
            if (containsWords(lowered, keyword))
                ++count;
        }
        if (count > bestCount) { // strictly greater: the earlier row wins a tie
            best = row.intent;
            bestCount = count;
        }
    }
    return best;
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
