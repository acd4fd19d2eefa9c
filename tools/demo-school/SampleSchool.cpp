// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/SampleSchool.h"

#include "demo-school/FileFixtures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace demoschool {

namespace {

// The one student the sample school serves; `studentId()` returns it, and `build()` gives it to
// the student `Person`, whose id every enrollment and submission carries.
constexpr std::int64_t studentUserId = 4242;

// One user, the student or a teacher. Its unset optional fields come out as JSON null through
// `optionalJson`.
struct Person {
    std::int64_t id;
    std::string name;
    std::string shortName;
    std::string sortableName;
    std::optional<std::string> pronouns;
    std::string email;
    std::optional<std::string> bio;
};

// A term; `startAt` and `endAt` are timestamps from `Data::at`, which `termJson` writes as they
// stand.
struct Term {
    std::int64_t id;
    std::string name;
    std::string startAt;
    std::string endAt;
};

// A submission comment, written out by `commentJson`.
struct Comment {
    std::int64_t id;
    std::optional<std::int64_t> authorId;   // anonymous peer reviews carry no author
    std::string authorName;
    std::string text;
    std::string createdAt;
};

// The student's single submission for an assignment. `workflowState` begins as "unsubmitted".
// `addAssignments` and `gradeSubmission` move it to "submitted" or "graded", and `build` may later
// turn one graded quiz into "pending_review". `scoreAsInteger` makes `number()` write a whole
// score as 25 rather than 25.0.
struct Submission {
    std::int64_t id = 0;
    std::optional<double> score;
    std::optional<std::string> grade;
    std::optional<std::string> submittedAt;
    std::optional<std::string> gradedAt;
    bool late = false;
    bool missing = false;
    bool excused = false;
    bool scoreAsInteger = false;
    std::string workflowState = "unsubmitted";
    std::optional<std::string> submissionType;
    int attempt = 0;
    std::vector<Comment> comments;
};

// `id` is the course id times 1000 plus the position, so course 102's third assignment is 102003.
// Its times are written in UTC or with an offset, as `offsetTimes` chooses.
struct Assignment {
    std::int64_t id;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> dueAt;
    std::optional<std::string> unlockAt;
    std::optional<std::string> lockAt;
    std::optional<double> points;
    bool pointsAsInteger = false;                // Canvas writes some whole numbers as 25, others as 25.0
    bool offsetTimes = false;                    // times with a UTC offset ("-05:00") instead of "Z"
    std::vector<std::string> submissionTypes;
    std::string gradingType = "points";
    int position;
    std::optional<std::int64_t> quizId;
    Submission submission;
};

// A wiki page. `page()` finds it either by `slug` or by `pageId` written as decimal text.
struct Page {
    std::int64_t pageId;
    std::string slug;
    std::string title;
    std::string body;
    std::string createdAt;
    std::string updatedAt;
    bool frontPage = false;
};

// Pairs the `SampleFile` (the part that `summary()` and `sampleFile()` hand out) with fields that
// only the file listing shows.
struct FileRecord {
    SampleFile file;
    std::int64_t folderId;
    std::string createdAt;
    std::string mimeClass;
    std::optional<std::string> unlockAt;   // locked for the student until then
};

// A module item. `itemJson` writes each optional field only when it is set.
struct Item {
    Item(std::int64_t i, std::string t, std::string k) : id(i), title(std::move(t)), type(std::move(k)) {}
    std::int64_t id;
    std::string title;
    std::string type;
    int indent = 0;
    std::optional<std::int64_t> contentId;
    std::optional<std::string> pageUrl;
    std::optional<std::string> externalUrl;
    std::optional<std::string> apiUrl;
    std::optional<Json> requirement;
};

// `state` is one of "completed", "started" or "locked", as `addModules` sets it. `prerequisites`
// holds ids of earlier modules in the same course.
struct Module {
    Module(std::int64_t i, std::string n, int p) : id(i), name(std::move(n)), position(p) {}
    std::int64_t id;
    std::string name;
    int position;
    std::optional<std::string> unlockAt;
    bool sequential = false;
    std::vector<std::int64_t> prerequisites;
    std::string state;
    std::optional<std::string> completedAt;
    std::vector<Item> items;
};

// Announcements and discussions share this record; `announcement` and `discussionType` tell them
// apart in the JSON.
struct Topic {
    Topic(std::int64_t i, std::string t, std::optional<std::string> m, std::string posted,
          std::optional<std::string> lastReply, bool isAnnouncement, std::string type)
        : id(i), title(std::move(t)), message(std::move(m)), postedAt(std::move(posted)),
          lastReplyAt(std::move(lastReply)), announcement(isAnnouncement), discussionType(std::move(type))
    {
    }
    std::int64_t id;
    std::string title;
    std::optional<std::string> message;
    std::string postedAt;
    std::optional<std::string> lastReplyAt;
    bool announcement;
    std::string discussionType;
    bool pinned = false;
    bool locked = false;
    // Points into `Data::teachers`. That vector is filled once, before any topic exists, and never
    // grows afterwards, so the pointer stays valid. `topicJson` dereferences it only when the
    // author is shown.
    const Person *author = nullptr;
    // How Canvas shows a topic whose author it will not name (an anonymous discussion, a deleted
    // user): "author" is {} or missing, and "user_name" is null.
    enum class AuthorShown { person, emptyObject, absent } authorShown = AuthorShown::person;
    // Written as "discussion_subentry_count"; it is not derived from any stored replies.
    int replies = 0;
};

// `term` and `teachers` point into `Data::terms` and `Data::teachers`. Every course built needs a
// term and at least one teacher, because `courseJson` dereferences `term` and several helpers take
// `teachers.front()` or `teachers.back()`.
struct Course {
    Course(std::int64_t i, std::string n, std::string c) : id(i), name(std::move(n)), code(std::move(c)) {}
    std::int64_t id;
    std::string name;
    std::string code;
    std::optional<std::string> nickname;   // the student's own name for the course
    std::vector<std::string> disabledTabs;  // tabs the teacher switched off ("pages")
    // "available" or "completed". It is copied into the course JSON and the summary, while
    // `enrollmentState` is what the "enrollment_state" filter in `courses()` compares.
    std::string workflowState = "available";
    bool restricted = false;
    bool favourite = true;
    const Term *term = nullptr;
    std::optional<std::string> startAt;
    std::optional<std::string> endAt;
    std::optional<std::string> syllabus;
    int totalStudents = 0;
    std::vector<const Person *> teachers;
    std::string enrollmentState = "active";
    // Without a grading scheme, "grading_standard_id" and both computed letter grades are null.
    bool gradingScheme = true;
    // "wiki" is set for courses that have a front page; the rest keep "modules".
    std::string defaultView = "modules";
    std::vector<Assignment> assignments;
    std::vector<Page> pages;
    std::vector<FileRecord> files;
    std::vector<Module> modules;
    std::vector<Topic> announcements;
    std::vector<Topic> discussions;
};

// An empty optional becomes JSON null; otherwise the value is copied into a JSON string.
Json optionalJson(const std::optional<std::string> &value)
{
    return value ? Json(*value) : Json();
}

// The same for numbers: empty becomes null, otherwise a floating-point JSON number.
Json optionalJson(const std::optional<double> &value)
{
    return value ? Json(*value) : Json();
}

// Canvas's integer-valued numbers come both ways: 25 and 25.0.
Json number(double value, bool asInteger)
{
    // Only a whole value below 10^15 in magnitude becomes an integer, which keeps the cast to
    // int64 in range. 25 with `asInteger` becomes integer 25, 24.5 stays a double, and 25 without
    // `asInteger` stays a double.
    if (asInteger && value == std::floor(value) && std::fabs(value) < 1e15)
        return Json(static_cast<std::int64_t>(value));
    return Json(value);
}

// "YYYY-MM-DDTHH:MM:SSZ" written for the same instant with a fixed offset, "…T18:59:59-05:00".
std::string withOffset(const std::string &utc, int offsetMinutes)
{
    // Anything but the exact 20-character "…T…Z" form is returned unchanged, as is a string that
    // `sscanf` cannot read into all six fields.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (utc.size() != 20 || std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &year, &month, &day, &hour, &minute,
                                        &second) != 6)
        return utc;
    using namespace std::chrono;
    // Builds the instant from the parsed fields and shifts it by the offset, so the wall-clock
    // time in that zone can be read off the shifted value.
    const sys_seconds instant = sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute)
                                + seconds(second);
    const sys_seconds local = instant + minutes(offsetMinutes);
    // Flooring to whole days gives the calendar day in the offset zone, even when the shift
    // crosses midnight. With -300 minutes, "…T23:59:59Z" becomes "…T18:59:59-05:00" on the same
    // day, but "…T03:59:59Z" becomes "…T22:59:59-05:00" on the day before.
    const sys_days localDay = floor<days>(local);
    const year_month_day ymd(localDay);
    const hh_mm_ss time(local - localDay);
    // The sign comes from `offsetMinutes` and the magnitude is split into hours and minutes, so
    // -300 is written "-05:00".
    const int offset = std::abs(offsetMinutes);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d%c%02d:%02d", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), int(time.hours().count()), int(time.minutes().count()),
                  int(time.seconds().count()), offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return buffer;
}

// Eastern standard time, as a school in New York writes it.
constexpr int easternOffsetMinutes = -5 * 60;

// Missing times are null. Otherwise the time is written in its stored UTC form, or, when `offset`
// is set, rewritten by `withOffset` to the fixed Eastern offset.
Json timeJson(const std::optional<std::string> &utc, bool offset)
{
    if (!utc)
        return Json();
    return offset ? Json(withOffset(*utc, easternOffsetMinutes)) : Json(*utc);
}

// Ids past 2^32, as sharded Canvas installations hand out ("shard" * 10^13 + local id).
constexpr std::int64_t shardedId(std::int64_t localId)
{
    // For example, `shardedId(5001)` is 170000000005001, far above 2^32 (about 4.29 × 10^9).
    return 17 * 10'000'000'000'000LL + localId;
}

std::string formatScore(double score)
{
    // Whole scores print with no decimals ("19"), any other score with one ("19.5").
    // `gradeSubmission` rounds scores to half points before they get here.
    char buffer[32];
    if (score == std::floor(score))
        std::snprintf(buffer, sizeof buffer, "%.0f", score);
    else
        std::snprintf(buffer, sizeof buffer, "%.1f", score);
    return buffer;
}

