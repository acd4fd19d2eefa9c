// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasJson.h"
#include "Canvas/CanvasSubmission.h"
#include "Canvas/DueDateCache.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// One assignment of a course. The course cache writes these back ("assignments.json").
struct CanvasAssignment
{
    qint64 id = 0;
    QString name;
    std::optional<QString> description;
    std::optional<QString> dueAt;
    std::optional<QString> unlockAt;
    std::optional<QString> lockAt;
    std::optional<double> pointsPossible;
    qint64 courseId = 0;
    std::optional<QList<QString>> submissionTypes;
    std::optional<bool> hasSubmittedSubmissions;
    std::optional<bool> published;
    std::optional<QString> htmlUrl;

    static std::expected<CanvasAssignment, CanvasDecodeError> fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;

    // Whether the due date lies strictly before now. No due date, or one that does not parse,
    // is never past due.
    bool isPastDue() const;
    bool isPastDue(CanvasInstant now) const;

    // Whether the work is done, judged by the student's submission for this assignment (keyed by
    // assignment id). Every count, ring, mark and card that tells done from owed asks this:
    // - handed in: a submission time (whatever its text) or the state "submitted";
    // - excused;
    // - graded without a hand-in (an exam on paper, a pass/fail mark): a score or a non-empty
    //   grade, unless Canvas flags the work missing. Its missing-submission policy enters a score
    //   of its own and leaves "missing" set: that work is still owed.
    // Nothing else counts: not the state "graded" alone, "late", or the assignment's own
    // "has_submitted_submissions".
    bool isSubmitted(const QHash<qint64, CanvasSubmission> &submissionsByAssignmentId) const;

    // The assignment list is watched for changes in due date and submission state only; the
    // due date is compared as text, so the same instant written two ways is a change.
    friend bool operator==(const CanvasAssignment &a, const CanvasAssignment &b)
    {
        return a.id == b.id && a.hasSubmittedSubmissions == b.hasSubmittedSubmissions && a.dueAt == b.dueAt;
    }
};

// Hashed by id alone, so equal assignments always share a bucket.
inline size_t qHash(const CanvasAssignment &assignment, size_t seed = 0) noexcept
{
    return qHash(assignment.id, seed);
}

template <>
struct std::hash<CanvasAssignment>
{
    size_t operator()(const CanvasAssignment &assignment) const noexcept
    {
        return std::hash<qint64>{}(assignment.id);
    }
};
