// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Window/ChatPaneRules.h"

#include "Canvas/CanvasAssignment.h"
#include "Platform/Graphemes.h"
#include "Tutor/Session/AssignmentAnalyzer.h"
#include "Tutor/Session/PageMarkers.h"
#include "Tutor/Session/StudySubject.h"

#include <algorithm>

namespace ChatPaneRules {

namespace {

// Turns title and message pairs of UTF-8 literals into canned questions with an empty icon, since
// only quick actions carry one.
QList<CannedQuestion> pairs(std::initializer_list<std::pair<const char *, const char *>> list)
{
    QList<CannedQuestion> questions;
    for (const auto &[title, message] : list)
        questions.append({QString::fromUtf8(title), QString::fromUtf8(message), {}});
    return questions;
}

// Gives three fixed suggestions for each analysed assignment kind; the general kind, and any value
// no case handles, falls through to the general questions worded for an assignment, whatever the
// session's subject is.
QList<CannedQuestion> questionsFor(AssignmentKind kind)
{
    switch (kind) {
    case AssignmentKind::essay:
        return pairs({{"Help me start writing", "Help me get started on writing this essay. What's a good structure?"},
                      {"Outline my argument", "Help me create an outline with a strong thesis and supporting points."},
                      {"Find relevant sources", "What course materials are most relevant to this assignment?"}});
    case AssignmentKind::labReport:
        return pairs({{"Explain the requirements", "Can you explain what this lab report needs to include?"},
                      {"Help with format", "What's the expected format and structure for this report?"},
                      {"Analysis help", "Help me understand how to analyze the data for this assignment."}});
    case AssignmentKind::problemSet:
        return pairs({{"Explain the concepts", "What key concepts do I need to understand for these problems?"},
                      {"Walk me through step-by-step",
                       "Can you walk me through the approach for solving these types of problems?"},
                      {"Check my approach", "I want to check if I'm approaching this correctly. Where should I start?"}});
    case AssignmentKind::readingResponse:
        return pairs({{"What are the key themes?", "What are the main themes and arguments in the readings for this?"},
                      {"How should I respond?", "What's expected in this response? How should I structure it?"},
                      {"Connect to lectures", "How do the readings connect to what we've covered in lectures?"}});
    case AssignmentKind::presentation:
        return pairs({{"Structure my presentation", "Help me structure this presentation with key talking points."},
                      {"What are the key points?", "What are the most important points I should cover?"},
                      {"Practice questions", "What questions might the audience or professor ask about this?"}});
    case AssignmentKind::general:
        break;
    }
    return generalQuestions(StudySubject::assignment);
}

} // namespace

// The subject word fills %1 in each message, so "video" yields "Can you explain this video to
// me?"; the titles never contain the word.
QList<CannedQuestion> generalQuestions(const QString &subject)
{
    const auto question = [](const char *title, const char *message, const QString &word) {
        return CannedQuestion{QString::fromUtf8(title), QString::fromUtf8(message).arg(word), {}};
    };
    // Task subjects get questions about what is asked and how to split it into steps; every other
    // subject gets the explanation set below, and both sets end with the same materials question.
    if (StudySubject::isTask(subject))
        return {question("Explain what this is asking", "Can you explain what this %1 is asking me to do?", subject),
                question("Break it into steps", "Break this %1 into manageable steps for me.", subject),
                question("What materials are relevant?", "What course materials are most relevant to this %1?", subject)};
    // A page, a file, a video: nothing is asked of the student, it is something to understand.
    return {question("Explain this", "Can you explain this %1 to me?", subject),
            question("Key points", "What are the key points of this %1?", subject),
            question("What materials are relevant?", "What course materials are most relevant to this %1?", subject)};
}

// For example, 999 and 1000 print as they are, 1001 gives "1k", and 45999 gives "45k", because the
// integer division drops the remainder instead of rounding.
QString compactCount(qsizetype count)
{
    if (count <= 1000)
        return QString::number(count);
    return QString::number(count / 1000) + QLatin1Char('k');
}

StatusItem statusItem(bool isExtractingContent, const QString &pageContent, const QString &pageTitle)
{
    // The checks run in a fixed order: while extraction is running it always reports "Reading
    // page…", even if pageContent already holds text.
    if (isExtractingContent)
        return {StatusKind::reading, QStringLiteral("Reading page…")};
    const qsizetype length = Graphemes::count(pageContent);
    // The file marker is tested before the length, so a downloaded file shows as loaded even with
    // 100 or fewer characters.
    if (pageContent.contains(PageMarkers::fileContent))
        return {StatusKind::fileLoaded, QStringLiteral("File loaded · %1 chars").arg(compactCount(length))};
    // Page text counts as loaded only above 100 by Graphemes::count; 1 to 100 characters without a
    // file marker fall through to no status at all.
    if (length > 100)
        return {StatusKind::pageLoaded, QStringLiteral("Page loaded · %1 chars").arg(compactCount(length))};
    // Unreadable means a page has a title but no text came back; with neither text nor title, the
    // default none item with empty text is returned.
    if (pageContent.isEmpty() && !pageTitle.isEmpty())
        return {StatusKind::unreadable, QStringLiteral("Can't read page content — use Page Links to load files")};
    return {};
}

std::optional<Badge> pageSizeBadge(const QString &pageContent)
{
    const qsizetype length = Graphemes::count(pageContent);
    if (length <= pageTextCap)
        return std::nullopt;
    // Both sides divide by 1000 and truncate: 45000 gives "AI sees 30k of 45k", 30500 gives "AI
    // sees 30k of 30k", and exactly 30000 gives no badge; the tooltip keeps the exact numbers.
    return Badge{QStringLiteral("AI sees %1k of %2k").arg(pageTextCap / 1000).arg(length / 1000),
                 QStringLiteral("Page content (%1 chars) exceeds the %2 char AI context limit. "
                                "The AI may not see content at the end of the page.")
                     .arg(length)
                     .arg(pageTextCap)};
}

std::optional<QString> linkedPagesBadge(const QString &linkedPagesContext)
{
    // Empty linked context gives no badge; otherwise 3200 counted characters, for example, give
    // "+3k".
    if (linkedPagesContext.isEmpty())
        return std::nullopt;
    return QLatin1Char('+') + compactCount(Graphemes::count(linkedPagesContext));
}

qsizetype userMessageCount(const QList<ChatMessage> &messages)
{
    // Only user messages count, and assistant, thinking and system entries are left out, so this
    // is the number of questions asked.
    return std::ranges::count_if(messages, [](const ChatMessage &m) { return m.role == ChatMessage::Role::user; });
}

QList<CannedQuestion> suggestions(const std::optional<CanvasAssignment> &assignment, const QString &subject)
{
    // Without an assignment the subject picks the wording; with one the subject is ignored and the
    // kind comes from analysing the assignment's name and description.
    if (!assignment)
        return generalQuestions(subject);
    return questionsFor(AssignmentAnalyzer::assignmentKind(assignment->name, assignment->description));
}

QList<CannedQuestion> quickActions(const QString &subject)
{
    const bool task = StudySubject::isTask(subject);
    // There are four actions, each with an icon: the first and third switch their wording between
    // task and non-task subjects, while the second and fourth are the same for every subject and
    // never depend on an assignment.
    return {
        {QStringLiteral("Explain this"),
         (task ? QStringLiteral("Can you explain what this %1 is asking me to do?")
               : QStringLiteral("Can you explain this %1 to me?"))
             .arg(subject),
         QStringLiteral("lightbulb")},
        {QStringLiteral("Key concepts"), QStringLiteral("What are the key concepts I need to understand for this?"),
         QStringLiteral("list.bullet")},
        {QStringLiteral("How to start"),
         (task ? QStringLiteral("How should I approach starting this %1?")
               : QStringLiteral("How should I approach studying this %1?"))
             .arg(subject),
         QStringLiteral("play")},
        {QStringLiteral("Summarize page"), QStringLiteral("Summarize the content on the current page."),
         QStringLiteral("doc.text")},
    };
}

bool showsIndexBanner(StudySessionViewModel::CourseIndexState index, const QString &courseContextText)
{
    // Both conditions must hold, so any other index state, including one still being read, hides
    // the banner, and so does any course material already in courseContextText.
    return index == StudySessionViewModel::CourseIndexState::notIndexed && courseContextText.isEmpty();
}

} // namespace ChatPaneRules