std::string letterGrade(double percent)
{
    // The scale runs from the highest floor down, and the first floor the percentage reaches gives
    // the letter. 92.9 gives "A-", and anything under 60 falls through to "F".
    static const std::pair<double, const char *> scale[] = {
        {93, "A"}, {90, "A-"}, {87, "B+"}, {83, "B"}, {80, "B-"}, {77, "C+"},
        {73, "C"}, {70, "C-"}, {67, "D+"}, {60, "D"},
    };
    for (const auto &[floor, letter] : scale)
        if (percent >= floor)
            return letter;
    return "F";
}

std::string verifierFor(std::int64_t fileId)
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Starts from the file id mixed into a fixed 64-bit seed. Each of the 40 rounds stirs the
    // state and takes one of the 62 alphanumerics, so the same id always yields the same
    // 40-character verifier. `build` recomputes it whenever it changes a file's id.
    std::uint64_t state = 1469598103934665603ull ^ static_cast<std::uint64_t>(fileId);
    std::string verifier;
    for (int i = 0; i < 40; ++i) {
        state ^= state >> 29;
        state *= 1099511628211ull;
        state ^= static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull;
        verifier.push_back(alphabet[(state >> 17) % 62]);
    }
    return verifier;
}

struct AssignmentKind {
    const char *label;
    std::vector<std::string> submissionTypes;
    double points;
    const char *gradingType;
};

// `addAssignments` cycles through these kinds, starting at its `firstKind`. The first submission
// type of a kind decides whether the assignment gets a quiz id ("online_quiz"), is graded without
// a submission ("on_paper"), or reports a null submission type ("none").
const std::vector<AssignmentKind> &assignmentKinds()
{
    static const std::vector<AssignmentKind> kinds = {
        {"Reading Quiz", {"online_quiz"}, 10, "points"},
        {"Lab Report", {"online_upload"}, 25, "points"},
        {"Problem Set", {"online_text_entry", "online_upload"}, 20, "points"},
        {"Discussion Post", {"discussion_topic"}, 5, "points"},
        {"Essay", {"online_upload"}, 50, "letter_grade"},
        {"Unit Exam", {"on_paper"}, 100, "points"},
        {"Participation", {"none"}, 5, "pass_fail"},
        {"Simulation", {"external_tool"}, 15, "points"},
    };
    return kinds;
}

} // namespace

// Holds every record of the sample school. `build()` fills it once, and the `const` methods of
// `SampleSchool` only read it. Each `next…Id` counter gives records of its kind consecutive ids in
// the order they are created, so changing the order of `build()`'s calls changes the ids.
struct SampleSchool::Data {
    CalendarDate today;
    Person student;
    std::vector<Person> teachers;
    std::vector<Term> terms;
    std::vector<Course> courses;
    SampleSummary summary;
    std::int64_t nextCommentId = 31000;
    std::int64_t nextQuizId = 6000;
    std::int64_t nextTopicId = 7000;
    std::int64_t nextFileId = 5000;
    std::int64_t nextPageId = 8000;
    std::int64_t nextModuleId = 600;
    std::int64_t nextItemId = 9000;

    explicit Data(CalendarDate day) : today(day) {}

    // Every time is relative to `today`, so the sample always sits around the current date.
    // `at(-1, 14, 30)` is yesterday at 14:30:00.
    std::string at(int dayOffset, int hour = 0, int minute = 0, int second = 0) const
    {
        return today.plusDays(dayOffset).timestamp(hour, minute, second);
    }

    // A linear scan that returns null for an unknown id. Most public methods dereference the
    // result without checking it, so they depend on the caller having found the course first, for
    // example through `access()`.
    Course *findCourse(std::int64_t id)
    {
        for (Course &c : courses)
            if (c.id == id)
                return &c;
        return nullptr;
    }
    // The lookup changes nothing, so the `const_cast` only serves to reuse the non-const overload.
    const Course *findCourse(std::int64_t id) const { return const_cast<Data *>(this)->findCourse(id); }

    void build();
    void addAssignments(Course &course, int count, int firstDay, int lastDay, int datedEvery, int firstKind);
    void gradeSubmission(Assignment &a, int index, int dueDay, const Course &course, bool firstGradedInCourse);
    void addFile(Course &course, const std::string &displayName, const std::string &contentType,
                 const std::string &mimeClass, std::string bytes, int createdDay);
    void addPage(Course &course, const std::string &slug, const std::string &title, std::string body, bool front,
                 int createdDay);
    void addTopics(Course &course, const std::vector<std::pair<std::string, std::optional<std::string>>> &announcements,
                   const std::vector<std::pair<std::string, std::optional<std::string>>> &discussions);
    void addModules(Course &course, const std::vector<std::string> &titles, bool concluded);

    std::string fileLink(const Course &course, size_t index, const std::string &text) const;
    std::string imageLink(const Course &course, size_t index, const std::string &alt) const;
};

// The first pass counts the dated assignments so that the second can spread their due days evenly
// from `firstDay` to `lastDay`. With `datedEvery` 5, every assignment except each fifth (i % 5 ==
// 4) is dated. With any other value, only every `datedEvery`-th one (i % datedEvery == 0) is
// dated, and the rest become optional practice sets. Statistics, with 120 assignments and every
// tenth dated, gets 12 dated assignments and 108 practice sets.
void SampleSchool::Data::addAssignments(Course &course, int count, int firstDay, int lastDay, int datedEvery,
                                        int firstKind)
{
    const auto &kinds = assignmentKinds();
    std::vector<int> kindCounters(kinds.size(), 0);
    int datedCount = 0;
    for (int i = 0; i < count; ++i)
        if ((datedEvery == 5 && i % 5 != 4) || (datedEvery != 5 && i % datedEvery == 0))
            ++datedCount;

    int datedIndex = 0;
    bool gradedOne = false;
    for (int i = 0; i < count; ++i) {
        // The kind cycles from `firstKind`, so History, which starts at 4, opens with "Essay 1".
        const size_t kindIndex = static_cast<size_t>(firstKind + i) % kinds.size();
        const AssignmentKind &kind = kinds[kindIndex];
        Assignment a;
        a.id = course.id * 1000 + i + 1;
        a.position = i + 1;
        // Numbered separately for each kind: "Lab Report 1", "Lab Report 2", and so on.
        a.name = std::string(kind.label) + " " + std::to_string(++kindCounters[kindIndex]);
        // An undated assignment is renamed only when `datedEvery` is not 5. Undated ones under the
        // every-fifth rule keep their kind's name.
        if (datedEvery != 5 && i % datedEvery != 0)
            a.name = "Practice Set " + std::to_string(i + 1) + " (optional)";
        a.submissionTypes = kind.submissionTypes;
        a.gradingType = kind.gradingType;
        a.points = kind.points;
        // Every eleventh assignment (i = 10, 21, …) has no points, which also keeps it out of the
        // score totals in `enrollmentJson`.
        if (i % 11 == 10)
            a.points.reset(); // ungraded practice: Canvas sends null
        // Alternating these flags puts integer and decimal points, and UTC and offset times, side
        // by side in one listing.
        a.pointsAsInteger = i % 2 == 0;
        a.offsetTimes = i % 3 == 1;
        if (kind.submissionTypes.front() == "online_quiz")
            a.quizId = nextQuizId++;
        // Every seventh assignment (i % 7 == 6) is left without a description, so its
        // "description" is null.
        if (i % 7 != 6)
            a.description = "<p>" + a.name + " for " + course.name + ".</p><p>Read the instructions carefully and "
                            "submit before the due date. Rubric details are on the course page.</p>";

        const bool dated = (datedEvery == 5 && i % 5 != 4) || (datedEvery != 5 && i % datedEvery == 0);
        std::optional<int> dueDay;
        if (dated) {
            // Rounded linear spacing across the dated assignments. Biology has 18 assignments and
            // 15 dated ones, so from -14 to 28 the step is 42 / 14 = 3 and the due days run -14,
            // -11, …, 28. A single dated assignment is due on `firstDay`.
            dueDay = datedCount > 1 ? firstDay + static_cast<int>(std::lround(
                                                     double(datedIndex) * (lastDay - firstDay) / (datedCount - 1)))
                                    : firstDay;
            ++datedIndex;
            // The due time cycles 23:59:59, 17:00:00, 03:59:59. Because `offsetTimes` is set
            // exactly when i % 3 == 1, every offset-written assignment is due at 17:00Z, which is
            // written as 12:00-05:00.
            static const int hours[] = {23, 17, 3};
            const int hour = hours[i % 3];
            a.dueAt = at(*dueDay, hour, hour == 17 ? 0 : 59, hour == 17 ? 0 : 59);
            // One assignment in four opens a week before it is due, at 06:00.
            if (i % 4 == 1)
                a.unlockAt = at(*dueDay - 7, 6, 0, 0);
            // Quizzes close at the end of the day after they are due.
            if (a.quizId)
                a.lockAt = at(*dueDay + 1, 23, 59, 59);
        }

        Submission &s = a.submission;
        s.id = 400000 + a.id;
        // A due day before today (0 is today, so it does not count) sends the assignment through
        // grading. `gradedOne` remembers whether the course already has a graded submission, so
        // that only the first one can receive the anonymous peer review.
        if (dueDay && *dueDay < 0) {
            gradeSubmission(a, i, *dueDay, course, !gradedOne);
            gradedOne = gradedOne || s.workflowState == "graded";
        } else if ((dueDay && i % 4 == 0) || (!dueDay && i % 9 == 4)) {
            s.workflowState = "submitted";
            s.submittedAt = at(dueDay ? std::min(*dueDay - 1, -1) : -3, 20, 15, 0);
            // The "none" kind reports a null submission type.
            s.submissionType = kind.submissionTypes.front() == "none" ? std::optional<std::string>()
                                                                        : kind.submissionTypes.front();
            s.attempt = 1;
        }
        course.assignments.push_back(std::move(a));
    }
}

