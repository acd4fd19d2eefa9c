// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Ingestion runs over real HTTP against the demo school's small courses: the order of a run,
// its progress and report, what it saves, the incremental second run, and how it ends when
// Canvas refuses, the session expires or the network fails.
#include "IngestionEngineTestSupport.h"
#include "support/HangTimeout.h"
#include "IngestionTestSupport.h"

#include <QDir>
#include <QRegularExpression>

using namespace IngestionTest;
using namespace std::chrono_literals;

namespace {

// Course ids of the demo school's sample; they show up in saved item ids such as "syllabus_101"
// and in log lines such as "Found 9 files for course 103".
constexpr std::int64_t biology = 101;
constexpr std::int64_t history = 103;

// Builds a fault that only answers with the given HTTP status; every other field keeps its
// default, so callers set limits such as times themselves.
demoschool::Fault status(int code)
{
    demoschool::Fault fault;
    fault.status = code;
    return fault;
}

// Reduces the recorded requests to their paths in the order they were made, so a comparison pins
// both the order and the number of requests but ignores their query parameters.
std::vector<std::string> apiPaths(const std::vector<demoschool::RecordedRequest> &requests)
{
    std::vector<std::string> paths;
    for (const auto &request : requests)
        paths.push_back(request.path);
    return paths;
}

// Runs each test against a live demo school through the EngineFixture helpers; reports collects
// every progress report the engine sends during a run.
class IngestionEngineTest : public EngineFixture
{
protected:
    QString lastMessage() const { return reports.empty() ? QString() : reports.back().message; }
    // True when any progress report of the runs so far had the given phase; the cut-short cases
    // use it to show the run never reached its saving steps.
    bool reported(IngestionPhase phase) const
    {
        return std::any_of(reports.begin(), reports.end(), [&](const auto &r) { return r.phase == phase; });
    }
    // The saved files of a course, byte for byte, and its index.
    std::map<QString, QByteArray> snapshot(std::int64_t courseId) const
    {
        // Reads the three saved JSON files and the vector index as raw bytes, so two snapshots
        // compare equal only when a run left every stored byte as it was.
        std::map<QString, QByteArray> files;
        for (const char *name : {"parsed_content.json", "file_metadata.json", "sync_report.json"})
            files[QString::fromLatin1(name)] = readAll(courseFile(courseId, QString::fromLatin1(name)));
        files[QStringLiteral("index")] = readAll(VectorStore::filePath(courseId));
        return files;
    }
};

TEST_F(IngestionEngineTest, ARunWalksTheCourseInOrderReportsEveryStepAndSavesItsResults)
{
    // Captures the engine's log lines for this test, so the completion line can be matched below.
    LogCapture log;
    const auto report = run(biology, QStringLiteral("Biology 101"));
    ASSERT_TRUE(report) << report.error().message().toStdString();

    // The Canvas requests, one after another, in the run's order (the resolver's in between).
    std::vector<std::string> expected = {coursePath(biology, "/modules"), coursePath(biology),
                                         "/api/v1/files/5000", "/files/5000/download",
                                         coursePath(biology, "/discussion_topics"),
                                         coursePath(biology, "/discussion_topics"), coursePath(biology, "/assignments"),
                                         coursePath(biology, "/pages"), coursePath(biology, "/pages/course-home"),
                                         "/api/v1/files/5001", "/files/5001/download",
                                         coursePath(biology, "/pages/lab-safety-rules"), "/api/v1/files/5003",
                                         "/files/5003/download", coursePath(biology, "/pages/week-1-cell-structure"),
                                         "/api/v1/files/5004", "/files/5004/download",
                                         coursePath(biology, "/pages/midterm-study-guide"),
                                         coursePath(biology, "/front_page"), coursePath(biology, "/files")};
    // Twenty requests in all. The discussion topics path appears twice because announcements and
    // discussions are fetched from the same path. The four file lookups and four downloads are the
    // link resolver's, and 20 less those 8 matches the 12 API calls the completion line reports.
    EXPECT_EQ(apiPaths(school.requests()), expected);
    // The assignment list asks only for up to 100 items sorted by due date; no include of
    // submissions is sent.
    EXPECT_EQ(requestsTo(coursePath(biology, "/assignments")).front().params,
              (demoschool::QueryItems{{"per_page", "100"}, {"order_by", "due_at"}}))
        << "no submissions";

    // Every progress report of the run.
    struct Step
    {
        IngestionPhase phase;
        const char *message;
        double progress;
        std::int64_t completed, total;
    };
    // Page progress starts at 0.28 and adds 0.03 per finished page (0.28, 0.31, 0.34, 0.37). File
    // progress starts at 0.45 and adds 0.10 per file (0.45 to 0.75). itemsCompleted counts the
    // items already done, so page 1/4 reports 0 of 4. The final 32/32 matches totalContentItems.
    const Step steps[] = {
        {IngestionPhase::fetchingModules, "Fetching module structure...", 0.02, 0, 0},
        {IngestionPhase::fetchingSyllabus, "Fetching syllabus...", 0.06, 0, 0},
        {IngestionPhase::fetchingAnnouncements, "Fetching announcements...", 0.10, 0, 0},
        {IngestionPhase::fetchingDiscussions, "Fetching discussions...", 0.16, 0, 0},
        {IngestionPhase::fetchingAssignments, "Fetching assignments...", 0.22, 0, 0},
        {IngestionPhase::fetchingPages, "Fetching pages...", 0.28, 0, 0},
        {IngestionPhase::fetchingPages, "Fetching page 1/4...", 0.28, 0, 4},
        {IngestionPhase::fetchingPages, "Fetching page 2/4...", 0.31, 1, 4},
        {IngestionPhase::fetchingPages, "Fetching page 3/4...", 0.34, 2, 4},
        {IngestionPhase::fetchingPages, "Fetching page 4/4...", 0.37, 3, 4},
        {IngestionPhase::fetchingFiles, "Fetching file list...", 0.42, 0, 0},
        {IngestionPhase::downloadingFiles, "Processing file 1/4: Course Syllabus.pdf", 0.45, 0, 4},
        {IngestionPhase::downloadingFiles, "Processing file 2/4: Week 1 Lecture Notes.txt", 0.55, 1, 4},
        {IngestionPhase::downloadingFiles, "Processing file 3/4: Lab Handout - Osmosis.html", 0.65, 2, 4},
        {IngestionPhase::downloadingFiles, "Processing file 4/4: Glossary.md", 0.75, 3, 4},
        {IngestionPhase::saving, "Saving normalized content...", 0.92, 0, 0},
        {IngestionPhase::saving, "Building search index...", 0.95, 0, 0},
        {IngestionPhase::complete, "Ingestion complete!", 1.0, 32, 32},
    };
    // Checked as a fatal assertion before the loop, so the indexed reads of steps below can never
    // run past the table.
    ASSERT_EQ(reports.size(), std::size(steps));
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(steps[i].message);
        EXPECT_EQ(reports[i].phase, steps[i].phase);
        EXPECT_EQ(reports[i].message, QString::fromLatin1(steps[i].message));
        // Compared with a tolerance because values such as 0.28 + 2 × 0.03 are computed in
        // floating point.
        EXPECT_NEAR(reports[i].progress, steps[i].progress, 1e-12);
        EXPECT_EQ(reports[i].itemsCompleted, steps[i].completed);
        EXPECT_EQ(reports[i].itemsTotal, steps[i].total);
    }

