// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/AssignmentTimeEstimator.h"

#include "Platform/Log.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <array>
#include <chrono>
#include <cmath>

VEMPARISTO_LOG_CATEGORY(lcTimeEstimator, "com.vemparisto", "TimeEstimator")

namespace AssignmentTimeEstimator {

namespace {

qint64 baseMinutes(const std::optional<QList<QString>> &submissionTypes)
{
    if (!submissionTypes || submissionTypes->isEmpty())
        return 30;
    static const QHash<QString, qint64> minutes = {
        {QStringLiteral("online_quiz"), 25},      {QStringLiteral("online_text_entry"), 40},
        {QStringLiteral("online_upload"), 60},    {QStringLiteral("discussion_topic"), 35},
        {QStringLiteral("online_url"), 20},       {QStringLiteral("external_tool"), 30},
        {QStringLiteral("media_recording"), 45},  {QStringLiteral("none"), 15},
        {QStringLiteral("not_graded"), 15},
    };
    return minutes.value(submissionTypes->constFirst(), 30);
}

qint64 pointsMinutes(const std::optional<double> &points)
{
    if (!points)
        return 0;
    const double p = *points;
    if (p >= 0 && p < 10)
        return 0;
    if (p >= 10 && p < 25)
        return 10;
    if (p >= 25 && p < 50)
        return 20;
    if (p >= 50 && p < 100)
        return 40;
    if (p >= 100 && p < 200)
        return 60;
    return 90; // 200 or more, negative, or not a number
}

bool containsAny(const QString &text, std::initializer_list<const char16_t *> keywords)
{
    for (const char16_t *keyword : keywords) {
        if (text.contains(QStringView(keyword)))
            return true;
    }
    return false;
}

// Plain substrings of the lower-cased name, no word boundaries ("lab" is inside "syllabus").
qint64 keywordMinutes(const QString &name)
{
    const QString lower = name.toLower();
    qint64 minutes = 0;
    if (containsAny(lower, {u"essay", u"paper", u"research", u"project", u"presentation", u"portfolio", u"report",
                            u"analysis"}))
        minutes += 45;
    if (containsAny(lower, {u"lab", u"worksheet", u"homework", u"chapter", u"review", u"reflection", u"response"}))
        minutes += 20;
    if (containsAny(lower, {u"syllabus", u"attendance", u"introduction", u"intro", u"survey", u"check-in", u"checkin"}))
        minutes -= 15;
    if (containsAny(lower, {u"final", u"midterm"}))
        minutes += 30;
    if (containsAny(lower, {u"extra credit"}))
        minutes -= 10;
    if (containsAny(lower, {u"draft"}))
        minutes += 15;
    if (containsAny(lower, {u"peer review"}))
        minutes += 10;
    return minutes;
}

// Words are what lies between single spaces once the tags are gone; line breaks, tabs and
// entities join words, so a description laid out by lines counts as few words.
qint64 descriptionMinutes(const std::optional<QString> &description)
{
    if (!description)
        return 0;
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString text = *description;
    text.remove(tag);
    qsizetype words = 0;
    bool inWord = false;
    for (const QChar c : std::as_const(text)) {
        if (c == QLatin1Char(' ')) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    if (words < 20)
        return 0;
    if (words < 100)
        return 10;
    if (words < 300)
        return 20;
    if (words < 600)
        return 30;
    return 45;
}

qint64 courseSubjectMinutes(const QString &courseName)
{
    const QString lower = courseName.toLower();
    if (containsAny(lower, {u"math", u"calculus", u"physics", u"chemistry", u"biology", u"computer science",
                            u"engineering", u"statistics", u"algebra", u"precalculus", u"trigonometry"}))
        return 15;
    if (containsAny(lower, {u"english", u"composition", u"literature", u"writing", u"humanities", u"philosophy",
                            u"history"}))
        return 20;
    return 0;
}

bool hasType(const CanvasAssignment &assignment, const char *type)
{
    return assignment.submissionTypes && assignment.submissionTypes->contains(QLatin1String(type));
}

QStringList tipsFor(const CanvasAssignment &assignment, CanvasInstant now)
{
    QStringList tips;
    if (assignment.dueAt) {
        if (const auto due = DueDateCache::shared().date(*assignment.dueAt)) {
            const double hours = std::chrono::duration<double>(*due - now).count() / 3600.0;
            if (hours > 0 && hours < 24)
                tips.append(QStringLiteral("Due in less than 24 hours — prioritize this!"));
            else if (hours >= 24 && hours < 72)
                tips.append(QStringLiteral("Due within 3 days — schedule time soon."));
        }
    }
    if (hasType(assignment, "online_upload"))
        tips.append(QStringLiteral("Requires file upload — prepare your document early."));
    if (hasType(assignment, "discussion_topic"))
        tips.append(QStringLiteral("Discussion post — read peer responses before writing."));
    if (hasType(assignment, "online_quiz"))
        tips.append(QStringLiteral("Quiz — review notes and key concepts beforehand."));
    const QString lower = assignment.name.toLower();
    if (containsAny(lower, {u"essay", u"paper", u"research"}))
        tips.append(QStringLiteral("Writing assignment — outline first, then draft, then revise."));
    if (containsAny(lower, {u"group", u"team"}))
        tips.append(QStringLiteral("Group work — coordinate schedules early to avoid last-minute rush."));
    if (tips.isEmpty())
        tips.append(QStringLiteral("Break the work into smaller chunks for better focus."));
    return tips;
}

AssignmentTimeEstimate compute(const CanvasAssignment &assignment, const QString &courseName, CanvasInstant now)
{
    const auto &types = assignment.submissionTypes;
    const QString typeLabel =
        types && !types->isEmpty() ? QString(types->constFirst()).replace(QLatin1Char('_'), QLatin1Char(' '))
                                   : QStringLiteral("unknown");

    AssignmentTimeEstimate estimate;
    estimate.assignmentId = assignment.id;
    estimate.assignmentName = assignment.name;
    estimate.components.append(
        {QStringLiteral("Base (") + typeLabel + QLatin1Char(')'), baseMinutes(types), QStringLiteral("doc")});

    int signalCount = types ? 1 : 0;
    int factors = 1;
    const std::array<EstimateComponent, 3> counted = {{
        {QStringLiteral("Complexity (points)"), pointsMinutes(assignment.pointsPossible), QStringLiteral("star")},
        {QStringLiteral("Type (keywords)"), keywordMinutes(assignment.name), QStringLiteral("textformat")},
        {QStringLiteral("Description detail"), descriptionMinutes(assignment.description),
         QStringLiteral("doc.text.magnifyingglass")},
    }};
    for (const EstimateComponent &component : counted) {
        if (component.minutes == 0)
            continue;
        estimate.components.append(component);
        ++signalCount;
        ++factors;
    }
    if (const qint64 course = courseSubjectMinutes(courseName))
        estimate.components.append({QStringLiteral("Course type"), course, QStringLiteral("book")});

    estimate.tips = tipsFor(assignment, now);
    qint64 total = 0;
    for (const EstimateComponent &component : std::as_const(estimate.components))
        total += component.minutes;
    estimate.totalMinutes = std::max<qint64>(total, 10);
    if (signalCount >= 3)
        estimate.confidence = EstimateConfidence::high;
    else if (double(signalCount) / double(factors) >= 0.6)
        estimate.confidence = EstimateConfidence::medium;
    else
        estimate.confidence = EstimateConfidence::low;
    return estimate;
}

} // namespace

Cache &cache()
{
    static Cache shared;
    return shared;
}

void clearCache()
{
    Cache &memo = cache();
    std::lock_guard lock(memo.mutex);
    memo.entries = {};
}

AssignmentTimeEstimate estimate(const CanvasAssignment &assignment, const QString &courseName)
{
    return estimate(assignment, courseName,
                    std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

AssignmentTimeEstimate estimate(const CanvasAssignment &assignment, const QString &courseName, CanvasInstant now)
{
    Cache &memo = cache();
    {
        std::lock_guard lock(memo.mutex);
        const auto it = memo.entries.constFind(assignment.id);
        if (it != memo.entries.cend())
            return *it;
    }
    QElapsedTimer interval;
    interval.start();
    AssignmentTimeEstimate made = compute(assignment, courseName, now);
    qCDebug(lcTimeEstimator).noquote()
        << QStringLiteral("⏱️ [TimeEstimator] estimate %1 id:%2 took %3 µs")
               .arg(assignment.name)
               .arg(assignment.id)
               .arg(interval.nsecsElapsed() / 1000);
    std::lock_guard lock(memo.mutex);
    memo.entries.insert(assignment.id, made);
    return made;
}

} // namespace AssignmentTimeEstimator