// The fraction runs from 0.70 to 0.98, because (index * 37) % 29 lies in 0..28. The score is
// rounded to half points. Example: 25 points with index 1 gives 37 % 29 = 8, so 0.78, and round(25
// * 0.78 * 2) / 2 = 19.5.
void SampleSchool::Data::gradeSubmission(Assignment &a, int index, int dueDay, const Course &course,
                                         bool firstGradedInCourse)
{
    Submission &s = a.submission;
    const std::string type = a.submissionTypes.front();
    const double points = a.points.value_or(0);
    const double fraction = 0.70 + ((index * 37) % 29) / 100.0;
    const double score = std::round(points * fraction * 2) / 2;
    // Graded three days after the due day but never later than yesterday: a due day of -2 gives
    // -1, and -10 gives -7.
    const std::string gradedAt = at(std::min(dueDay + 3, -1), 8, 30, 0);
    // The course's first teacher writes the grading comments, so every course that reaches here
    // needs at least one teacher.
    const Person *teacher = course.teachers.front();

    // Scores alternate between integer and decimal form with the index's parity. The letter grade
    // comes from the percentage of the points, and an assignment with no points counts as 0%,
    // which gives "F". Pass/fail grades are always "complete".
    auto grade = [&](double value) {
        s.score = value;
        s.scoreAsInteger = index % 2 == 1;
        if (a.gradingType == "letter_grade")
            s.grade = letterGrade(points > 0 ? 100 * value / points : 0);
        else if (a.gradingType == "pass_fail")
            s.grade = "complete";
        else
            s.grade = formatScore(value);
        s.gradedAt = gradedAt;
        s.workflowState = "graded";
    };

    // This branch grades every on-paper assignment whatever its index. It returns before the
    // submission type, attempt and comments are set, so those stay null, 0 and empty.
    if (type == "on_paper") {
        // Graded in class: Canvas has a grade but no submission time.
        grade(score);
        return;
    }
    // The index picks the outcome. 3 is missing and stays unsubmitted. 5 is excused: graded, but
    // with no score. 2 is submitted and waits for a grade. 4 is late and loses a tenth of the
    // points. 0 and 1 are on time and graded. Cases 3 and 5 return before the submission type and
    // attempt are set.
    switch (index % 6) {
    case 3: // never handed in
        s.missing = true;
        return;
    case 5:
        s.excused = true;
        s.workflowState = "graded";
        s.gradedAt = gradedAt;
        return;
    case 2:
        s.workflowState = "submitted";
        s.submittedAt = at(dueDay - 1, 21, 40, 12);
        break;
    case 4:
        s.late = true;
        s.submittedAt = at(dueDay + 1, 10, 5, 0);
        // The late penalty is 10% of the points, never below zero: 20 points and a score of 15
        // give 13. `submissionJson` reports the same 10% as "points_deducted".
        grade(std::max(0.0, score - points * 0.1));
        break;
    default:
        s.submittedAt = at(dueDay - 1, 19, 2, 45);
        grade(score);
        break;
    }
    s.submissionType = type == "none" ? std::optional<std::string>() : type;
    s.attempt = 1;
    // Every third graded submission gets a comment from the teacher.
    if (s.workflowState == "graded" && index % 3 == 0)
        s.comments.push_back({nextCommentId++, teacher->id, teacher->name,
                              "Good work on " + a.name + ". See the rubric for where you lost points.", gradedAt});
    // Only the first graded submission in the first course of `courses` (Biology) gets the
    // authorless peer review. Its id goes through `shardedId`, so it lies past 2^32.
    if (s.workflowState == "graded" && firstGradedInCourse && course.id == courses.front().id)
        s.comments.push_back({shardedId(nextCommentId++), std::nullopt, "Anonymous User",
                              "Peer review: clear structure, but the conclusion needs a source.", gradedAt});
}

// File ids run from 5000 in call order. Within a course, a file's position in `files` is the index
// that `fileLink` and `imageLink` take, so the order of these calls fixes which file a link points
// to. The folder is 700 plus the course id's last two digits, so course 101 uses folder 701.
void SampleSchool::Data::addFile(Course &course, const std::string &displayName, const std::string &contentType,
                                 const std::string &mimeClass, std::string bytes, int createdDay)
{
    FileRecord record;
    record.file.id = nextFileId++;
    record.file.courseId = course.id;
    record.file.displayName = displayName;
    record.file.filename = displayName;
    // The stored filename has '+' for each space: "Course Syllabus.pdf" becomes
    // "Course+Syllabus.pdf". The display name keeps its spaces.
    std::replace(record.file.filename.begin(), record.file.filename.end(), ' ', '+');
    record.file.contentType = contentType;
    record.file.bytes = std::move(bytes);
    // The verifier is derived from the id, so it must be recomputed if the id is changed later, as
    // `build` does for the locked file.
    record.file.verifier = verifierFor(record.file.id);
    record.folderId = 700 + (course.id % 100);
    record.createdAt = at(createdDay, 14, 12, 0);
    record.mimeClass = mimeClass;
    course.files.push_back(std::move(record));
}

// Writes the link form Canvas uses in rich content, with the download link and the API endpoint of
// the file. `at()` throws for an index past the course's files, so the file must be added before a
// link to it is built.
std::string SampleSchool::Data::fileLink(const Course &course, size_t index, const std::string &text) const
{
    const FileRecord &f = course.files.at(index);
    const std::string id = std::to_string(f.file.id);
    const std::string cid = std::to_string(course.id);
    return "<a class=\"instructure_file_link instructure_scribd_file\" title=\"" + f.file.displayName + "\" href=\"" +
           origin + "/courses/" + cid + "/files/" + id + "/download?wrap=1\" data-api-endpoint=\"" + origin +
           "/api/v1/courses/" + cid + "/files/" + id + "\" data-api-returntype=\"File\">" + text + "</a>";
}

// The same file addressing as `fileLink`, but as an image pointing at the preview URL.
std::string SampleSchool::Data::imageLink(const Course &course, size_t index, const std::string &alt) const
{
    const FileRecord &f = course.files.at(index);
    return "<img src=\"" + origin + "/courses/" + std::to_string(course.id) + "/files/" + std::to_string(f.file.id) +
           "/preview\" alt=\"" + alt + "\" data-api-endpoint=\"" + origin + "/api/v1/courses/" +
           std::to_string(course.id) + "/files/" + std::to_string(f.file.id) + "\" data-api-returntype=\"File\">";
}

// Page ids run from 8000 in call order. Each page was last updated two days after it was created,
// at 16:45.
void SampleSchool::Data::addPage(Course &course, const std::string &slug, const std::string &title, std::string body,
                                 bool front, int createdDay)
{
    Page page;
    page.pageId = nextPageId++;
    page.slug = slug;
    page.title = title;
    page.body = std::move(body);
    page.createdAt = at(createdDay, 9, 0, 0);
    page.updatedAt = at(createdDay + 2, 16, 45, 0);
    page.frontPage = front;
    course.pages.push_back(std::move(page));
}

// Announcements take their posting days from -1, -5, -12, -19 by index, and only the second one
// has replies (2, with the last a day after posting). Discussions are posted on days -20, -8 and
// -3. The i-th one was last replied to i + 1 days ago, the first is pinned, the third is locked,
// and their reply counts are 12, 9 and 6. Announcements are written by the course's first teacher,
// discussions by its last.
void SampleSchool::Data::addTopics(Course &course,
                                   const std::vector<std::pair<std::string, std::optional<std::string>>> &announcements,
                                   const std::vector<std::pair<std::string, std::optional<std::string>>> &discussions)
{
    static const int announcementDays[] = {-1, -5, -12, -19};
    for (size_t i = 0; i < announcements.size(); ++i) {
        Topic t{nextTopicId++, announcements[i].first, announcements[i].second,
                at(announcementDays[i % 4], 14, 30, 0), std::nullopt, true, "side_comment"};
        t.author = course.teachers.front();
        if (i == 1) {
            t.lastReplyAt = at(announcementDays[i % 4] + 1, 9, 12, 0);
            t.replies = 2;
        }
        course.announcements.push_back(std::move(t));
    }
    static const int discussionDays[] = {-20, -8, -3};
    for (size_t i = 0; i < discussions.size(); ++i) {
        Topic t{nextTopicId++, discussions[i].first, discussions[i].second, at(discussionDays[i % 3], 10, 0, 0),
                at(-(static_cast<int>(i) + 1), 18, 20, 0), false, "threaded"};
        t.author = course.teachers.back();
        t.pinned = i == 0;
        t.locked = i == 2;
        t.replies = 12 - 3 * static_cast<int>(i);
        course.discussions.push_back(std::move(t));
    }
}