    // The report: counts of each step; the syllabus's PDF and three page-linked files as files.
    EXPECT_EQ(report->courseId, biology);
    EXPECT_EQ(report->courseName, QStringLiteral("Biology 101"));
    EXPECT_TRUE(report->syllabusIngested);
    EXPECT_EQ(report->announcementsIngested, 3);
    EXPECT_EQ(report->discussionsIngested, 2);
    EXPECT_EQ(report->assignmentsIngested, 18);
    EXPECT_EQ(report->pagesIngested, 4);
    EXPECT_EQ(report->filesIngested, 4);
    EXPECT_EQ(report->totalContentItems, 32);
    EXPECT_TRUE(report->errors.isEmpty());
    // Only the PNG is skipped, as an unsupported format. Its size is compared with itself, so the
    // test does not pin the size.
    ASSERT_EQ(report->skippedFiles.size(), 1);
    EXPECT_EQ(report->skippedFiles[0], (SkippedFile{5002, QStringLiteral("Cell Diagram.png"),
                                                    QStringLiteral("Unsupported format: png"), report->skippedFiles[0].size}));
    // The per-category counts must add up to the total, so each saved item falls in exactly one
    // category.
    std::int64_t perCategory = 0;
    for (const auto &[category, count] : report->categoryBreakdown)
        perCategory += count;
    EXPECT_EQ(perCategory, 32);
    EXPECT_LE(report->startedAt, report->completedAt);

    // What it saved: the items best first, the linked documents by file id, the raw copy.
    const nlohmann::json items = readJson(courseFile(biology, QStringLiteral("parsed_content.json")));
    // Saved items must be in non-increasing relevance order; each adjacent pair is checked.
    ASSERT_EQ(items.size(), 32u);
    for (size_t i = 1; i < items.size(); ++i)
        EXPECT_GE(items[i - 1].at("relevanceScore").get<double>(), items[i].at("relevanceScore").get<double>());
    const auto saved = savedItems(biology);
    for (const char *id : {"syllabus_101", "syllabus_linked_101_5000", "page_course-home", "page_linked_course-home_5001",
                           "page_linked_lab-safety-rules_5003", "page_linked_week-1-cell-structure_5004"})
        EXPECT_TRUE(saved.contains(id)) << id;
    EXPECT_FALSE(saved.contains("file_5000")) << "a file the syllabus links is its document, not a second item";
    EXPECT_FALSE(saved.contains("frontpage_101")) << "the front page is a listed page";
    const nlohmann::json &linked = saved.at("page_linked_course-home_5001");
    // A linked document's title joins its owner's title and a second part with an em dash; the
    // document keeps the file's format but has no raw copy on disk.
    EXPECT_EQ(linked.at("title"), "Course Home — Week 1 lecture notes");
    EXPECT_EQ(linked.at("sourceType"), "file");
    EXPECT_EQ(linked.at("sourceFormat"), "txt");
    EXPECT_FALSE(linked.contains("rawFilePath"));
    const nlohmann::json &pdf = saved.at("syllabus_linked_101_5000");
    EXPECT_EQ(pdf.at("title"), "Course Syllabus — Course Syllabus.pdf");
    EXPECT_EQ(pdf.at("sourceFormat"), "pdf");
    EXPECT_TRUE(pdf.at("textContent").get<std::string>().find("Grading: labs 30%") != std::string::npos);
    const nlohmann::json assignment = saved.at("assignment_101001");
    // rfind with position 0 is a prefix test: the assignment text must start with its title line
    // followed by "Due: ".
    EXPECT_EQ(assignment.at("textContent").get<std::string>().rfind("Assignment: Reading Quiz 1\nDue: ", 0), 0u);
    EXPECT_NE(assignment.at("textContent").get<std::string>().find("\nPoints: 10.0\nSubmission types: online_quiz\n\nDescription:\n"),
              std::string::npos);

