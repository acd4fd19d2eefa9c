// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The time estimator's heuristic on worked examples, its tips and confidence, the memo and the
// estimate's texts.
#include "Calendar/AssignmentTimeEstimator.h"
#include "CalendarTestSupport.h"

#include <gtest/gtest.h>

using namespace calendartest;

namespace {

// A fixed instant keeps due-time tips from depending on the clock.
const CanvasInstant now = CanvasInstant(std::chrono::seconds(1'780'000'000));

// Converts hours to microseconds from now, so fractional and negative hours work. For example,
// dueIn(23.9) is now plus 86,040 seconds, and dueIn(-1) is an hour in the past.
QString dueIn(double hours)
{
    const auto due = now + std::chrono::microseconds(qint64(hours * 3600.0 * 1e6));
    return DueDateCache::toDateTime(due).toString(Qt::ISODateWithMs);
}

// Every field after the name defaults to absent, so a case lists only what it sets, in the order
// name, types, points, description, dueAt.
struct Input
{
    Input(QString name, std::optional<QList<QString>> types = {}, std::optional<double> points = {},
          std::optional<QString> description = {}, std::optional<QString> dueAt = {})
        : name(std::move(name)), types(std::move(types)), points(points), description(std::move(description)),
          dueAt(std::move(dueAt))
    {
    }
    QString name;
    std::optional<QList<QString>> types;
    std::optional<double> points;
    std::optional<QString> description;
    std::optional<QString> dueAt;
};

// Types, points and description are copied from the input even when absent, so an absent input
// field stays absent on the assignment.
CanvasAssignment make(qint64 id, const Input &in)
{
    CanvasAssignment a = assignment(id, 1, in.dueAt, in.name);
    a.submissionTypes = in.types;
    a.pointsPossible = in.points;
    a.description = in.description;
    return a;
}

// For example, words(3, " ") gives "word word word". The separator decides whether the description
// bands see separate words.
QString words(int count, const QString &separator)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(u"word"_qs);
    return list.join(separator);
}

class TimeEstimatorTest : public ::testing::Test
{
protected:
    // The estimator keeps a memo across calls, so it is cleared on both sides of each test to stop
    // estimates leaking between tests.
    void SetUp() override { AssignmentTimeEstimator::clearCache(); }
    void TearDown() override { AssignmentTimeEstimator::clearCache(); }

    AssignmentTimeEstimate estimate(const Input &in, const QString &course = u"Homeroom"_qs)
    {
        // Each call gets a new id starting at 1. The memo test below shows that a repeated id
        // returns the earlier estimate even after other fields change.
        return AssignmentTimeEstimator::estimate(make(++m_nextId, in), course, now);
    }

    qint64 m_nextId = 0;
};

using Parts = QList<std::pair<QString, qint64>>;

// The parts are kept in component order, so comparisons also check the order of labels.
Parts partsOf(const AssignmentTimeEstimate &e)
{
    Parts parts;
    for (const EstimateComponent &c : e.components)
        parts.append({c.label, c.minutes});
    return parts;
}

} // namespace

TEST_F(TimeEstimatorTest, WorkedExamples)
{
    struct Case
    {
        const char *what;
        Input input;
        QString course;
        Parts parts;
        qint64 total;
        EstimateConfidence confidence;
    };
    // The total is the sum of the parts, raised to at least 10. For example, attendance sums 15 −
    // 15 = 0 and gives 10, every part sums 60 + 60 + 75 + 20 + 15 = 230, and extra credit sums 20
    // − 25 + 20 = 15. Types that are absent give low confidence, types present but empty give
    // medium, and the case with all five parts gives high.
    const Case cases[] = {
        {"attendance, no type signal beyond 'none'",
         {u"Attendance"_qs, QList<QString>{u"none"_qs}},
         u"Homeroom"_qs,
         {{u"Base (none)"_qs, 15}, {u"Type (keywords)"_qs, -15}},
         10,
         EstimateConfidence::medium},
        {"types absent", {u"Worksheet 2"_qs}, u"Art"_qs, {{u"Base (unknown)"_qs, 30}, {u"Type (keywords)"_qs, 20}}, 50,
         EstimateConfidence::low},
        {"types present but empty",
         {u"Worksheet 2"_qs, QList<QString>{}},
         u"Art"_qs,
         {{u"Base (unknown)"_qs, 30}, {u"Type (keywords)"_qs, 20}},
         50,
         EstimateConfidence::medium},
        {"first type only for the base",
         {u"Notes"_qs, QList<QString>{u"online_text_entry"_qs, u"online_upload"_qs}},
         u"Art"_qs,
         {{u"Base (online text entry)"_qs, 40}},
         40,
         EstimateConfidence::medium},
        {"syllabus quiz: 'lab' inside 'syllabus'",
         {u"Syllabus Quiz"_qs, QList<QString>{u"online_quiz"_qs}},
         u"Art"_qs,
         {{u"Base (online quiz)"_qs, 25}, {u"Type (keywords)"_qs, 5}},
         30,
         EstimateConfidence::medium},
        {"every part, in order",
         {u"Peer Review: Research Essay"_qs, QList<QString>{u"online_upload"_qs}, 100.0, words(120, u" "_qs)},
         u"History of Mathematics"_qs,
         {{u"Base (online upload)"_qs, 60},
          {u"Complexity (points)"_qs, 60},
          {u"Type (keywords)"_qs, 75},
          {u"Description detail"_qs, 20},
          {u"Course type"_qs, 15}},
         230,
         EstimateConfidence::high},
        {"extra credit survey, the floor of 10",
         {u"Extra Credit Survey"_qs, QList<QString>{u"online_url"_qs}},
         u"English Composition"_qs,
         {{u"Base (online url)"_qs, 20}, {u"Type (keywords)"_qs, -25}, {u"Course type"_qs, 20}},
         15,
         EstimateConfidence::medium},
        {"no types, two parts of three",
         {u"Final Project"_qs, std::nullopt, 50.0},
         u"Art"_qs,
         {{u"Base (unknown)"_qs, 30}, {u"Complexity (points)"_qs, 40}, {u"Type (keywords)"_qs, 75}},
         145,
         EstimateConfidence::medium},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const AssignmentTimeEstimate e = estimate(c.input, c.course);
        EXPECT_EQ(partsOf(e), c.parts);
        EXPECT_EQ(e.totalMinutes, c.total);
        EXPECT_EQ(e.confidence, c.confidence);
        EXPECT_EQ(e.assignmentName, c.input.name);
        // Every worked case must yield at least one tip, since a fallback tip covers assignments
        // that match nothing else.
        EXPECT_FALSE(e.tips.isEmpty());
    }
}

TEST_F(TimeEstimatorTest, PointsAndDescriptionBands)
{
    struct PointsCase
    {
        std::optional<double> points;
        qint64 minutes;
    };
    // Points below 10 add nothing, 10 up to below 25 add 10, 25 adds 20, 99.5 adds 40, and 199.5
    // adds 60. A value of 200, a negative value or NaN adds 90.
    const PointsCase points[] = {{std::nullopt, 0}, {9.99, 0}, {10, 10}, {24.9, 10}, {25, 20}, {99.5, 40},
                                 {199.5, 60}, {200, 90}, {-1, 90}, {std::nan(""), 90}};
    for (const PointsCase &c : points) {
        SCOPED_TRACE(c.points ? std::to_string(*c.points) : "absent");
        const Parts parts = partsOf(estimate({u"Notes"_qs, QList<QString>{u"none"_qs}, c.points}));
        const auto it = std::find_if(parts.begin(), parts.end(), [](const auto &p) { return p.first == u"Complexity (points)"; });
        // A missing complexity part counts as 0 minutes, which is also what absent points expect.
        EXPECT_EQ(it == parts.end() ? 0 : it->second, c.minutes);
    }

    struct DescriptionCase
    {
        const char *what;
        QString description;
        qint64 minutes;
    };
    // Words count only when separated by spaces after tags are removed. Newline-joined or
    // &nbsp;-joined text and the two tagged paragraphs score nothing, 19 words give 0, 20 give 10,
    // 299 give 20, 300 give 30 and 600 give 45.
    const DescriptionCase descriptions[] = {
        {"two paragraphs, no space between", u"<p>one</p><p>two</p>"_qs, 0},
        {"150 words on separate lines", words(150, u"\n"_qs), 0},
        {"19 words", words(19, u" "_qs), 0},
        {"20 words in tags and double spaces", u"<div>"_qs + words(20, u"  "_qs) + u"</div>"_qs, 10},
        {"words joined by entities", words(40, u"&nbsp;"_qs), 0},
        {"299 words", words(299, u" "_qs), 20},
        {"300 words", words(300, u" "_qs), 30},
        {"600 words", words(600, u" "_qs), 45},
    };
    for (const DescriptionCase &c : descriptions) {
        SCOPED_TRACE(c.what);
        const Parts parts = partsOf(estimate({u"Notes"_qs, QList<QString>{u"none"_qs}, std::nullopt, c.description}));
        const auto it = std::find_if(parts.begin(), parts.end(), [](const auto &p) { return p.first == u"Description detail"; });
        EXPECT_EQ(it == parts.end() ? 0 : it->second, c.minutes);
    }
}

TEST_F(TimeEstimatorTest, TipsFollowDueTimeTypesAndName)
{
    const QString fallback = u"Break the work into smaller chunks for better focus."_qs;
    const QString day = u"Due in less than 24 hours — prioritize this!"_qs;
    const QString threeDays = u"Due within 3 days — schedule time soon."_qs;
    struct Case
    {
        const char *what;
        Input input;
        QStringList tips;
    };
    // Less than 24 hours gives the day tip, exactly 24 hours gives the three-day tip, and 72
    // hours, past due or an unparsable date falls through to the fallback. The fallback appears
    // only when no other tip applies. In the multi-tip cases, Team in the name triggers the group
    // tip just as Group does.
    const Case cases[] = {
        {"nothing applies", {u"Notes"_qs}, {fallback}},
        {"23.9 hours", {u"Notes"_qs, {}, {}, {}, dueIn(23.9)}, {day}},
        {"exactly 24 hours", {u"Notes"_qs, {}, {}, {}, dueIn(24)}, {threeDays}},
        {"72 hours", {u"Notes"_qs, {}, {}, {}, dueIn(72)}, {fallback}},
        {"past due", {u"Notes"_qs, {}, {}, {}, dueIn(-1)}, {fallback}},
        {"unparsable", {u"Notes"_qs, {}, {}, {}, u"tomorrow"_qs}, {fallback}},
        {"conditions 1, 3, 6 and 7",
         {u"Group Essay"_qs, QList<QString>{u"online_text_entry"_qs, u"online_upload"_qs}, {}, {}, dueIn(2)},
         {day, u"Requires file upload — prepare your document early."_qs,
          u"Writing assignment — outline first, then draft, then revise."_qs,
          u"Group work — coordinate schedules early to avoid last-minute rush."_qs}},
        {"discussion and quiz types",
         {u"Team check"_qs, QList<QString>{u"discussion_topic"_qs, u"online_quiz"_qs}},
         {u"Discussion post — read peer responses before writing."_qs,
          u"Quiz — review notes and key concepts beforehand."_qs,
          u"Group work — coordinate schedules early to avoid last-minute rush."_qs}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Tips are compared as a whole list, so both their order and their count are checked.
        EXPECT_EQ(estimate(c.input).tips, c.tips);
    }
}

TEST_F(TimeEstimatorTest, AnEstimateStaysAsMadeUntilTheMemoIsCleared)
{
    CanvasAssignment a = make(500, {u"Reading"_qs, QList<QString>{u"online_quiz"_qs}});
    const AssignmentTimeEstimate first = AssignmentTimeEstimator::estimate(a, u"Art"_qs, now);
    a.name = u"Final Research Paper"_qs;
    a.pointsPossible = 150;
    a.submissionTypes = QList<QString>{u"online_upload"_qs};
    a.description = words(700, u" "_qs);
    a.dueAt = dueIn(5);
    // The changed name, points, types, description, due date and course are all ignored, because
    // the memo returns the estimate first made for id 500.
    EXPECT_EQ(AssignmentTimeEstimator::estimate(a, u"Calculus"_qs, now), first);

    AssignmentTimeEstimator::clearCache();
    // Once the memo is cleared, the changed fields are used, giving five components and a larger
    // total.
    const AssignmentTimeEstimate fresh = AssignmentTimeEstimator::estimate(a, u"Calculus"_qs, now);
    EXPECT_EQ(fresh.assignmentName, u"Final Research Paper"_qs);
    EXPECT_EQ(fresh.components.size(), 5);
    EXPECT_GT(fresh.totalMinutes, first.totalMinutes);
}

TEST(TimeEstimateTexts, FormattedTimeComponentMinutesAndConfidence)
{
    // Under an hour shows minutes only, whole hours show hours only, and anything else shows both.
    // For example, 125 becomes "2h 5m".
    const std::pair<qint64, const char *> times[] = {{10, "10m"}, {59, "59m"}, {60, "1h"}, {61, "1h 1m"},
                                                     {125, "2h 5m"}, {240, "4h"}};
    for (const auto &[minutes, text] : times) {
        AssignmentTimeEstimate e;
        e.totalMinutes = minutes;
        EXPECT_EQ(e.formattedTime(), QString::fromUtf8(text));
    }
    EXPECT_EQ((EstimateComponent{u"x"_qs, 20, u"star"_qs}.minutesText()), u"+20m"_qs);
    // Negative minutes are written with U+2212, the minus sign, rather than an ASCII hyphen.
    EXPECT_EQ((EstimateComponent{u"x"_qs, -15, u"textformat"_qs}.minutesText()), u"\u221215m"_qs);
    EXPECT_EQ(EstimateConfidences::fromRawValue(u"Medium"_qs), EstimateConfidence::medium);
    // Raw values are capitalized and matched case-sensitively, so lowercase medium is rejected.
    EXPECT_EQ(EstimateConfidences::fromRawValue(u"medium"_qs), std::nullopt);
    EXPECT_EQ(EstimateConfidences::rawValue(EstimateConfidence::low), u"Low"_qs);
}