// Needs at least two titles (`at` throws otherwise) and at least one page, file and assignment,
// since their first and last entries are used without a check. When a course has only one page or
// file, `1 % size` is 0, so the "second" one falls back to the first. The first module is
// completed; the second is started, or completed in a concluded course, and requires the first. A
// third title adds a sequential module that is locked, or completed, and requires the second.
void SampleSchool::Data::addModules(Course &course, const std::vector<std::string> &titles, bool concluded)
{
    const std::string cid = std::to_string(course.id);
    auto pageItem = [&](const Page &p) {
        Item item{nextItemId++, p.title, "Page"};
        item.pageUrl = p.slug;   // Canvas names a page item by its slug, with no content_id
        item.apiUrl = origin + "/api/v1/courses/" + cid + "/pages/" + p.slug;
        return item;
    };
    auto fileItem = [&](const FileRecord &f) {
        Item item{nextItemId++, f.file.displayName, "File"};
        item.contentId = f.file.id;
        item.apiUrl = origin + "/api/v1/courses/" + cid + "/files/" + std::to_string(f.file.id);
        return item;
    };
    auto assignmentItem = [&](const Assignment &a) {
        Item item{nextItemId++, a.name, "Assignment"};
        item.contentId = a.id;
        item.apiUrl = origin + "/api/v1/courses/" + cid + "/assignments/" + std::to_string(a.id);
        return item;
    };
    // Builds a completion requirement of the given type, already met or not.
    auto requirement = [](const char *type, bool completed) {
        Json r;
        r["type"] = type;
        r["completed"] = completed;
        return r;
    };

    const Page &firstPage = course.pages.front();
    const Page &secondPage = course.pages[1 % course.pages.size()];
    const FileRecord &firstFile = course.files.front();
    const FileRecord &secondFile = course.files[1 % course.files.size()];

    Module first{nextModuleId++, titles.at(0), 1};
    first.state = "completed";
    // The first module was completed 10 days ago, or 70 in a concluded course.
    first.completedAt = at(concluded ? -70 : -10, 12, 0, 0);
    first.items.push_back({nextItemId++, "Start here", "SubHeader"});
    Item p1 = pageItem(firstPage);
    p1.requirement = requirement("must_view", true);
    first.items.push_back(p1);
    Item f1 = fileItem(firstFile);
    f1.indent = 1;
    f1.requirement = requirement("must_view", true);
    first.items.push_back(f1);
    Item a1 = assignmentItem(course.assignments.front());
    // Counts as met as soon as the first assignment's submission is anything but "unsubmitted". An
    // excused one is "graded", so it counts; a missing one does not.
    a1.requirement = requirement("must_submit", course.assignments.front().submission.workflowState != "unsubmitted");
    first.items.push_back(a1);
    Item link{nextItemId++, "Open textbook chapter", "ExternalUrl"};
    link.externalUrl = "https://openstax.org/subjects/science";
    first.items.push_back(link);
    course.modules.push_back(std::move(first));

    Module second{nextModuleId++, titles.at(1), 2};
    second.state = concluded ? "completed" : "started";
    if (concluded)
        second.completedAt = at(-65, 12, 0, 0);
    second.prerequisites = {course.modules.front().id};
    // The first quiz in position order becomes a quiz item with a minimum score of 80 that is
    // never met. A course without a quiz gets no quiz item.
    const auto quiz = std::find_if(course.assignments.begin(), course.assignments.end(),
                                   [](const Assignment &a) { return a.quizId.has_value(); });
    if (quiz != course.assignments.end()) {
        Item q{nextItemId++, quiz->name, "Quiz"};
        q.contentId = *quiz->quizId;
        q.apiUrl = origin + "/api/v1/courses/" + cid + "/quizzes/" + std::to_string(*quiz->quizId);
        Json r;
        r["type"] = "min_score";
        r["min_score"] = 80;
        r["completed"] = false;
        q.requirement = r;
        second.items.push_back(q);
    }
    // The course's first discussion becomes an item whose contribution counts as done only in a
    // concluded course. A course with no discussions gets no such item.
    if (!course.discussions.empty()) {
        const Topic &topic = course.discussions.front();
        Item t{nextItemId++, topic.title, "Discussion"};
        t.contentId = topic.id;
        t.apiUrl = origin + "/api/v1/courses/" + cid + "/discussion_topics/" + std::to_string(topic.id);
        t.requirement = requirement("must_contribute", concluded);
        second.items.push_back(t);
    }
    // The launch URL names the item's own id, which is why the item is built before its URL.
    Item tool{nextItemId++, "Virtual Lab Simulator", "ExternalTool"};
    tool.contentId = 41;
    tool.externalUrl = "https://lti.virtual-lab.test/launch";
    tool.apiUrl = origin + "/api/v1/courses/" + cid +
                  "/external_tools/sessionless_launch?launch_type=module_item&module_item_id=" +
                  std::to_string(tool.id);
    second.items.push_back(tool);
    second.items.push_back(fileItem(secondFile));
    Item p2 = pageItem(secondPage);
    p2.indent = 1;
    second.items.push_back(p2);
    course.modules.push_back(std::move(second));

    // The third module's prerequisite is `modules.back()`, which at this point is the second
    // module.
    if (titles.size() > 2) {
        Module third{nextModuleId++, titles[2], 3};
        third.state = concluded ? "completed" : "locked";
        if (concluded)
            third.completedAt = at(-61, 12, 0, 0);
        else
            third.unlockAt = at(7, 5, 0, 0);
        third.sequential = true;
        third.prerequisites = {course.modules.back().id};
        third.items.push_back({nextItemId++, "Review", "SubHeader"});
        // Uses the course's last page, file and assignment. The locked file that `build` appends
        // later therefore never appears in a module.
        third.items.push_back(pageItem(course.pages.back()));
        third.items.push_back(fileItem(course.files.back()));
        Item last = assignmentItem(course.assignments.back());
        last.requirement = requirement("must_submit", false);
        third.items.push_back(last);
        course.modules.push_back(std::move(third));
    }
}