    const nlohmann::json metadata = readJson(courseFile(biology, QStringLiteral("file_metadata.json")));
    // No file item was made, because every course file had already come in through a link, so the
    // bookkeeping has no entries.
    EXPECT_TRUE(metadata.at("entries").empty()) << "every course file came in as a linked document";
    EXPECT_EQ(readJson(courseFile(biology, QStringLiteral("sync_report.json"))).at("totalContentItems"), 32);
    EXPECT_FALSE(indexEntries(biology).empty());

    // The completion line with its fifteen values; every request it counts went through the limiter.
    const QStringList lines = log.linesContaining(QStringLiteral("✅ [Engine] Ingestion complete for course 101"));
    ASSERT_EQ(lines.size(), 1);
    // The multi-line completion message must match exactly. The three captured numbers are the
    // character count, the word count and the throttle count, and each is checked against the
    // report or the fake clock below.
    static const QRegularExpression form(QStringLiteral(
        "✅ \\[Engine\\] Ingestion complete for course 101\n   Duration: \\d+\\.\\ds\n   Items: 32 \\((\\d+) chars, ~(\\d+) "
        "words\\)\n   Pages: 4 \\| Assignments: 18 \\| Discussions: 2\n   Announcements: 3 \\| Files: 4 \\| Syllabus: yes\n"
        "   Errors: 0 \\| Skipped: 1\n   API calls: 12 \\(throttled (\\d+) times\\)$"));
    const auto match = form.match(lines.front());
    ASSERT_TRUE(match.hasMatch()) << lines.front().toStdString();
    EXPECT_EQ(match.captured(1).toLongLong(), report->totalTextCharacters);
    EXPECT_EQ(match.captured(2).toLongLong(), report->totalWordCount);
    // Each time the limiter throttled, it slept once on the test clock, so the number of sleeps is
    // the throttled count.
    EXPECT_EQ(match.captured(3).toLongLong(), std::int64_t(time.sleeps.size()));
    // Once a run returns, the engine is idle and holds no current course, which lets the next run
    // start.
    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(engine->currentCourseId());
}

TEST_F(IngestionEngineTest, TheSecondRunDownloadsNothingAndKeepsTheSameIndex)
{
    // A course file nothing links: the file step's own.
    const std::int64_t reading =
        school.overlay().addFile(biology, "Reading.txt", "text/plain", "A reading about mitosis and the cell cycle.");
    const std::string item = "file_" + std::to_string(reading);
    ASSERT_TRUE(run(biology));
    const auto firstItems = savedItems(biology);
    const auto firstIndex = indexEntries(biology);
    ASSERT_TRUE(firstItems.contains(item));
    // Cleared so the download check below sees only the second run's requests.
    school.clearRequests();

    const auto second = run(biology);
    ASSERT_TRUE(second);
    EXPECT_TRUE(requestsTo("/files/" + std::to_string(reading) + "/download").empty()) << "unchanged since its last parse";
    // Five files: the four linked documents plus Reading.txt, reused from the first run. The item
    // total is 32 + 1 = 33.
    EXPECT_EQ(second->filesIngested, 5);
    EXPECT_EQ(second->totalContentItems, 33);
    EXPECT_EQ(indexEntries(biology), firstIndex) << "the unchanged file's text stays in the index";
    const auto secondItems = savedItems(biology);
    ASSERT_TRUE(secondItems.contains(item));
    // An unchanged timestamp shows the saved item was carried over from the first run rather than
    // parsed again.
    EXPECT_EQ(secondItems.at(item).at("ingestedAt"), firstItems.at(item).at("ingestedAt")) << "the item comes from the last run";
    EXPECT_EQ(secondItems.at(item).at("textContent"), firstItems.at(item).at("textContent"));
}

TEST_F(IngestionEngineTest, ChangedFilesAreFetchedAgainAndUnchangedOnesKeepTheirItems)
{
    demoschool::ContentOverlay &overlay = school.overlay();
    const std::int64_t added = overlay.addFile(biology, "Reading.txt", "text/plain", "First version about mitosis.");
    ASSERT_TRUE(run(biology));
    const std::string addedDownload = "/files/" + std::to_string(added) + "/download";
    // The first run downloads the added file once; the counts below grow by one for each run that
    // fetches it again.
    ASSERT_EQ(requestsTo(addedDownload).size(), 1u);

    // New bytes under the same id, with an "updated_at" before the local download time (a
    // school whose clock lags): the date text changed, so the file did.
    ASSERT_TRUE(overlay.updateFile(added, "Second version about meiosis.", "2001-01-01T00:00:00Z"));
    ASSERT_TRUE(run(biology));
    EXPECT_EQ(requestsTo(addedDownload).size(), 2u);
    EXPECT_NE(savedItems(biology).at("file_" + std::to_string(added)).at("textContent").get<std::string>().find("meiosis"),
              std::string::npos);

    // Unchanged but missing from the last saved items: taken in as if changed.
    ASSERT_TRUE(QFile::remove(courseFile(biology, QStringLiteral("parsed_content.json"))));
    ASSERT_TRUE(run(biology));
    EXPECT_EQ(requestsTo(addedDownload).size(), 3u);
    const QString addedCopy = QStringLiteral("%1.txt").arg(added);
    ASSERT_TRUE(QDir(courseFile(biology, QStringLiteral("raw_files"))).entryList(QDir::Files).contains(addedCopy));

    // Replaced the way Canvas does it: a new id with the same name is a new file, and the file it
    // replaced leaves with its record and its raw copy.
    const std::int64_t replacement = overlay.replaceFile(added, "Third version about mitosis and meiosis.");
    const auto report = run(biology);
    ASSERT_TRUE(report);
    EXPECT_EQ(requestsTo("/files/" + std::to_string(replacement) + "/download").size(), 1u);
    const auto items = savedItems(biology);
    EXPECT_TRUE(items.contains("file_" + std::to_string(replacement)));
    EXPECT_FALSE(items.contains("file_" + std::to_string(added)));
    const nlohmann::json metadata = readJson(courseFile(biology, QStringLiteral("file_metadata.json")));
    EXPECT_FALSE(metadata.at("entries").contains(std::to_string(added)));
    EXPECT_TRUE(metadata.at("entries").contains(std::to_string(replacement)));
    EXPECT_EQ(QDir(courseFile(biology, QStringLiteral("raw_files"))).entryList(QDir::Files),
              QStringList{QStringLiteral("%1.txt").arg(replacement)});
}

