// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/AssignmentRules.h"

#include <QDateTime>

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace AssignmentRules;

namespace {

const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-12T12:00:00Z"), Qt::ISODate);
const CanvasInstant nowInstant = instantOf(now);

QString dueIn(qint64 seconds)
{
    return now.addSecs(seconds).toString(Qt::ISODate);
}

CanvasAssignment assignment(qint64 id, std::optional<QString> dueAt, qint64 courseId = 1)
{
    CanvasAssignment a;
    a.id = id;
    a.courseId = courseId;
    a.name = QStringLiteral("A%1").arg(id);
    a.dueAt = std::move(dueAt);
    return a;
}

CanvasSubmission submitted(qint64 assignmentId)
{
    CanvasSubmission s;
    s.assignmentId = assignmentId;
    s.submittedAt = QStringLiteral("2026-03-01T00:00:00Z");
    return s;
}

TEST(PrimaryAssignmentTest, PicksTheMostRecentlyPastDueElseTheEarliest)
{
    struct Case
    {
        const char *name;
        QList<CanvasAssignment> assignments;
        QHash<qint64, CanvasSubmission> submissions;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        {"one hour overdue beats two days overdue and tomorrow",
         {assignment(1, dueIn(-2 * 86400)), assignment(2, dueIn(-3600)), assignment(3, dueIn(86400))}, {}, 2},
        {"no past due: next week beats undated", {assignment(1, std::nullopt), assignment(2, dueIn(7 * 86400))}, {}, 2},
        {"unparseable counts as undated", {assignment(1, QStringLiteral("soon")), assignment(2, dueIn(60))}, {}, 2},
        {"equal due dates: the first listed", {assignment(1, dueIn(60)), assignment(2, dueIn(60))}, {}, 1},
        {"all undated: the first listed", {assignment(5, std::nullopt), assignment(6, std::nullopt)}, {}, 5},
        {"submitted work is skipped", {assignment(1, dueIn(-60)), assignment(2, dueIn(60))}, {{1, submitted(1)}}, 2},
        {"workflow state submitted counts", {assignment(1, dueIn(-60))},
         {{1, [] { CanvasSubmission s; s.workflowState = QStringLiteral("submitted"); return s; }()}}, std::nullopt},
        {"nothing left", {}, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto result = primaryAssignment(c.assignments, c.submissions, nowInstant);
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.name;
        if (result)
            EXPECT_EQ(result->id, *c.expected) << c.name;
    }
}

TEST(VisibleCoursesTest, NarrowsOnlyWhileASearchTextIsEntered)
{
    CanvasCourse a, b, c;
    a.id = 1;
    b.id = 2;
    c.id = 3;
    const QList<CanvasCourse> courses{c, a, b};
    const QList<CanvasAssignment> pending{assignment(10, std::nullopt, 2)};
    const QList<CanvasAssignment> done{assignment(11, std::nullopt, 3)};
    auto ids = [](const QList<CanvasCourse> &list) {
        QList<qint64> result;
        for (const auto &course : list)
            result.append(course.id);
        return result;
    };
    EXPECT_EQ(ids(visibleCourses(QString(), courses, pending, done)), (QList<qint64>{3, 1, 2}));
    EXPECT_EQ(ids(visibleCourses(QStringLiteral("  \n "), courses, pending, done)), (QList<qint64>{3, 1, 2}));
    EXPECT_EQ(ids(visibleCourses(QStringLiteral("x"), courses, pending, done)), (QList<qint64>{3, 2}));
    EXPECT_TRUE(visibleCourses(QStringLiteral("x"), courses, {}, {}).isEmpty());
}

TEST(ChipTest, AChipTogglesBetweenItsFilterAndAll)
{
    using F = DueDateFilter;
    EXPECT_EQ(toggledChip(F::all, F::pastDue), F::pastDue);
    EXPECT_EQ(toggledChip(F::pastDue, F::pastDue), F::all);
    EXPECT_EQ(toggledChip(F::thisWeek, F::upcoming), F::upcoming);
    EXPECT_EQ(toggledChip(F::upcoming, F::completed), F::completed);
}

TEST(CountItemsTest, SeparatorsOnlyBetweenShownCounts)
{
    auto kinds = [](const QList<CountItem> &items) {
        QStringList result;
        for (const auto &item : items)
            result.append(item.kind == QLatin1String("separator") ? QStringLiteral("·") : item.text);
        return result;
    };
    EXPECT_EQ(kinds(countItems(0, 3, 2)), (QStringList{"3 upcoming", "·", "2 later"}));
    EXPECT_EQ(kinds(countItems(2, 0, 0)), (QStringList{"2 overdue"}));
    EXPECT_EQ(kinds(countItems(1, 0, 4)), (QStringList{"1 overdue", "·", "4 later"}));
    EXPECT_EQ(kinds(countItems(1, 1, 1)), (QStringList{"1 overdue", "·", "1 upcoming", "·", "1 later"}));
    EXPECT_TRUE(countItems(0, 0, 0).isEmpty());
}

TEST(ContentTest, LoadingFailureAndEmptyAreToldApart)
{
    struct Case
    {
        bool hasAssignments, isLoading, hasError, hasLoaded, courseOpen;
        Content expected;
    };
    const Case cases[] = {
        {false, true, false, false, false, Content::loading},
        {false, false, true, false, false, Content::failed},
        {false, false, false, true, false, Content::allCaughtUp},
        {false, false, false, false, false, Content::loading}, // the first load has not started
        {false, false, true, true, true, Content::failed},     // a failed sync after an empty load
        {true, true, true, false, false, Content::overview},   // data on screen stays during a reload
        {true, false, false, true, true, Content::detail},
    };
    for (const Case &c : cases)
        EXPECT_EQ(content(c.hasAssignments, c.isLoading, c.hasError, c.hasLoaded, c.courseOpen), c.expected);
}

TEST(DueSplitTest, TheOpenCoursesListsSplitByDueKeepingTheirOrder)
{
    const QList<CanvasAssignment> pending{assignment(1, dueIn(-7200)), assignment(2, std::nullopt),
                                          assignment(3, dueIn(86400)), assignment(4, dueIn(-60))};
    const DueSplit split = splitByDue(pending, nowInstant);
    ASSERT_EQ(split.overdue.size(), 2);
    EXPECT_EQ(split.overdue[0].id, 1);
    EXPECT_EQ(split.overdue[1].id, 4);
    ASSERT_EQ(split.upcoming.size(), 2);
    EXPECT_EQ(split.upcoming[0].id, 2); // undated work is never past due
}

TEST(CourseTallyTest, CountsCoverTheWholeCourseWhateverTheFilterLists)
{
    const DueBuckets::Edges edges = DueBuckets::edgesAt(now);
    const QList<CanvasAssignment> all{
        assignment(1, dueIn(-7200)),      assignment(2, dueIn(-60)),          assignment(3, dueIn(86400)),
        assignment(4, dueIn(10 * 86400)), assignment(5, std::nullopt),        assignment(6, dueIn(-86400)),
        assignment(7, dueIn(3600), 2),    assignment(8, dueIn(-3600), 2),
    };
    const QHash<qint64, CanvasSubmission> submissions{{6, submitted(6)}, {8, submitted(8)}};
    // The "Past Due" chip lists only the missed work: the counts and the ring stay the course's.
    const QList<CanvasAssignment> pastDueOnly{all[0], all[1]};
    const auto tallies = tallyCourses(all, submissions, pastDueOnly, edges);
    const CourseTally first = tallies.value(1);
    EXPECT_EQ(first.open, (DueBuckets::Counts{2, 1, 1, 1}));
    EXPECT_EQ(first.submitted, 1);
    EXPECT_EQ(first.total(), 6);
    ASSERT_NE(first.next, nullptr);
    EXPECT_EQ(first.next->id, 2); // of the listed work, the one missed most recently
    EXPECT_TRUE(first.nextIsPastDue);
    // A course with nothing listed is still counted in full and is not "done".
    const CourseTally second = tallies.value(2);
    EXPECT_EQ(second.open, (DueBuckets::Counts{0, 1, 0, 0}));
    EXPECT_EQ(second.submitted, 1);
    EXPECT_EQ(second.total(), 2);
    EXPECT_EQ(second.next, nullptr);
}

TEST(CourseTallyTest, TheNextDueIsTheEarliestAheadElseTheLastMissed)
{
    const DueBuckets::Edges edges = DueBuckets::edgesAt(now);
    struct Case
    {
        const char *what;
        QList<CanvasAssignment> listed;
        qint64 next;
        bool pastDue;
    };
    const Case cases[] = {
        {"work ahead wins over missed work, whatever the order",
         {assignment(1, dueIn(-60)), assignment(2, dueIn(9 * 86400)), assignment(3, dueIn(86400))}, 3, false},
        {"equal due instants: the first listed",
         {assignment(4, dueIn(86400)), assignment(5, dueIn(86400))}, 4, false},
        {"undated work comes after dated work", {assignment(6, std::nullopt), assignment(7, dueIn(30 * 86400))}, 7, false},
        {"only undated work: the first", {assignment(8, std::nullopt), assignment(9, std::nullopt)}, 8, false},
        {"only missed work: the most recent", {assignment(10, dueIn(-86400)), assignment(11, dueIn(-60)),
                                               assignment(12, dueIn(-7200))}, 11, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CourseTally tally = tallyCourses(c.listed, {}, c.listed, edges).value(1);
        ASSERT_NE(tally.next, nullptr);
        EXPECT_EQ(tally.next->id, c.next);
        EXPECT_EQ(tally.nextIsPastDue, c.pastDue);
    }
}

TEST(UrgencyTest, HoursLeftChooseTheColour)
{
    const std::pair<std::optional<QString>, Urgency> cases[] = {
        {dueIn(5 * 3600), Urgency::urgent},     {dueIn(6 * 3600 - 1), Urgency::urgent},
        {dueIn(6 * 3600), Urgency::soon},       {dueIn(10 * 3600), Urgency::soon},
        {dueIn(24 * 3600), Urgency::calm},      {dueIn(-60), Urgency::urgent},
        {std::nullopt, Urgency::calm},          {QStringLiteral("not a date"), Urgency::calm},
    };
    for (const auto &[due, expected] : cases)
        EXPECT_EQ(urgency(assignment(1, due), nowInstant), expected) << due.value_or(QStringLiteral("none")).toStdString();
}

TEST(PointsTextTest, PointsReadAsCanvasGivesThem)
{
    const std::pair<double, const char *> cases[] = {
        {10, "10 pts"},   {10.5, "10.5 pts"}, {2.5, "2.5 pts"}, {12.75, "12.75 pts"}, {0, "0 pts"},
        {-0.0, "0 pts"},  {-0.5, "-0.5 pts"}, {0.1, "0.1 pts"}, {1e20, "100000000000000000000 pts"},
        {std::numeric_limits<double>::infinity(), ""},          {std::nan(""), ""},
    };
    for (const auto &[points, expected] : cases)
        EXPECT_EQ(pointsText(points), QString::fromLatin1(expected)) << points;
}

TEST(SubmissionTypesTest, WordsAreCapitalised)
{
    EXPECT_EQ(submissionTypeText(QStringLiteral("online_upload")), QStringLiteral("Online Upload"));
    EXPECT_EQ(submissionTypeText(QStringLiteral("DISCUSSION_topic")), QStringLiteral("Discussion Topic"));
    EXPECT_EQ(submissionTypesText(QList<QString>{"online_upload", "online_text_entry"}),
              QStringLiteral("Online Upload, Online Text Entry"));
    EXPECT_FALSE(submissionTypesText(QList<QString>{}));
    EXPECT_FALSE(submissionTypesText(std::nullopt));
    EXPECT_FALSE(firstSubmissionTypeText(QList<QString>{"", "online_upload"}));
}

// Canvas says "none" when there is nothing to hand in: no type, and no separator left over.
TEST(SubmissionTypesTest, DetailLineHasNoSeparatorAroundMissingParts)
{
    EXPECT_FALSE(firstSubmissionTypeText(QList<QString>{"none", "x"}));
    EXPECT_FALSE(submissionTypesText(QList<QString>{"none"}));
    EXPECT_EQ(submissionTypesText(QList<QString>{"none", "on_paper"}), QStringLiteral("On Paper"));
    const struct
    {
        const char *points;
        const char *type;
        const char *line;
    } cases[] = {
        {"2.5 pts", "Online Upload", "2.5 pts \u00B7 Online Upload"},
        {"", "Online Upload", "Online Upload"},
        {"10 pts", "", "10 pts"},
        {"", "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(detailLine(QString::fromUtf8(c.points), QString::fromUtf8(c.type)), QString::fromUtf8(c.line));
}

TEST(CleanDescriptionTest, ReducesMarkupToPlainText)
{
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"<p>First</p><p>Second</p>", QStringLiteral("First\nSecond")},
        {"one<br>two<br/>three<br />four", QStringLiteral("one\ntwo\nthree\nfour")},
        {"one<BR>two", QStringLiteral("onetwo")},
        {"a   b", QStringLiteral("a\n\nb")},
        {"a  b", QStringLiteral("a  b")},
        {"x &amp;lt; y &amp;gt; z", QStringLiteral("x < y > z")},
        {"Tom&nbsp;&amp;&nbsp;Jerry", QStringLiteral("Tom & Jerry")},
        {"<div><img src=\"x\"/></div>", std::nullopt},
        {"", std::nullopt},
        {"<b>bold</b> text", QStringLiteral("bold text")},
    };
    for (const auto &[html, expected] : cases)
        EXPECT_EQ(cleanDescription(QString::fromUtf8(html)), expected) << html;
    EXPECT_FALSE(cleanDescription(std::nullopt));

    // The cap counts user-perceived characters: an emoji family is one, and is never split.
    const QString letters(350, QLatin1Char('a'));
    EXPECT_EQ(cleanDescription(letters), QString(300, QLatin1Char('a')));
    const QString family = QStringLiteral("👨‍👩‍👧");
    QString emoji = QString(299, QLatin1Char('b')) + family + family;
    EXPECT_EQ(cleanDescription(emoji), QString(299, QLatin1Char('b')) + family);
}

TEST(ScoreTextTest, GradeElseScoreRoundedHalfToEven)
{
    auto with = [](std::optional<QString> grade, std::optional<double> score) {
        CanvasSubmission s;
        s.grade = std::move(grade);
        s.score = score;
        return std::optional<CanvasSubmission>(s);
    };
    EXPECT_EQ(scoreText(with(QStringLiteral("B+"), 91.0)), QStringLiteral("B+"));
    EXPECT_EQ(scoreText(with(QString(), 87.4)), QStringLiteral("87"));
    EXPECT_EQ(scoreText(with(std::nullopt, 87.5)), QStringLiteral("88"));
    EXPECT_EQ(scoreText(with(std::nullopt, 86.5)), QStringLiteral("86"));
    EXPECT_FALSE(scoreText(with(std::nullopt, std::nullopt)));
    EXPECT_FALSE(scoreText(std::nullopt));
    // Excused work sits with the done work; its pill says why rather than "Submitted".
    auto excused = with(std::nullopt, std::nullopt);
    excused->excused = true;
    EXPECT_EQ(scoreText(excused), QStringLiteral("Excused"));
    excused->grade = QStringLiteral("EX");
    EXPECT_EQ(scoreText(excused), QStringLiteral("EX"));
}

TEST(LatestCommentTest, NewestNonBlankByStampUntrimmed)
{
    auto comment = [](const char *text, const char *at) {
        CanvasSubmissionComment c;
        c.comment = QString::fromUtf8(text);
        c.createdAt = QString::fromLatin1(at);
        return c;
    };
    CanvasSubmission s;
    s.submissionComments = QList<CanvasSubmissionComment>{comment(" older ", "2026-03-01T10:00:00Z"),
                                                          comment(" newer \n", "2026-03-02T10:00:00Z"),
                                                          comment("   \n", "2026-03-03T10:00:00Z")};
    EXPECT_EQ(latestComment(s), QStringLiteral(" newer \n"));
    s.submissionComments = QList<CanvasSubmissionComment>{comment("first", "2026-03-02T10:00:00Z"),
                                                          comment("second", "2026-03-02T10:00:00Z")};
    EXPECT_EQ(latestComment(s), QStringLiteral("first"));
    s.submissionComments = QList<CanvasSubmissionComment>{comment(" ", "2026-03-02T10:00:00Z")};
    EXPECT_FALSE(latestComment(s));
    s.submissionComments.reset();
    EXPECT_FALSE(latestComment(s));
    EXPECT_FALSE(latestComment(std::nullopt));
}

TEST(PlacementTest, BelowAboveOrCentredAndKeptInside)
{
    const QRectF overlay(100, 50, 600, 500); // window coordinates
    struct Case
    {
        const char *name;
        QRectF anchor;
        bool description;
        bool types;
        Placement expected;
    };
    const Case cases[] = {
        // Below: row bottom at 150 in the overlay, 6 gap, half of 140.
        {"below", QRectF(200, 150, 300, 50), false, false, {380, 250, 150 + 6 + 70}},
        // Near the bottom: above the row's top (400 in the overlay), half of 200 + 20.
        {"above", QRectF(200, 450, 300, 40), true, true, {380, 250, 400 - 6 - 110}},
        // Neither side fits in a short overlay: centred.
        {"centred", QRectF(200, 150, 300, 40), true, false, {380, 250, 250}},
        // Near the left edge: the card's left edge 16 from the overlay's.
        {"left edge", QRectF(100, 60, 20, 20), false, false, {380, 16 + 190, 30 + 6 + 70}},
        // Near the right edge.
        {"right edge", QRectF(690, 60, 10, 20), false, false, {380, 600 - 16 - 190, 30 + 6 + 70}},
    };
    for (const Case &c : cases) {
        const QRectF area = QLatin1String(c.name) == QLatin1String("centred") ? QRectF(100, 50, 600, 300) : overlay;
        const Placement p = placement(area, c.anchor, c.description, c.types);
        EXPECT_DOUBLE_EQ(p.width, c.expected.width) << c.name;
        EXPECT_DOUBLE_EQ(p.x, c.expected.x) << c.name;
        EXPECT_DOUBLE_EQ(p.y, area.height() == 300 ? 150 : c.expected.y) << c.name;
    }
    // A narrow overlay: the width follows it and the left limit wins.
    const Placement narrow = placement(QRectF(0, 0, 300, 600), QRectF(280, 10, 10, 10), false, false);
    EXPECT_DOUBLE_EQ(narrow.width, 252);
    EXPECT_DOUBLE_EQ(narrow.x, 300 - 126 - 16);
}

} // namespace

#include "Ui/RelativeDateFormatter.h"

namespace {

TEST(RelativeDateTest, WritesTheDistanceInItsLargestWholeUnit)
{
    const QDateTime base = QDateTime::fromString(QStringLiteral("2026-03-12T12:00:00Z"), Qt::ISODate);
    const std::pair<qint64, const char *> cases[] = {
        {0, "now"},           {30, "in 30 seconds"},  {-300, "5 minutes ago"}, {3 * 3600, "in 3 hours"},
        {-2 * 86400, "2 days ago"}, {86400, "tomorrow"}, {8 * 86400, "next week"}, {29 * 86400, "in 4 weeks"},
        {-40 * 86400, "2 months ago"}, {400 * 86400, "next year"},
    };
    for (const auto &[seconds, expected] : cases)
        EXPECT_EQ(RelativeDateFormatter::format(base.addSecs(seconds), base), QString::fromLatin1(expected)) << seconds;
    const RelativeDateFormatter &formatter = RelativeDateFormatter::shared();
    EXPECT_TRUE(formatter.text(std::nan(""), base).isEmpty());
}

} // namespace