// Order matters. People and terms come first because courses point into them. Files follow,
// because syllabi and pages link to files by index. Assignments come before modules, which read
// the assignments and their submission states. Topics also precede modules, for the discussion
// item. The adjustments after `addModules` touch records that modules and links do not reference,
// and the summary is built last so it sees the final records.
void SampleSchool::Data::build()
{
    student = {studentUserId, "Jordan Avery", "Jordan", "Avery, Jordan", "they/them",
               "jordan.avery@students.demo.test", std::nullopt};
    teachers = {
        {301, "Dr. Maya Chen", "Dr. Chen", "Chen, Maya", "she/her", "maya.chen@staff.demo.test",
         "Cell biologist; office hours Tuesdays 2-4 pm."},
        {302, "Prof. Daniel Okafor", "Prof. Okafor", "Okafor, Daniel", std::nullopt, "daniel.okafor@staff.demo.test",
         std::nullopt},
        {303, "Ms. Priya Natarajan", "Ms. Natarajan", "Natarajan, Priya", "she/her",
         "priya.natarajan@staff.demo.test", std::nullopt},
        {304, "Mr. Tomás Herrera", "Mr. Herrera", "Herrera, Tomás", "he/him", "tomas.herrera@staff.demo.test",
         std::nullopt},
        {305, "Lee Park (TA)", "Lee", "Park, Lee", std::nullopt, "lee.park@staff.demo.test", std::nullopt},
    };
    // Term names carry the year of `today`. The current term runs from 60 days ago to 60 days
    // ahead; the previous one ends the day before the current one starts.
    const int year = today.year();
    terms = {
        {21, "Current Term " + std::to_string(year), at(-60, 5, 0, 0), at(60, 5, 0, 0)},
        {20, "Previous Term " + std::to_string(year), at(-180, 5, 0, 0), at(-61, 5, 0, 0)},
    };

    // Biology: front page, two teachers, the anonymous peer-review comment.
    {
        Course c{101, "Biology 101: Cells and Systems", "BIO-101"};
        // Points into `terms`, which is not touched again, so the pointer stays valid.
        c.term = &terms[0];
        c.startAt = terms[0].startAt;
        c.endAt = terms[0].endAt;
        // Lee Park is the last teacher here, so Biology's discussions are attributed to Lee while
        // its announcements and page edits go to Dr. Chen.
        c.teachers = {&teachers[0], &teachers[4]};
        c.totalStudents = 48;
        c.defaultView = "wiki";
        courses.push_back(std::move(c));
    }
    // Statistics: the big course (more assignments than one page of 100 holds), no front page.
    {
        Course c{102, "Introduction to Statistics", "STAT-110"};
        c.term = &terms[0];
        c.teachers = {&teachers[1]};
        c.totalStudents = 131;
        courses.push_back(std::move(c));
    }
    // History: front page, no syllabus, no grading scheme (letter grades are null).
    {
        Course c{103, "World History: The Modern Era", "HIST-205"};
        c.term = &terms[0];
        c.teachers = {&teachers[2]};
        c.totalStudents = 27;
        c.gradingScheme = false;
        c.defaultView = "wiki";
        courses.push_back(std::move(c));
    }
    // Writing: concluded last term.
    {
        Course c{104, "Academic Writing Workshop", "ENG-150"};
        c.workflowState = "completed";
        c.term = &terms[1];
        c.startAt = terms[1].startAt;
        c.endAt = terms[1].endAt;
        c.teachers = {&teachers[3]};
        c.totalStudents = 19;
        c.enrollmentState = "completed";
        courses.push_back(std::move(c));
    }
    // Chemistry: not open yet, so Canvas lists it as a bare id.
    {
        Course c{105, "Organic Chemistry II", "CHEM-220"};
        c.restricted = true;
        // The restricted course gets no files, pages, assignments, topics or modules. `courseJson`
        // writes it as its id and the restriction flag only.
        c.favourite = false;
        c.term = &terms[0];
        c.teachers = {&teachers[0]};
        courses.push_back(std::move(c));
    }

    // These references stay valid because `courses` does not grow after this point.
    Course &bio = courses[0];
    Course &stats = courses[1];
    Course &history = courses[2];
    Course &writing = courses[3];

    addFile(bio, "Course Syllabus.pdf", "application/pdf", "pdf",
            fixtures::pdfWithText({"Biology 101: Cells and Systems", "Syllabus",
                                   "Grading: labs 30%, quizzes 20%, exams 50%."}),
            -58);
    addFile(bio, "Week 1 Lecture Notes.txt", "text/plain", "text",
            "Week 1: What is a cell?\n\n- Cell theory: all living things are made of cells.\n"
            "- Prokaryotes lack a nucleus; eukaryotes have one.\n- Organelles: mitochondria, ribosomes, ER, Golgi.\n",
            -55);
    addFile(bio, "Cell Diagram.png", "image/png", "image", fixtures::smallPng(), -54);
    addFile(bio, "Lab Handout - Osmosis.html", "text/html", "html",
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Osmosis lab</title></head><body>"
            "<h1>Osmosis lab</h1><p>Place the potato cores in salt solutions of 0%, 5% and 10%.</p>"
            "<ol><li>Weigh each core.</li><li>Wait 30 minutes.</li><li>Weigh again and record the change.</li></ol>"
            "</body></html>",
            -40);
    addFile(bio, "Glossary.md", "text/markdown", "file",
            "# Glossary\n\n**Osmosis**: diffusion of water across a membrane.\n\n**Mitosis**: cell division "
            "producing two identical cells.\n",
            -30);
    addFile(stats, "Formula Sheet.pdf", "application/pdf", "pdf",
            fixtures::pdfWithText({"Statistics formula sheet", "mean = sum(x) / n",
                                   "sd = sqrt(sum((x - mean)^2) / (n - 1))"}),
            -50);
    addFile(stats, "Heights Dataset.csv", "text/csv", "file",
            "student,height_cm\n1,162.5\n2,171.0\n3,168.2\n4,180.4\n5,175.9\n", -45);
    addFile(stats, "R Cheatsheet.txt", "text/plain", "text",
            "mean(x)    # average\nsd(x)      # standard deviation\nsummary(x) # five-number summary\n", -44);
    addFile(history, "Primary Source - Declaration of the Rights of Man.txt", "text/plain", "text",
            "Article 1. Men are born and remain free and equal in rights.\n", -50);
    addFile(history, "Timeline 1789-1914.html", "text/html", "html",
            "<html><body><h1>Timeline</h1><ul><li>1789: French Revolution</li><li>1848: Revolutions across "
            "Europe</li><li>1914: First World War begins</li></ul></body></html>",
            -48);
    addFile(history, "Reading List.pdf", "application/pdf", "pdf",
            fixtures::pdfWithText({"Reading list", "Hobsbawm, The Age of Revolution",
                                   "Clark, The Sleepwalkers"}),
            -47);
    addFile(writing, "Style Guide.txt", "text/plain", "text",
            "Use active voice. Cite every source. Keep paragraphs under 150 words.\n", -170);

    bio.syllabus = "<h2>Welcome to Biology 101</h2><p>This course covers the structure and function of cells, "
                   "membranes, metabolism and genetics.</p><p>The full syllabus is in " +
                   fileLink(bio, 0, "Course Syllabus.pdf") +
                   ".</p><h3>Grading</h3><ul><li>Labs 30%</li><li>Quizzes 20%</li><li>Exams 50%</li></ul>";
    stats.syllabus = "<p>Weekly problem sets, a midterm and a final project. Formulas: " +
                     fileLink(stats, 0, "Formula Sheet") + ".</p>";
    writing.syllabus = "<p>A workshop on argument, evidence and revision.</p>";

    addPage(bio, "course-home", "Course Home",
            "<h2>Welcome!</h2><p>Start with the " + fileLink(bio, 1, "Week 1 lecture notes") +
                " and the <a href=\"" + origin + "/courses/101/pages/lab-safety-rules\">lab safety rules</a>.</p>" +
                imageLink(bio, 2, "Diagram of an animal cell"),
            true, -58);
    addPage(bio, "lab-safety-rules", "Lab Safety Rules",
            "<ol><li>Wear goggles at all times.</li><li>No food or drink in the lab.</li><li>Report every spill."
            "</li></ol><p>Read the " +
                fileLink(bio, 3, "osmosis lab handout") + " before the first lab.</p>",
            false, -57);
    addPage(bio, "week-1-cell-structure", "Week 1: Cell Structure",
            "<p>Cells are the basic unit of life. Compare prokaryotic and eukaryotic cells.</p>" +
                imageLink(bio, 2, "Cell diagram") + "<p>Key terms are in the " + fileLink(bio, 4, "glossary") +
                ". More at <a href=\"https://en.wikipedia.org/wiki/Cell_(biology)\">Wikipedia</a>.</p>",
            false, -55);
    addPage(bio, "midterm-study-guide", "Midterm Study Guide",
            "<h3>Topics</h3><ul><li>Cell theory</li><li>Membrane transport</li><li>Enzymes</li></ul>", false, -20);
    addPage(stats, "formula-sheet", "Formula Sheet",
            "<p>Everything you need for the exams: " + fileLink(stats, 0, "Formula Sheet (PDF)") + ".</p>", false,
            -50);
    addPage(stats, "getting-started-with-r", "Getting Started with R",
            "<p>Install R, then work through the " + fileLink(stats, 2, "R cheatsheet") + " using the " +
                fileLink(stats, 1, "heights dataset") + ".</p>",
            false, -46);
    addPage(history, "welcome-to-modern-history", "Welcome to Modern History",
            "<p>We begin in 1789. See the " + fileLink(history, 1, "timeline") + " and the " +
                fileLink(history, 2, "reading list") + ".</p>",
            true, -50);
    addPage(history, "primary-sources-guide", "Working with Primary Sources",
            "<p>Read the " + fileLink(history, 0, "Declaration") +
                " and ask: who wrote it, for whom, and why?</p>",
            false, -49);
    addPage(writing, "peer-review-checklist", "Peer Review Checklist",
            "<ul><li>Is the thesis clear?</li><li>Is every claim supported?</li></ul>", false, -170);

    // Arguments are: count, first and last due day, dating rule and first kind. Statistics' 120
    // assignments fill more than one page of 100. Writing's due days, -150 to -75, are all past,
    // so every one of its assignments goes through `gradeSubmission`.
    addAssignments(bio, 18, -14, 28, 5, 0);
    addAssignments(stats, 120, -14, 28, 10, 2);
    addAssignments(history, 12, -14, 28, 5, 4);
    addAssignments(writing, 10, -150, -75, 5, 1);

    addTopics(bio,
              {{"Lab moved to Thursday", "<p>This week's lab is on <strong>Thursday</strong> in room B204.</p>"},
               {"Midterm review session", "<p>Review session Friday at 3 pm. Bring questions!</p>"},
               {"Welcome to Biology 101", "<p>Please read the course home page and the syllabus.</p>"}},
              {{"Introduce yourself", "<p>Tell us your name and why you are taking biology.</p>"},
               {"Week 2 questions", "<p>Ask anything about membranes here.</p>"}});
    addTopics(stats,
              {{"Problem set 3 clarification", "<p>Question 4 should read <em>n = 25</em>.</p>"},
               {"Office hours moved", "<p>Office hours are now Wednesdays 1-2 pm.</p>"}},
              {{"Project groups", "<p>Post here to find a project partner.</p>"}});
    addTopics(history, {{"Essay topics posted", "<p>Essay topics are on the assignments page.</p>"}},
              {{"Was 1848 a failure?", "<p>Discuss with reference to two countries.</p>"},
               {"Film night", std::nullopt},
               {"Archived: Week 1 reflections", "<p>This thread is closed.</p>"}});
    addTopics(writing, {{"Final grades posted", "<p>Thank you for a great term.</p>"}}, {});
    // The concluded course's topics are old.
    for (Topic &t : writing.announcements)
        t.postedAt = at(-62, 15, 0, 0);

    addModules(bio, {"Week 1: Introduction to Cells", "Week 2: Membranes and Transport", "Week 3: Midterm Review"},
               false);
    addModules(stats, {"Unit 1: Describing Data", "Unit 2: Probability"}, false);
    addModules(history, {"Part 1: Revolutions", "Part 2: Industry and Empire", "Part 3: Towards 1914"}, false);
    addModules(writing, {"Unit 1: Argument", "Unit 2: Revision"}, true);

    // Records as a student meets them on a real Canvas.
    history.nickname = "Modern History";   // the student renamed it; Canvas keeps original_name
    writing.disabledTabs = {"pages"};       // the Pages tab is off: its listing answers 404
    // Added after `addModules` and after all links were built, so no page, syllabus or module item
    // refers to this file. It consumes an id from `nextFileId`, which is then replaced by a
    // sharded one.
    addFile(history, "Final Exam Review Key.pdf", "application/pdf", "pdf",
            fixtures::pdfWithText({"Final exam review key", "Released after the exam."}), -10);
    {
        FileRecord &locked = history.files.back();
        locked.file.id = shardedId(5001);
        // The verifier must follow the new id, since it is derived from it.
        locked.file.verifier = verifierFor(locked.file.id);
        locked.file.lockedForUser = true;
        // Unlocks three weeks from today; `fileJson` turns this into an empty "url" and a lock
        // explanation.
        locked.unlockAt = at(21, 5, 0, 0);
    }
    // An anonymous discussion shows "author": {} and no user name; a deleted author, no "author".
    history.discussions.at(1).authorShown = Topic::AuthorShown::emptyObject;
    // Also tests a topic id past 2^32. This is History's second discussion; the module item in
    // History uses the first.
    history.discussions.at(1).id = shardedId(7101);
    // With `absent`, `topicJson` writes no "author" key and a null "user_name".
    bio.discussions.at(1).authorShown = Topic::AuthorShown::absent;
    // A quiz with an essay question waits for the teacher: submitted, not scored.
    const std::string now = at(0);
    // Scans Biology from its last assignment backwards for the first quiz that was due before
    // midnight today (`now` is `at(0)`) and was submitted. Timestamps in this fixed-width form
    // sort as text, so the string comparison orders them by time. Only that one quiz loses its
    // score, grade and grading time. It is no longer counted in the enrollment scores, and it
    // still counts as submitted for the modules.
    for (auto a = bio.assignments.rbegin(); a != bio.assignments.rend(); ++a) {
        if (!a->quizId || !a->dueAt || *a->dueAt >= now || !a->submission.submittedAt)
            continue;
        a->submission.workflowState = "pending_review";
        a->submission.score.reset();
        a->submission.grade.reset();
        a->submission.gradedAt.reset();
        break;
    }

    // Each course entry takes the name as shown (the nickname first), the code, the restriction,
    // the workflow state, whether any page is a front page, the number of assignments, and the
    // real name only when a nickname hides it, otherwise empty. Files are collected course by
    // course, in their listing order.
    summary.userId = student.id;
    summary.userName = student.name;
    summary.bigCourseId = stats.id;
    for (const Course &c : courses) {
        summary.courses.push_back({c.id, c.nickname.value_or(c.name), c.code, c.restricted, c.workflowState,
                                   std::any_of(c.pages.begin(), c.pages.end(),
                                               [](const Page &p) { return p.frontPage; }),
                                   static_cast<int>(c.assignments.size()), c.nickname ? c.name : std::string()});
        for (const FileRecord &f : c.files)
            summary.files.push_back(f.file);
    }
}

// The whole school is built eagerly in the constructor; nothing is created lazily later.
SampleSchool::SampleSchool(CalendarDate today) : d(std::make_unique<Data>(today))
{
    d->build();
}

SampleSchool::~SampleSchool() = default;

const SampleSummary &SampleSchool::summary() const
{
    return d->summary;
}

std::int64_t SampleSchool::studentId() const
{
    // The same value `build()` gave `d->student.id`.
    return studentUserId;
}

namespace {

// The account fields after `self` (time zone, calendar feed, locale, creation time) appear only on
// the student's own profile. The login id is the email address.
Json personProfile(const Person &p, bool self, const CalendarDate &today)
{
    Json j;
    j["id"] = p.id;
    j["name"] = p.name;
    j["short_name"] = p.shortName;
    j["sortable_name"] = p.sortableName;
    j["avatar_url"] = origin + "/images/messages/avatar-50.png";
    j["title"] = nullptr;
    j["bio"] = optionalJson(p.bio);
    j["pronunciation"] = nullptr;
    // Canvas's profile names the address "primary_email"; there is no "email" key.
    j["primary_email"] = p.email;
    j["login_id"] = p.email;
    j["integration_id"] = nullptr;
    j["pronouns"] = optionalJson(p.pronouns);
    if (self) {
        j["time_zone"] = "America/New_York";
        j["locale"] = nullptr;
        j["effective_locale"] = "en";
        j["calendar"] = {{"ics", origin + "/feeds/calendars/user_demo" + std::to_string(p.id) + ".ics"}};
        j["lti_user_id"] = "demo-lti-" + std::to_string(p.id);
        j["k5_user"] = false;
        j["use_classic_font_in_k5"] = false;
        // The account dates from 400 days before today.
        j["created_at"] = today.plusDays(-400).timestamp(12, 0, 0);
    }
    return j;
}

} // namespace