TEST_F(IngestionEngineTest, ARunCutShortKeepsTheLastIndexAndFiles)
{
    struct Case
    {
        const char *label;
        std::vector<std::pair<std::string, demoschool::Fault>> faults;
        bool unauthorized;
    };
    // The fixture's time-out, restored before each case and after the loop so a short time-out
    // never carries over into another run.
    const auto usualTimeout = api->requestTimeout;
    // Answers only once the school stops: the client's time-out ends that step, however busy the machine.
    demoschool::Fault slow;
    // The delayed answer only comes once the school stops, so the only way the step can end is the
    // client's time-out.
    slow.delay = std::chrono::milliseconds(hangTimeoutMs);
    const Case cases[] = {
        {"the session expires before the file list",
         {{coursePath(biology, "/files"), status(401)}, {"/api/v1/users/self/profile", status(401)}}, true},
        {"the session expires during the pages (a page refused, then the check)",
         {{coursePath(biology, "/pages/lab-safety-rules"), status(401)}, {"/api/v1/users/self/profile", status(401)}}, true},
        {"the network fails on a list step", {{coursePath(biology, "/assignments"), slow}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        school.clearFaults();
        api->requestTimeout = usualTimeout;
        // Each case first makes a clean run, so there are saved files and an index for the
        // cut-short run to leave alone.
        ASSERT_TRUE(run(biology));
        const auto before = snapshot(biology);
        ASSERT_FALSE(before.at(QStringLiteral("index")).isEmpty());

        for (const auto &[path, fault] : c.faults)
            school.injectFault(path, fault);
        // A short time-out only where a step is meant to time out: elsewhere an answer that is
        // merely slow on a busy machine must not read as a network failure.
        api->requestTimeout = c.unauthorized ? usualTimeout : 500ms;
        const auto cut = run(biology);
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error().isUnauthorized(), c.unauthorized) << cut.error().message().toStdString();
        EXPECT_EQ(reports.back().phase, IngestionPhase::failed);
        EXPECT_EQ(reports.back().message, QStringLiteral("Ingestion failed: ") + cut.error().message());
        // A failed run reports progress 0.0 and a message of "Ingestion failed: " followed by the
        // error's own message.
        EXPECT_EQ(reports.back().progress, 0.0);
        EXPECT_FALSE(reported(IngestionPhase::saving)) << "ended before its saves and the index";
        // Byte-for-byte equal snapshots show that a run cut short writes neither the saved JSON
        // nor the index.
        EXPECT_EQ(snapshot(biology), before);
        EXPECT_FALSE(engine->isRunning());
    }
    // Cleared so the network case's fault and short time-out do not reach the closing run, which
    // checks that the engine accepts new work.
    school.clearFaults();
    api->requestTimeout = usualTimeout;
    EXPECT_TRUE(run(biology)) << "the engine takes the next run";
}

TEST_F(IngestionEngineTest, ARefusedStepIsRecordedAndTheRunGoesOn)
{
    struct Case
    {
        const char *label;
        std::string path;
        int status;
        std::optional<IngestionError> error;
        std::function<void(const CourseSyncReport &)> check;
    };
    // Builds the expected recorded error with its trailing flag false; the other fields keep their
    // defaults.
    const auto error = [](ContentSourceType type, const char *id, const char *title, const char *message) {
        return IngestionError{type, QString::fromLatin1(id), QString::fromLatin1(title), QString::fromLatin1(message), false};
    };
    // A course file nothing links: the file step's own (the sample's files are all linked).
    const std::int64_t reading = school.overlay().addFile(biology, "Reading.txt", "text/plain", "About the cell cycle.");
    const std::string readingId = std::to_string(reading);
    const Case cases[] = {
        {"a hidden announcements tab (403, the session is fine)", coursePath(biology, "/discussion_topics"), 403,
         error(ContentSourceType::announcement, "all", "Announcements",
               "You don't have permission to access this resource."),
         [](const CourseSyncReport &r) { EXPECT_EQ(r.announcementsIngested, 0); }},
        {"a 401 while the session is fine", coursePath(biology), 401,
         error(ContentSourceType::syllabus, "101", "Course Syllabus", "Authentication required. Please login again."),
         [](const CourseSyncReport &r) { EXPECT_FALSE(r.syllabusIngested); }},
        {"assignments fail on the server", coursePath(biology, "/assignments"), 500,
         error(ContentSourceType::assignment, "all", "Assignments", "Server error (code: 500)"),
         [](const CourseSyncReport &r) { EXPECT_EQ(r.assignmentsIngested, 0); }},
        {"the page list is hidden", coursePath(biology, "/pages"), 404,
         error(ContentSourceType::page, "all", "Pages", "The requested resource was not found."),
         [](const CourseSyncReport &r) {
             EXPECT_EQ(r.pagesIngested, 0);
             // With the page list hidden, nothing is reached through page links, yet the files
             // still total five: the pages' files arrive through the file list instead, as plain
             // course files.
             EXPECT_EQ(r.filesIngested, 5) << "no page links: the pages' files come in as course files";
         }},
        {"one page is gone", coursePath(biology, "/pages/lab-safety-rules"), 404,
         error(ContentSourceType::page, "lab-safety-rules", "Lab Safety Rules", "The requested resource was not found."),
         [](const CourseSyncReport &r) { EXPECT_EQ(r.pagesIngested, 3); }},
        {"the file list fails", coursePath(biology, "/files"), 500,
         error(ContentSourceType::file, "all", "Files", "Server error (code: 500)"),
         [](const CourseSyncReport &r) {
             // A failed file list leaves only the four linked documents. Reading.txt is never
             // seen, and the PNG cannot be skipped, so skippedFiles stays empty.
             EXPECT_EQ(r.filesIngested, 4) << "the linked documents";
             EXPECT_TRUE(r.skippedFiles.isEmpty());
         }},
        {"the front page is refused", coursePath(biology, "/front_page"), 403, std::nullopt,
         [](const CourseSyncReport &r) { EXPECT_EQ(r.pagesIngested, 4); }},
        {"a course file cannot be downloaded", "/files/" + readingId + "/download", 500,
         IngestionError{ContentSourceType::file, QString::fromStdString(readingId), QStringLiteral("Reading.txt"),
                        QStringLiteral("Server error (code: 500)"), false, std::nullopt, true},
         [](const CourseSyncReport &r) { EXPECT_EQ(r.filesIngested, 4); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        school.clearFaults();
        // Removing the course folder makes each case a first run, so reuse of files from a
        // previous case cannot hide a refused step.
        QDir(courseFile(biology, {})).removeRecursively(); // each case from a first run
        demoschool::Fault once = status(c.status);
        once.times = 1; // announcements and discussions share a path: the first is refused
        school.injectFault(c.path, once);
        const auto report = run(biology);
        ASSERT_TRUE(report) << report.error().message().toStdString();
        if (c.error) {
            ASSERT_EQ(report->errors.size(), 1);
            // The whole error record is compared, covering source type, id, title, message and
            // flags.
            EXPECT_EQ(report->errors.front(), *c.error) << report->errors.front().error.toStdString();
        } else {
            EXPECT_TRUE(report->errors.isEmpty());
        }
        c.check(*report);
        EXPECT_EQ(reports.back().phase, IngestionPhase::complete);
    }
}

TEST_F(IngestionEngineTest, WithoutTheModuleStructureTheRunEndsAtOnce)
{
    school.injectFault(coursePath(biology, "/modules"), status(500));
    const auto failed = run(biology);
    ASSERT_FALSE(failed);
    ASSERT_TRUE(failed.error().canvasFailure());
    EXPECT_EQ(failed.error().message(), QStringLiteral("Server error (code: 500)"));
    // Two reports, the modules step and the failure. Only the modules request was made and nothing
    // was saved.
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back().message, QStringLiteral("Ingestion failed: Server error (code: 500)"));
    EXPECT_EQ(apiPaths(school.requests()), std::vector<std::string>{coursePath(biology, "/modules")});
    EXPECT_FALSE(QFile::exists(courseFile(biology, QStringLiteral("parsed_content.json"))));
    EXPECT_FALSE(engine->isRunning());
}

TEST_F(IngestionEngineTest, TheFileStepFiltersSkipsAndRecordsEachFile)
{
    // A crafted file list: every way a course file can be left out or fail.
    const std::string origin = school.baseUrl();
    const auto &sample = school.sample().files;
    // The download URL the school gives a sample file; several fake records below reuse these
    // URLs, so their downloads succeed.
    const auto url = [&](size_t index) { return school.fileDownloadUrl(sample.at(index).id); };
    // A .docx whose bytes are not a zip archive, so it downloads but fails to parse.
    const std::int64_t brokenWord = school.overlay().addFile(history, "Broken.docx",
                                                             "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                                                             "not a zip");
    nlohmann::json files = nlohmann::json::array();
    // Adds one fake file record. An empty url or size leaves that key out, the same way the school
    // omits them.
    const auto record = [&](std::int64_t id, const char *name, const char *type, std::optional<std::string> address,
                            std::optional<std::int64_t> size) {
        nlohmann::json file = {{"id", id}, {"display_name", name}, {"filename", name}, {"content-type", type},
                               {"updated_at", "2026-01-05T10:00:00Z"}};
        if (address)
            file["url"] = *address;
        if (size)
            file["size"] = *size;
        files.push_back(file);
    };
    // The reason quotes the extension as written ("XYZ"); a name with no extension gives an empty
    // format after the colon.
    record(1, "Data.XYZ", "application/octet-stream", url(0), 10);
    record(2, "README", "application/octet-stream", url(0), 10);
    // The engine below is built with a 900-byte limit. 1000 bytes is skipped, exactly 900 is
    // downloaded, and a record with no size is downloaded without a size check.
    record(3, "Report.PDF", "application/pdf", url(0), 1000);      // over this engine's 900 bytes
    record(4, "Notes.txt", "text/plain", url(1), std::nullopt);      // no size: downloaded
    record(5, "Locked.txt", "text/plain", std::nullopt, 10);
    // A download address the school has no file for; the engine skips it instead of recording an
    // error.
    record(6, "Gone.txt", "text/plain", origin + "/files/424242/download?verifier=x", 10);
    // Uses the verifier the overlay stores for the broken file, so its download succeeds and only
    // the parse fails.
    record(brokenWord, "Broken.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
           origin + "/files/" + std::to_string(brokenWord) + "/download?verifier=" + school.overlay().files(history).at(0).verifier,
           9);
    record(7, "Syllabus.pdf", "application/pdf", url(0), 900);       // exactly the limit: downloaded
    record(8, "Busy.txt", "text/plain", url(3), 10);                  // the school answers 500
    school.failFileDownloads(sample.at(3).id, 500);
    // A 200 fault with a body replaces the school's answer to the history file list with the
    // crafted records.
    demoschool::Fault list;
    list.status = 200;
    list.body = files.dump();
    school.injectFault(coursePath(history, "/files"), list);

    // A new engine with the 900-byte limit needs the progress handler set again, or reports would
    // stay empty.
    engine = makeEngine(900);
    engine->setProgressHandler([this](const IngestionProgress &p) { reports.push_back(p); });
    LogCapture log;
    const auto report = run(history);
    ASSERT_TRUE(report) << report.error().message().toStdString();

    std::vector<std::tuple<std::int64_t, std::string, std::string, std::optional<std::int64_t>>> skipped;
    for (const SkippedFile &file : report->skippedFiles)
        skipped.emplace_back(file.fileId, file.filename.toStdString(), file.reason.toStdString(), file.size);
    // A file the school no longer has is left out for good, like one nothing reads.
    EXPECT_EQ(skipped, (decltype(skipped){{1, "Data.XYZ", "Unsupported format: XYZ", 10},
                                          {2, "README", "Unsupported format: ", 10},
                                          {3, "Report.PDF", "File too large (1000 bytes, max 900)", 1000},
                                          {5, "Locked.txt", "No download URL available", 10},
                                          {6, "Gone.txt", "Not downloaded: it is no longer on Canvas", 10}}));
    // The parse failure comes first and then the download failure, matching the order the files
    // were processed.
    ASSERT_EQ(report->errors.size(), 2);
    EXPECT_EQ(report->errors[0].sourceId, QString::number(brokenWord));
    EXPECT_TRUE(report->errors[0].error.startsWith(QStringLiteral("Parse failed: "))) << report->errors[0].error.toStdString();
    EXPECT_EQ(report->errors[1], (IngestionError{ContentSourceType::file, QStringLiteral("8"), QStringLiteral("Busy.txt"),
                                                 QStringLiteral("Server error (code: 500)"), false, std::nullopt,
                                                 true}))
        << "a file that could not be downloaded is one the index lacks";
    EXPECT_EQ(log.linesContaining(QStringLiteral("⚠️ [Engine] Parse failed for 'Broken.docx': ")).size(), 1);

    // Progress over the seven supported files.
    std::vector<std::string> processing;
    for (const IngestionProgress &p : reports)
        if (p.phase == IngestionPhase::downloadingFiles)
            processing.push_back(p.message.toStdString());
    // Seven files: the nine listed less the two unsupported ones. The count includes files later
    // skipped for size, a missing URL or a missing download.
    EXPECT_EQ(processing, (std::vector<std::string>{"Processing file 1/7: Report.PDF", "Processing file 2/7: Notes.txt",
                                                    "Processing file 3/7: Locked.txt", "Processing file 4/7: Gone.txt",
                                                    "Processing file 5/7: Broken.docx", "Processing file 6/7: Syllabus.pdf",
                                                    "Processing file 7/7: Busy.txt"}));

    const auto items = savedItems(history);
    EXPECT_TRUE(items.contains("file_4"));
    EXPECT_EQ(items.at("file_7").at("sourceFormat"), "pdf");
    EXPECT_FALSE(items.contains("file_" + std::to_string(brokenWord)));
    const nlohmann::json entries = readJson(courseFile(history, QStringLiteral("file_metadata.json"))).at("entries");
    // A failed parse still leaves a bookkeeping entry, marked unsuccessful and stamped, which is
    // why the next run tries it again.
    EXPECT_EQ(entries.at(std::to_string(brokenWord)).at("parseSuccess"), false);
    EXPECT_TRUE(entries.at(std::to_string(brokenWord)).contains("parsedAt"));
    EXPECT_FALSE(entries.contains("6")) << "a failed download leaves no entry";
    EXPECT_FALSE(entries.contains("8")) << "a failed download leaves no entry";
    // The three linked documents of the history sample, plus Notes.txt and Syllabus.pdf.
    EXPECT_EQ(report->filesIngested, 3 + 2) << "three linked documents, two parsed files";
    EXPECT_EQ(log.linesContaining(QStringLiteral("✅ [Engine] Ingested 5 files (5 skipped)")).size(), 1);
    EXPECT_EQ(log.linesContaining(QStringLiteral("📁 [Engine] Found 9 files for course 103")).size(), 1);

    // A failed parse is tried again on the next run even though nothing changed.
    school.clearRequests();
    ASSERT_TRUE(run(history));
    // Nothing changed, yet the broken file is downloaded again because its last parse failed.
    // Notes.txt parsed fine last time and is not downloaded.
    EXPECT_EQ(requestsTo("/files/" + std::to_string(brokenWord) + "/download").size(), 1u);
    EXPECT_TRUE(requestsTo("/files/" + std::to_string(sample.at(1).id) + "/download").empty());
}

// Awaits a run and stores its result through into, so a test can start a run, inspect the engine
// while it is running, and wait later. The optional must outlive the task.
QCoro::Task<void> collect(QCoro::Task<std::expected<CourseSyncReport, IngestionFailure>> task,
                          std::optional<std::expected<CourseSyncReport, IngestionFailure>> *into)
{
    *into = co_await std::move(task);
}

TEST_F(IngestionEngineTest, OneRunAtATimeAndTheAppCanStopIt)
{
    std::optional<std::expected<CourseSyncReport, IngestionFailure>> first;
    auto running = collect(engine->ingest(biology, QStringLiteral("Biology")), &first);
    // The run started by ingest is already under way here, so the engine reports itself running
    // for biology.
    ASSERT_TRUE(engine->isRunning());
    EXPECT_EQ(engine->currentCourseId(), biology);
    const size_t reportsBefore = reports.size();
    // A second ingest while one is running fails at once with its own message, sends no progress
    // report and leaves the current course unchanged.
    const auto refused = QCoro::waitFor(engine->ingest(history, QStringLiteral("History")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), QStringLiteral("An ingestion is already in progress"));
    EXPECT_EQ(reports.size(), reportsBefore) << "the refusal reports nothing";
    EXPECT_EQ(engine->currentCourseId(), biology);
    QCoro::waitFor(running);
    ASSERT_TRUE(first && first->has_value());
    EXPECT_FALSE(engine->isRunning());

    // A stop while the pages are fetched: the run ends like a run cut short.
    const auto before = snapshot(biology);
    // Stops the run from inside the progress handler as the second page starts, so the stop
    // arrives in the middle of the page step.
    engine->setProgressHandler([this](const IngestionProgress &p) {
        reports.push_back(p);
        if (p.message == QStringLiteral("Fetching page 2/4..."))
            engine->stop();
    });
    const auto stopped = run(biology);
    ASSERT_FALSE(stopped);
    ASSERT_TRUE(stopped.error().engineError());
    EXPECT_EQ(stopped.error().engineError()->kind(), IngestionEngineError::Kind::stopped);
    EXPECT_EQ(reports.back().message, QStringLiteral("Ingestion failed: The ingestion was stopped"));
    EXPECT_EQ(snapshot(biology), before);
    // The only request for the fourth page is the first run's, showing the stopped run never got
    // that far.
    EXPECT_TRUE(requestsTo(coursePath(biology, "/pages/midterm-study-guide")).size() == 1u) << "only the first run's";
    engine->stop(); // idle: nothing happens
    engine->setProgressHandler({});
    // After a stop and with no handler, the engine accepts and completes a new run.
    EXPECT_TRUE(run(history));
}

TEST_F(IngestionEngineTest, TwoCoursesIngestingTogetherShareOneLimiterAndCountTheirOwnRequests)
{
    LogCapture log;
    // A second engine on the same process-wide limiter, so both runs' requests share one rate
    // window.
    auto other = makeEngine(); // the same process-wide limiter
    std::optional<std::expected<CourseSyncReport, IngestionFailure>> biologyReport, historyReport;
    auto first = collect(engine->ingest(biology, QStringLiteral("Biology")), &biologyReport);
    auto second = collect(other->ingest(history, QStringLiteral("History")), &historyReport);
    QCoro::waitFor(first);
    QCoro::waitFor(second);
    ASSERT_TRUE(biologyReport && biologyReport->has_value());
    ASSERT_TRUE(historyReport && historyReport->has_value());
    // Each run's completion line counts its own requests, though each run reset its counters
    // while the other was going.
    const auto apiCalls = [&](const char *course) {
        for (const QString &line : log.linesContaining(QStringLiteral("Ingestion complete for course ") + QLatin1String(course)))
            return line.mid(line.indexOf(QStringLiteral("API calls: "))).section(u' ', 2, 2).toInt();
        return -1;
    };
    EXPECT_EQ(apiCalls("101"), 12);
    EXPECT_EQ(apiCalls("103"), 10);
    // Together they made 22 requests through the one window, and it paced them as one stream.
    EXPECT_EQ(time.sleeps.size(), 22u - 3u);
}

TEST_F(IngestionEngineTest, AFailedSaveEndsTheRunWithTheStoresError)
{
    ASSERT_TRUE(run(biology));
    // A folder where the bookkeeping goes: the save cannot replace it.
    ASSERT_TRUE(QFile::remove(courseFile(biology, QStringLiteral("file_metadata.json"))));
    ASSERT_TRUE(QDir().mkpath(courseFile(biology, QStringLiteral("file_metadata.json/blocked"))));
    // The removal is checked after the run: the file exists again, showing the items were written
    // before the bookkeeping save failed.
    QFile::remove(courseFile(biology, QStringLiteral("parsed_content.json")));
    const auto failed = run(biology);
    ASSERT_FALSE(failed);
    ASSERT_TRUE(failed.error().storageError());
    EXPECT_EQ(reports.back().message, QStringLiteral("Ingestion failed: ") + failed.error().message());
    EXPECT_TRUE(QFile::exists(courseFile(biology, QStringLiteral("parsed_content.json")))) << "saved before the failure";
    EXPECT_FALSE(engine->isRunning());
}

TEST_F(IngestionEngineTest, APdfWhoseMathematicsWasLostIsTranscribed)
{
    // The fake model service returns this transcription; the run must put it in the item text and
    // the index, after exactly one model request.
    gemini().setAnswerParts({"Theorem 7.1. Every real symmetric matrix A = Aᵀ has real eigenvalues λ ∈ ℝ."});
    const QByteArray maths = fixture(QStringLiteral("eigenvalues.pdf"));
    const std::int64_t id = school.overlay().addFile(history, "Eigenvalues.pdf", "application/pdf", maths.toStdString());
    const auto report = run(history);
    ASSERT_TRUE(report) << report.error().message().toStdString();
    const std::string text = savedItems(history).at("file_" + std::to_string(id)).at("textContent");
    EXPECT_NE(text.find("λ ∈ ℝ"), std::string::npos) << text;
    EXPECT_EQ(gemini().requests("POST", "/v1beta/models/").size(), 1u);
    const auto index = indexEntries(history);
    EXPECT_TRUE(std::any_of(index.begin(), index.end(), [](const auto &e) { return e.second.find("λ ∈ ℝ") != std::string::npos; }))
        << "the transcription is what the index holds";
}

TEST(IngestionEngineTextTest, CanvasHtmlDatesAndPoints)
{
    struct Strip
    {
        const char *html;
        const char *text;
    };
    // Entities are decoded once, so "&amp;lt;" becomes "&lt;" rather than "<". Tags are dropped,
    // &nbsp; and runs of whitespace become single spaces, and the result is trimmed, so markup
    // with no text yields "".
    for (const Strip &s : {Strip{"<p>a &amp;lt; b</p>", "a &lt; b"}, Strip{"x &amp;amp; y", "x &amp; y"},
                           Strip{" <br> <div> </div> ", ""}, Strip{"<b>one</b>\n\n<i>two</i>&nbsp;three", "one two three"},
                           Strip{"&quot;q&quot; &#39;s&#39; &gt;", "\"q\" 's' >"}}) {
        SCOPED_TRACE(s.html);
        EXPECT_EQ(CourseIngestionEngine::stripHTML(QString::fromUtf8(s.html)), QString::fromUtf8(s.text));
    }
    EXPECT_TRUE(CourseIngestionEngine::parseDate(QStringLiteral("2025-01-31T23:59:59Z")));
    // Fractional seconds are kept (500 ms), and an offset is converted, so 18:59:59-05:00 equals
    // 23:59:59Z.
    EXPECT_EQ(CourseIngestionEngine::parseDate(QStringLiteral("2025-01-31T23:59:59.500Z"))->toMSecsSinceEpoch() % 1000, 500);
    EXPECT_EQ(CourseIngestionEngine::parseDate(QStringLiteral("2025-01-31T18:59:59-05:00")),
              CourseIngestionEngine::parseDate(QStringLiteral("2025-01-31T23:59:59Z")));
    // Only full date-times with a zone are accepted; a bare date, a missing zone, another layout,
    // an empty string or no value at all give no date.
    for (const char *bad : {"2025-01-31", "2025-01-31T23:59:59", "31/01/2025", ""})
        EXPECT_FALSE(CourseIngestionEngine::parseDate(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(CourseIngestionEngine::parseDate(std::nullopt));
    // Points always show at least one decimal place: 10 prints "10.0", while 2.5 and 100.25 keep
    // their digits.
    for (const auto &[points, text] : {std::pair{10.0, "10.0"}, {2.5, "2.5"}, {0.0, "0.0"}, {100.25, "100.25"}, {-1.0, "-1.0"}})
        EXPECT_EQ(EngineItems::pointsText(points), QString::fromLatin1(text));
}

TEST(IngestionEngineTextTest, ItemsSortByRelevanceThenCodePointTitle)
{
    const auto item = [](const char *id, const QString &title, double score) {
        NormalizedContent content;
        content.id = QString::fromLatin1(id);
        content.title = title;
        content.relevanceScore = score;
        return content;
    };
    QList<NormalizedContent> items = {
        item("a", QStringLiteral("apple"), 0.7),    item("b", QStringLiteral("Banana"), 0.7),
        item("c", QStringLiteral("zebra"), 0.9),    item("d", QStringLiteral("apple"), 0.7),
        item("e", QStringLiteral("\uFF21"), 0.5),   item("f", QStringLiteral("\U0001D400"), 0.5), // fullwidth A; maths bold A
        item("g", QStringLiteral("e\u0301"), 0.6),  item("h", QStringLiteral("\u00E9"), 0.6),
        item("i", QStringLiteral("f"), 0.6),
    };
    CourseIngestionEngine::sortByRelevance(items);
    QStringList order;
    for (const NormalizedContent &content : items)
        order.append(content.id);
    // Upper-case B before lower-case a; equal titles keep their order; U+FF21 before U+1D400 by
    // code point (UTF-16 units would put the surrogate pair first); "é" composed or not is one title.
    EXPECT_EQ(order, (QStringList{"c", "b", "a", "d", "i", "g", "h", "e", "f"}));
}

} // namespace

// Uses the history sample as served, which lists a locked file with an empty url.
TEST_F(IngestionEngineTest, AFileLockedForTheStudentIsSkippedWithoutARequest)
{
    // Canvas lists a locked file with an empty "url": nothing can be fetched, and nothing is tried.
    const auto report = run(history, QStringLiteral("History"));
    ASSERT_TRUE(report) << report.error().message().toStdString();
    const auto locked = std::find_if(report->skippedFiles.begin(), report->skippedFiles.end(), [](const SkippedFile &f) {
        return f.filename == QStringLiteral("Final Exam Review Key.pdf");
    });
    ASSERT_NE(locked, report->skippedFiles.end());
    EXPECT_EQ(locked->reason, QStringLiteral("No download URL available"));
    // A locked file is only a skip: it adds no recorded error.
    EXPECT_TRUE(std::none_of(report->errors.begin(), report->errors.end(), [](const auto &e) {
        return e.title == QStringLiteral("Final Exam Review Key.pdf");
    }));
}