// Checks the student first, then each teacher. An unknown id gives `nullopt`.
std::optional<Json> SampleSchool::profile(std::int64_t userId) const
{
    if (userId == d->student.id)
        return personProfile(d->student, true, d->today);
    for (const Person &t : d->teachers)
        if (t.id == userId)
            return personProfile(t, false, d->today);
    return std::nullopt;
}

namespace {

// With `withScores`, the current score counts only graded, scored, non-excused assignments that
// have points. The final score also counts missing ones as zero. Both are percentages rounded to
// two decimals. Example: 45 earned of 50 graded points, plus 10 missing points, gives a current
// score of 90 and a final score of 75. With nothing graded the current score is null, and with
// nothing graded or missing both are null.
Json enrollmentJson(const Course &c, std::int64_t userId, bool withScores)
{
    Json e;
    e["type"] = "student";
    e["role"] = "StudentEnrollment";
    e["role_id"] = 3;
    e["user_id"] = userId;
    e["enrollment_state"] = c.enrollmentState;
    e["limit_privileges_to_course_section"] = false;
    if (withScores) {
        double earned = 0, gradedPoints = 0, dueMissingPoints = 0;
        for (const Assignment &a : c.assignments) {
            const Submission &s = a.submission;
            if (s.score && a.points && !s.excused) {
                earned += *s.score;
                gradedPoints += *a.points;
            } else if (s.missing && a.points) {
                dueMissingPoints += *a.points;
            }
        }
        std::optional<double> current, final;
        if (gradedPoints > 0)
            current = std::round(10000 * earned / gradedPoints) / 100;
        if (gradedPoints + dueMissingPoints > 0)
            final = std::round(10000 * earned / (gradedPoints + dueMissingPoints)) / 100;
        e["computed_current_score"] = optionalJson(current);
        e["computed_final_score"] = optionalJson(final);
        e["computed_current_grade"] =
            c.gradingScheme && current ? Json(letterGrade(*current)) : Json();
        e["computed_final_grade"] = c.gradingScheme && final ? Json(letterGrade(*final)) : Json();
    }
    return e;
}

// The anonymous id is just the decimal id as a string.
Json teacherJson(const Person &p)
{
    Json t;
    t["id"] = p.id;
    t["anonymous_id"] = std::to_string(p.id);
    t["display_name"] = p.name;
    t["avatar_image_url"] = origin + "/images/messages/avatar-50.png";
    t["html_url"] = origin + "/about/" + std::to_string(p.id);
    t["pronouns"] = optionalJson(p.pronouns);
    return t;
}

// A term reports its start time as its creation time.
Json termJson(const Term &t)
{
    Json j;
    j["id"] = t.id;
    j["name"] = t.name;
    j["start_at"] = t.startAt;
    j["end_at"] = t.endAt;
    j["created_at"] = t.startAt;
    j["workflow_state"] = "active";
    j["grading_period_group_id"] = nullptr;
    return j;
}

// A restricted course returns its id and the restriction flag only. Otherwise "include[]" values
// add optional keys: "total_scores" puts scores into the enrollment, while "total_students",
// "teachers", "term" and "syllabus_body" each add their key only when asked for. A nickname
// replaces "name", and the real name then moves to "original_name".
Json courseJson(const Course &c, std::int64_t userId, const QueryItems &query)
{
    if (c.restricted) {
        Json j;
        j["id"] = c.id;
        j["access_restricted_by_date"] = true;
        return j;
    }
    const auto includes = queryValues(query, "include[]");
    auto wants = [&](const char *what) { return std::find(includes.begin(), includes.end(), what) != includes.end(); };

    Json j;
    j["id"] = c.id;
    j["name"] = c.nickname.value_or(c.name);
    if (c.nickname)
        j["original_name"] = c.name;
    j["account_id"] = 1;
    j["uuid"] = "demoCourse" + std::to_string(c.id) + "uuidXq7Lm2Vb9Tn4Rc8Wd5Hs";
    j["start_at"] = optionalJson(c.startAt);
    j["grading_standard_id"] = c.gradingScheme ? Json(1) : Json();
    j["is_public"] = false;
    // Dereferences `term`, so every course needs one.
    j["created_at"] = c.term->startAt;
    j["course_code"] = c.code;
    j["default_view"] = c.defaultView;
    j["root_account_id"] = 1;
    j["enrollment_term_id"] = c.term->id;
    j["license"] = "private";
    j["grade_passback_setting"] = nullptr;
    j["end_at"] = optionalJson(c.endAt);
    j["public_syllabus"] = false;
    j["public_syllabus_to_auth"] = false;
    j["storage_quota_mb"] = 500;
    j["is_public_to_auth_users"] = false;
    j["homeroom_course"] = false;
    j["course_color"] = nullptr;
    j["friendly_name"] = nullptr;
    j["apply_assignment_group_weights"] = false;
    j["calendar"] = {{"ics", origin + "/feeds/calendars/course_demo" + std::to_string(c.id) + ".ics"}};
    j["time_zone"] = "America/New_York";
    j["blueprint"] = false;
    j["template"] = false;
    j["sis_course_id"] = nullptr;
    j["integration_id"] = nullptr;
    // The student's enrollment is the only entry.
    j["enrollments"] = Json::array({enrollmentJson(c, userId, wants("total_scores"))});
    j["hide_final_grades"] = false;
    j["workflow_state"] = c.workflowState;
    j["restrict_enrollments_to_course_dates"] = false;
    if (wants("total_students"))
        j["total_students"] = c.totalStudents;
    if (wants("teachers")) {
        j["teachers"] = Json::array();
        for (const Person *t : c.teachers)
            j["teachers"].push_back(teacherJson(*t));
    }
    if (wants("term"))
        j["term"] = termJson(*c.term);
    if (wants("syllabus_body"))
        j["syllabus_body"] = optionalJson(c.syllabus);
    return j;
}

} // namespace

// With `favourites`, courses not marked as favourites are dropped. Any "enrollment_state" values
// keep only courses whose enrollment state is among them; without any, every course is listed. The
// restricted course passes both filters only when favourites are not asked for and its state
// matches.
std::vector<Json> SampleSchool::courses(bool favourites, const QueryItems &query) const
{
    const auto states = queryValues(query, "enrollment_state");
    std::vector<Json> list;
    for (const Course &c : d->courses) {
        if (favourites && !c.favourite)
            continue;
        if (!states.empty() && std::find(states.begin(), states.end(), c.enrollmentState) == states.end())
            continue;
        list.push_back(courseJson(c, d->student.id, query));
    }
    return list;
}

// An unknown course has no tabs; otherwise a tab is on unless the course lists it as disabled.
bool SampleSchool::tabEnabled(std::int64_t courseId, const std::string &tab) const
{
    const Course *c = d->findCourse(courseId);
    return c && std::find(c->disabledTabs.begin(), c->disabledTabs.end(), tab) == c->disabledTabs.end();
}

// Lets callers tell an unknown course from one not yet open before they call the methods that
// dereference the course without a check.
CourseAccess SampleSchool::access(std::int64_t courseId) const
{
    const Course *c = d->findCourse(courseId);
    if (!c)
        return CourseAccess::missing;
    return c->restricted ? CourseAccess::restricted : CourseAccess::open;
}

// The course must exist; an unknown id is dereferenced as a null pointer.
Json SampleSchool::course(std::int64_t courseId, const QueryItems &query) const
{
    return courseJson(*d->findCourse(courseId), d->student.id, query);
}

namespace {

// "author" is always an object, but an authorless comment leaves it empty and has a null
// "author_id".
Json commentJson(const Comment &c)
{
    Json j;
    j["id"] = c.id;
    j["author_id"] = c.authorId ? Json(*c.authorId) : Json();
    j["author_name"] = c.authorName;
    j["author"] = Json::object();
    if (c.authorId) {
        j["author"]["id"] = *c.authorId;
        j["author"]["display_name"] = c.authorName;
        j["author"]["avatar_image_url"] = origin + "/images/messages/avatar-50.png";
        j["author"]["html_url"] = origin + "/about/" + std::to_string(*c.authorId);
    }
    j["comment"] = c.text;
    j["created_at"] = c.createdAt;
    j["edited_at"] = nullptr;
    j["media_comment"] = nullptr;
    return j;
}

// Times follow the assignment's `offsetTimes`, except "posted_at", which keeps the stored UTC form
// of the grading time. "excused" and "late_policy_status" are null unless the submission is
// excused or missing.
Json submissionJson(const Assignment &a, std::int64_t courseId, std::int64_t userId, bool withComments)
{
    const Submission &s = a.submission;
    Json j;
    j["id"] = s.id;
    j["body"] = nullptr;
    j["url"] = nullptr;
    j["grade"] = optionalJson(s.grade);
    // Score and entered score share the submission's integer-or-decimal form.
    j["score"] = s.score ? number(*s.score, s.scoreAsInteger) : Json();
    j["submitted_at"] = timeJson(s.submittedAt, a.offsetTimes);
    j["assignment_id"] = a.id;
    j["user_id"] = userId;
    j["submission_type"] = optionalJson(s.submissionType);
    j["workflow_state"] = s.workflowState;
    j["grade_matches_current_submission"] = true;
    j["graded_at"] = timeJson(s.gradedAt, a.offsetTimes);
    j["grader_id"] = s.gradedAt ? Json(301) : Json();
    j["attempt"] = s.attempt > 0 ? Json(s.attempt) : Json();
    j["cached_due_date"] = timeJson(a.dueAt, a.offsetTimes);
    j["excused"] = s.excused ? Json(true) : Json();
    j["late_policy_status"] = s.missing ? Json("missing") : Json();
    // Matches the 10% penalty that `gradeSubmission` takes from late submissions.
    j["points_deducted"] = s.late ? Json(a.points.value_or(0) * 0.1) : Json();
    j["grading_period_id"] = nullptr;
    j["extra_attempts"] = nullptr;
    j["posted_at"] = optionalJson(s.gradedAt);
    j["redo_request"] = false;
    j["late"] = s.late;
    j["missing"] = s.missing;
    j["seconds_late"] = s.late ? 36300 : 0;
    j["entered_grade"] = optionalJson(s.grade);
    j["entered_score"] = s.score ? number(*s.score, s.scoreAsInteger) : Json();
    j["preview_url"] = origin + "/courses/" + std::to_string(courseId) + "/assignments/" + std::to_string(a.id) +
                       "/submissions/" + std::to_string(userId) + "?preview=1&version=1";
    // Comments are included only when the caller asks, since `assignmentJson` passes false and
    // only `submissions()` can pass true.
    if (withComments) {
        j["submission_comments"] = Json::array();
        for (const Comment &c : s.comments)
            j["submission_comments"].push_back(commentJson(c));
    }
    return j;
}

// Creation and update times are the due time in its stored UTC form, or a fixed fallback when
// undated. "has_submitted_submissions" is true for any state but "unsubmitted", so missing work
// counts as not submitted and excused work counts as submitted. "quiz_id" is present only for
// quizzes.
Json assignmentJson(const Assignment &a, std::int64_t courseId, std::int64_t userId, bool withSubmission)
{
    const std::string cid = std::to_string(courseId);
    Json j;
    j["id"] = a.id;
    j["description"] = optionalJson(a.description);
    j["due_at"] = timeJson(a.dueAt, a.offsetTimes);
    j["unlock_at"] = timeJson(a.unlockAt, a.offsetTimes);
    j["lock_at"] = timeJson(a.lockAt, a.offsetTimes);
    j["points_possible"] = a.points ? number(*a.points, a.pointsAsInteger) : Json();
    j["grading_type"] = a.gradingType;
    j["assignment_group_id"] = 50 + courseId % 100;
    j["grading_standard_id"] = nullptr;
    j["created_at"] = a.dueAt.value_or("2020-01-01T00:00:00Z");
    j["updated_at"] = a.dueAt.value_or("2020-01-01T00:00:00Z");
    j["peer_reviews"] = false;
    j["automatic_peer_reviews"] = false;
    j["position"] = a.position;
    j["grade_group_students_individually"] = false;
    j["anonymous_peer_reviews"] = false;
    j["group_category_id"] = nullptr;
    j["post_to_sis"] = false;
    j["moderated_grading"] = false;
    j["omit_from_final_grade"] = false;
    j["intra_group_peer_reviews"] = false;
    j["anonymous_instructor_annotations"] = false;
    j["anonymous_grading"] = false;
    j["graders_anonymous_to_graders"] = false;
    j["grader_count"] = 0;
    j["grader_comments_visible_to_graders"] = true;
    j["final_grader_id"] = nullptr;
    j["grader_names_visible_to_final_grader"] = true;
    j["allowed_attempts"] = -1;
    j["annotatable_attachment_id"] = nullptr;
    j["hide_in_gradebook"] = false;
    j["secure_params"] = "demo.secure.params";
    j["lti_context_id"] = "demo-lti-" + std::to_string(a.id);
    j["course_id"] = courseId;
    j["name"] = a.name;
    j["submission_types"] = a.submissionTypes;
    j["has_submitted_submissions"] = a.submission.submittedAt.has_value() || a.submission.workflowState != "unsubmitted";
    j["due_date_required"] = false;
    j["max_name_length"] = 255;
    j["in_closed_grading_period"] = false;
    j["graded_submissions_exist"] = a.submission.gradedAt.has_value();
    j["is_quiz_assignment"] = a.quizId.has_value();
    j["can_duplicate"] = false;
    j["original_course_id"] = nullptr;
    j["original_assignment_id"] = nullptr;
    j["workflow_state"] = "published";
    j["important_dates"] = false;
    j["muted"] = false;
    j["html_url"] = origin + "/courses/" + cid + "/assignments/" + std::to_string(a.id);
    j["has_overrides"] = false;
    j["needs_grading_count"] = 0;
    j["sis_assignment_id"] = nullptr;
    j["integration_id"] = nullptr;
    j["integration_data"] = Json::object();
    if (a.quizId)
        j["quiz_id"] = *a.quizId;
    j["published"] = true;
    j["unpublishable"] = false;
    j["only_visible_to_overrides"] = false;
    j["locked_for_user"] = false;
    j["submissions_download_url"] =
        origin + "/courses/" + cid + "/assignments/" + std::to_string(a.id) + "/submissions?zip=1";
    j["post_manually"] = false;
    j["anonymize_students"] = false;
    j["require_lockdown_browser"] = false;
    // The embedded submission never carries comments.
    if (withSubmission)
        j["submission"] = submissionJson(a, courseId, userId, false);
    return j;
}

} // namespace

// Without a recognised "order_by", assignments come in position order. "due_at" puts dated
// assignments first, ordered by their stored time strings, with ties and undated ones left in
// position order by the stable sort. "name" sorts by plain byte order of the names.
std::vector<Json> SampleSchool::assignments(std::int64_t courseId, const QueryItems &query) const
{
    const Course &c = *d->findCourse(courseId);
    const bool withSubmission = queryHas(query, "include[]", "submission");
    std::vector<const Assignment *> ordered;
    for (const Assignment &a : c.assignments)
        ordered.push_back(&a);
    const auto orderBy = queryValues(query, "order_by");
    // Only the first "order_by" value is considered.
    if (!orderBy.empty() && orderBy.front() == "due_at") {
        // Canvas sorts by due date with undated assignments last, then by position.
        std::stable_sort(ordered.begin(), ordered.end(), [](const Assignment *l, const Assignment *r) {
            if (l->dueAt.has_value() != r->dueAt.has_value())
                return l->dueAt.has_value();
            return l->dueAt && *l->dueAt < *r->dueAt;
        });
    } else if (!orderBy.empty() && orderBy.front() == "name") {
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const Assignment *l, const Assignment *r) { return l->name < r->name; });
    }
    std::vector<Json> list;
    for (const Assignment *a : ordered)
        list.push_back(assignmentJson(*a, courseId, d->student.id, withSubmission));
    return list;
}

// Searches only the given course, which must exist. An unknown assignment id gives `nullopt`.
std::optional<Json> SampleSchool::assignment(std::int64_t courseId, std::int64_t assignmentId,
                                             const QueryItems &query) const
{
    const Course &c = *d->findCourse(courseId);
    for (const Assignment &a : c.assignments)
        if (a.id == assignmentId)
            return assignmentJson(a, courseId, d->student.id, queryHas(query, "include[]", "submission"));
    return std::nullopt;
}

// One submission per assignment, unsubmitted ones included, all in position order.
std::vector<Json> SampleSchool::submissions(std::int64_t courseId, const QueryItems &query) const
{
    const Course &c = *d->findCourse(courseId);
    const bool withComments = queryHas(query, "include[]", "submission_comments");
    std::vector<Json> list;
    for (const Assignment &a : c.assignments)
        list.push_back(submissionJson(a, courseId, d->student.id, withComments));
    return list;
}

namespace {

// "html_url" is left out for sub-headers. "new_tab" appears only on external items: true for a
// URL, false for a tool.
Json itemJson(const Item &item, const Module &m, std::int64_t courseId)
{
    Json j;
    j["id"] = item.id;
    j["title"] = item.title;
    j["position"] = 0; // set by the caller
    j["indent"] = item.indent;
    j["quiz_lti"] = false;
    j["type"] = item.type;
    j["module_id"] = m.id;
    // A sub-header is a label: no page of its own, nothing to open.
    if (item.type != "SubHeader")
        j["html_url"] = origin + "/courses/" + std::to_string(courseId) + "/modules/items/" + std::to_string(item.id);
    if (item.contentId)
        j["content_id"] = *item.contentId;
    if (item.apiUrl)
        j["url"] = *item.apiUrl;
    if (item.pageUrl)
        j["page_url"] = *item.pageUrl;
    if (item.externalUrl)
        j["external_url"] = *item.externalUrl;
    if (item.type == "ExternalUrl" || item.type == "ExternalTool")
        j["new_tab"] = item.type == "ExternalUrl";
    j["published"] = true;
    j["unpublishable"] = false;
    if (item.requirement)
        j["completion_requirement"] = *item.requirement;
    return j;
}

// Positions are numbered from 1 in the module's item order, replacing the placeholder from
// `itemJson`.
std::vector<Json> itemsJson(const Module &m, std::int64_t courseId)
{
    std::vector<Json> items;
    int position = 1;
    for (const Item &item : m.items) {
        Json j = itemJson(item, m, courseId);
        j["position"] = position++;
        items.push_back(std::move(j));
    }
    return items;
}

} // namespace

// "items_count" and "items_url" are always present, while the items themselves appear only with
// "include[]=items".
std::vector<Json> SampleSchool::modules(std::int64_t courseId, const QueryItems &query) const
{
    const Course &c = *d->findCourse(courseId);
    const bool withItems = queryHas(query, "include[]", "items");
    std::vector<Json> list;
    for (const Module &m : c.modules) {
        Json j;
        j["id"] = m.id;
        j["name"] = m.name;
        j["position"] = m.position;
        j["unlock_at"] = optionalJson(m.unlockAt);
        j["require_sequential_progress"] = m.sequential;
        j["requirement_type"] = "all";
        j["publish_final_grade"] = false;
        j["prerequisite_module_ids"] = m.prerequisites;
        j["published"] = true;
        j["items_count"] = m.items.size();
        j["items_url"] =
            origin + "/api/v1/courses/" + std::to_string(courseId) + "/modules/" + std::to_string(m.id) + "/items";
        if (withItems)
            j["items"] = itemsJson(m, courseId);
        j["state"] = m.state;
        j["completed_at"] = optionalJson(m.completedAt);
        list.push_back(std::move(j));
    }
    return list;
}

// The course must exist. An unknown module id gives `nullopt`.
std::optional<std::vector<Json>> SampleSchool::moduleItems(std::int64_t courseId, std::int64_t moduleId) const
{
    const Course &c = *d->findCourse(courseId);
    for (const Module &m : c.modules)
        if (m.id == moduleId)
            return itemsJson(m, courseId);
    return std::nullopt;
}

namespace {

// `editor` is shown as the last editor; the body is written only when `withBody` is set.
Json pageJson(const Page &p, const Course &c, const Person &editor, bool withBody)
{
    Json j;
    j["title"] = p.title;
    j["created_at"] = p.createdAt;
    j["url"] = p.slug;
    j["editing_roles"] = "teachers";
    j["page_id"] = p.pageId;
    j["last_edited_by"] = teacherJson(editor);
    j["published"] = true;
    j["hide_from_students"] = false;
    j["front_page"] = p.frontPage;
    j["html_url"] = origin + "/courses/" + std::to_string(c.id) + "/pages/" + p.slug;
    j["todo_date"] = nullptr;
    j["publish_at"] = nullptr;
    j["updated_at"] = p.updatedAt;
    j["locked_for_user"] = false;
    if (withBody)
        j["body"] = p.body;
    return j;
}

} // namespace

// Every page names the course's first teacher as its editor.
std::vector<Json> SampleSchool::pages(std::int64_t courseId, const QueryItems &query) const
{
    const Course &c = *d->findCourse(courseId);
    // Canvas leaves page bodies out of listings unless asked.
    const bool withBody = queryHas(query, "include[]", "body");
    std::vector<Json> list;
    for (const Page &p : c.pages)
        list.push_back(pageJson(p, c, *c.teachers.front(), withBody));
    return list;
}

// A slug or a page id written as text both match, so "course-home" and "8000" name the same
// Biology page.
std::optional<Json> SampleSchool::page(std::int64_t courseId, const std::string &slug) const
{
    const Course &c = *d->findCourse(courseId);
    for (const Page &p : c.pages)
        if (p.slug == slug || std::to_string(p.pageId) == slug)
            return pageJson(p, c, *c.teachers.front(), true);
    return std::nullopt;
}

// Returns the first page marked as the front page. Courses without one (Statistics, Writing) give
// `nullopt`.
std::optional<Json> SampleSchool::frontPage(std::int64_t courseId) const
{
    const Course &c = *d->findCourse(courseId);
    for (const Page &p : c.pages)
        if (p.frontPage)
            return pageJson(p, c, *c.teachers.front(), true);
    return std::nullopt;
}

// A path only; `fileJson` prefixes the origin to it. The verifier ties the link to the file's
// current id.
std::string SampleSchool::downloadPath(const SampleFile &file)
{
    return "/files/" + std::to_string(file.id) + "/download?download_frd=1&verifier=" + file.verifier;
}

namespace {

// "size" is the byte count of the stored contents. An image gets a thumbnail only when it is not
// locked for the student.
Json fileJson(const FileRecord &f)
{
    Json j;
    j["id"] = f.file.id;
    j["uuid"] = "demoFile" + std::to_string(f.file.id) + "Kp3Zr8Qw2Ny6Bv1Mx5Lt9Hg";
    j["folder_id"] = f.folderId;
    j["display_name"] = f.file.displayName;
    j["filename"] = f.file.filename;
    j["upload_status"] = "success";
    j["content-type"] = f.file.contentType;
    // A file locked for the student is listed, but Canvas leaves its address empty.
    j["url"] = f.file.lockedForUser ? std::string() : origin + SampleSchool::downloadPath(f.file);
    j["size"] = f.file.bytes.size();
    j["created_at"] = f.createdAt;
    j["updated_at"] = f.createdAt;
    j["unlock_at"] = optionalJson(f.unlockAt);
    j["locked"] = false;
    j["hidden"] = false;
    j["lock_at"] = nullptr;
    j["hidden_for_user"] = false;
    j["thumbnail_url"] =
        f.mimeClass == "image" && !f.file.lockedForUser ? Json(origin + SampleSchool::downloadPath(f.file)) : Json();
    j["modified_at"] = f.createdAt;
    j["mime_class"] = f.mimeClass;
    j["media_entry_id"] = nullptr;
    j["category"] = "uncategorized";
    j["locked_for_user"] = f.file.lockedForUser;
    // The explanation uses the first ten characters of the unlock time, its date part.
    if (f.file.lockedForUser && f.unlockAt)
        j["lock_explanation"] = "This file is locked until " + f.unlockAt->substr(0, 10) + ".";
    j["visibility_level"] = "inherit";
    return j;
}

} // namespace

std::vector<Json> SampleSchool::files(std::int64_t courseId) const
{
    const Course &c = *d->findCourse(courseId);
    std::vector<Json> list;
    for (const FileRecord &f : c.files)
        list.push_back(fileJson(f));
    return list;
}

// With a course id, only that course is searched; without one, every course is searched and the
// first match wins. An unknown id gives `nullopt`.
std::optional<Json> SampleSchool::file(std::int64_t fileId, std::optional<std::int64_t> courseId) const
{
    for (const Course &c : d->courses) {
        if (courseId && c.id != *courseId)
            continue;
        for (const FileRecord &f : c.files)
            if (f.file.id == fileId)
                return fileJson(f);
    }
    return std::nullopt;
}

// The pointer refers into the school's own records, which are not changed after `build`, so it
// stays valid as long as the `SampleSchool` exists. An unknown id gives null.
const SampleFile *SampleSchool::sampleFile(std::int64_t fileId) const
{
    for (const Course &c : d->courses)
        for (const FileRecord &f : c.files)
            if (f.file.id == fileId)
                return &f.file;
    return nullptr;
}

namespace {

// A named author gets a full "author" object and a "user_name". `emptyObject` gives an empty
// "author", a null name and "full_anonymity". `absent` gives no "author" key and a null name.
// Locked topics cannot be replied to, and "url" repeats "html_url".
Json topicJson(const Topic &t, const Course &c)
{
    Json j;
    j["id"] = t.id;
    j["title"] = t.title;
    j["last_reply_at"] = optionalJson(t.lastReplyAt);
    j["created_at"] = t.postedAt;
    j["delayed_post_at"] = nullptr;
    j["posted_at"] = t.postedAt;
    j["assignment_id"] = nullptr;
    j["root_topic_id"] = nullptr;
    j["position"] = nullptr;
    j["podcast_has_student_posts"] = false;
    j["discussion_type"] = t.discussionType;
    j["lock_at"] = nullptr;
    j["allow_rating"] = false;
    j["only_graders_can_rate"] = false;
    j["sort_by_rating"] = false;
    j["is_section_specific"] = false;
    const bool named = t.authorShown == Topic::AuthorShown::person;
    j["anonymous_state"] = t.authorShown == Topic::AuthorShown::emptyObject ? Json("full_anonymity") : Json();
    j["user_name"] = named ? Json(t.author->name) : Json();
    j["discussion_subentry_count"] = t.replies;
    j["permissions"] = {{"attach", false}, {"update", false}, {"reply", !t.locked}, {"delete", false}};
    j["require_initial_post"] = nullptr;
    j["user_can_see_posts"] = true;
    j["podcast_url"] = nullptr;
    j["read_state"] = "read";
    j["unread_count"] = 0;
    j["subscribed"] = false;
    j["attachments"] = Json::array();
    j["published"] = true;
    j["can_unpublish"] = false;
    j["locked"] = t.locked;
    j["can_lock"] = false;
    j["comments_disabled"] = false;
    if (named)
        j["author"] = {{"id", t.author->id},
                       {"anonymous_id", std::to_string(t.author->id)},
                       {"display_name", t.author->name},
                       {"avatar_image_url", origin + "/images/messages/avatar-50.png"},
                       {"html_url", origin + "/courses/" + std::to_string(c.id) + "/users/" + std::to_string(t.author->id)},
                       {"pronouns", optionalJson(t.author->pronouns)}};
    else if (t.authorShown == Topic::AuthorShown::emptyObject)
        j["author"] = Json::object();
    j["html_url"] = origin + "/courses/" + std::to_string(c.id) + "/discussion_topics/" + std::to_string(t.id);
    j["url"] = j["html_url"];
    j["pinned"] = t.pinned;
    j["group_category_id"] = nullptr;
    j["can_group"] = true;
    j["topic_children"] = Json::array();
    j["group_topic_children"] = Json::array();
    j["locked_for_user"] = t.locked;
    j["message"] = optionalJson(t.message);
    j["todo_date"] = nullptr;
    j["is_announcement"] = t.announcement;
    return j;
}

} // namespace

// "only_announcements=true" lists announcements; anything else lists discussions.
// "recent_activity" sorts newest first by last reply, or by posting time when there is none.
// "title" sorts by plain byte order. Anything else sorts newest first by posting time. Times
// compare as text, which orders the fixed-width timestamps by time.
std::vector<Json> SampleSchool::discussionTopics(std::int64_t courseId, const QueryItems &query) const
{
    const Course &c = *d->findCourse(courseId);
    const bool announcements = queryHas(query, "only_announcements", "true");
    std::vector<const Topic *> topics;
    for (const Topic &t : announcements ? c.announcements : c.discussions)
        topics.push_back(&t);
    const auto orderBy = queryValues(query, "order_by");
    if (!orderBy.empty() && orderBy.front() == "recent_activity") {
        std::stable_sort(topics.begin(), topics.end(), [](const Topic *l, const Topic *r) {
            return l->lastReplyAt.value_or(l->postedAt) > r->lastReplyAt.value_or(r->postedAt);
        });
    } else if (!orderBy.empty() && orderBy.front() == "title") {
        std::stable_sort(topics.begin(), topics.end(), [](const Topic *l, const Topic *r) { return l->title < r->title; });
    } else {
        // Canvas's default order is newest first by posting time.
        std::stable_sort(topics.begin(), topics.end(),
                         [](const Topic *l, const Topic *r) { return l->postedAt > r->postedAt; });
    }
    std::vector<Json> list;
    for (const Topic *t : topics)
        list.push_back(topicJson(*t, c));
    return list;
}

// Searches the announcements first and then the discussions, so an announcement's id is found here
// too. The course must exist.
std::optional<Json> SampleSchool::discussionTopic(std::int64_t courseId, std::int64_t topicId) const
{
    const Course &c = *d->findCourse(courseId);
    for (const auto *list : {&c.announcements, &c.discussions})
        for (const Topic &t : *list)
            if (t.id == topicId)
                return topicJson(t, c);
    return std::nullopt;
}

} // namespace demoschool
