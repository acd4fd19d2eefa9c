// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The demo school's big course (course 102), the outside site its pages link to, and the test
// hooks that change courses while the server runs.
#include "DemoSchoolTestSupport.h"

#include "demo-school/ContentOverlay.h"
#include "support/HangTimeout.h"
#include "support/HttpClientWaits.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

using namespace demoschool;
using namespace demoschool::testing;

namespace {

// These helpers read listings of the demo school and search the JSON records they return.
class DemoSchoolBigCourseTest : public DemoSchoolTest
{
protected:
    nlohmann::json list(const std::string &path)
    {
        // per_page is joined with '?' or '&' depending on whether a query is already there, so
        // "/modules?include%5B%5D=items" becomes "...&per_page=100".
        const auto result = get(path + (path.find('?') == std::string::npos ? "?" : "&") + "per_page=100");
        EXPECT_TRUE(result && result->status == 200) << path;
        return parseBody(result);
    }
    nlohmann::json bigFiles() { return list("/api/v1/courses/102/files"); }
    // Until a download waits on a hold (bounded only against a hang).
    void waitForHeldDownload()
    {
        // The wait ends when the server reports a held download or when the hang bound passes. It
        // never fails by itself, and the checks that follow decide the outcome.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(hangTimeoutMs);
        while (server->heldFileDownloads() == 0 && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // This returns the first record whose `key` equals `value`, or null. Records without the key
    // compare as an empty string. The pointer is valid only while `records` lives.
    static const nlohmann::json *withName(const nlohmann::json &records, const std::string &key, const std::string &value)
    {
        for (const auto &record : records)
            if (record.value(key, "") == value)
                return &record;
        return nullptr;
    }
};

TEST_F(DemoSchoolBigCourseTest, TheBigCourseHoldsEveryKindOfMaterial)
{
    const nlohmann::json files = bigFiles();
    std::set<std::string> extensions;
    std::map<std::string, int> filenames;
    std::int64_t documentBytes = 0;
    int overlayFiles = 0;
    for (const auto &file : files) {
        const std::string name = file.at("filename");
        // Everything after the last dot counts as the extension. A name without a dot would be
        // taken whole, because npos + 1 wraps to 0.
        extensions.insert(name.substr(name.rfind('.') + 1));
        ++filenames[name];
        // Only records with ids of 58001 or more are counted as the course's own files in this
        // test.
        if (file.at("id").get<std::int64_t>() >= 58001) {
            ++overlayFiles;
            // Videos and files of 50,000,000 bytes or more, such as the 60,000,000-byte archive,
            // are left out of the document total.
            if (file.value("content-type", "") != "video/mp4" && file.at("size").get<std::int64_t>() < 50'000'000)
                documentBytes += file.at("size").get<std::int64_t>();
        }
    }
    EXPECT_EQ(overlayFiles, 60);
    EXPECT_EQ(extensions, (std::set<std::string>{"pdf", "docx", "pptx", "html", "txt", "md", "csv", "png", "xlsx", "mp4"}));
    // The map counts filenames, so this shows that two records share one name.
    EXPECT_EQ(filenames["Lecture.pdf"], 2) << "two records share one filename";
    EXPECT_GT(documentBytes, 2'500'000) << "several MB of documents";

    const nlohmann::json *archive = withName(files, "display_name", "Complete Lecture Archive.pdf");
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->at("size"), 60'000'000);
    const std::string archiveUrl = archive->at("url");
    // Passing `false` sends no credentials, as the 401 checks further down show. The archive
    // advertises a size, but its URL still answers 404.
    EXPECT_EQ(get(targetOn(server->baseUrl(), archiveUrl), false)->status, 404) << "its bytes are never served";

    const nlohmann::json *locked = withName(files, "display_name", "Solutions - Problem Set 7.pdf");
    ASSERT_NE(locked, nullptr);
    // The locked file's record has no url key at all.
    EXPECT_FALSE(locked->contains("url"));

    const nlohmann::json *video = withName(files, "display_name", "Week 5 Lecture Recording.mp4");
    ASSERT_NE(video, nullptr);
    EXPECT_GT(video->at("size").get<std::int64_t>(), 10'000'000);

    // The maths and scanned fixtures are there, joined into multi-page PDFs too.
    const nlohmann::json *pack = withName(files, "display_name", "Matrix Methods Pack.pdf");
    ASSERT_NE(pack, nullptr);
    const auto bytes = get(targetOn(server->baseUrl(), pack->at("url")), false);
    ASSERT_EQ(bytes->status, 200);
    EXPECT_EQ(bytes->body.rfind("%PDF-", 0), 0u);
    // The served bytes must start like a PDF and match the advertised size exactly.
    EXPECT_EQ(bytes->body.size(), pack->at("size").get<size_t>());

    const nlohmann::json pages = list("/api/v1/courses/102/pages");
    EXPECT_GE(pages.size(), 40u);
    const nlohmann::json modules = list("/api/v1/courses/102/modules?include%5B%5D=items");
    EXPECT_EQ(modules.size(), 8u);
    size_t items = 0;
    std::set<std::string> kinds;
    // Items are counted across all modules, and every item type seen is collected.
    for (const auto &module : modules)
        for (const auto &item : module.at("items")) {
            ++items;
            kinds.insert(item.at("type").get<std::string>());
        }
    EXPECT_GE(items, 150u);
    EXPECT_EQ(kinds, (std::set<std::string>{"Assignment", "Discussion", "ExternalTool", "ExternalUrl", "File", "Page",
                                            "Quiz", "SubHeader"}));
    // The per-module items endpoint for module 691 must agree with the items embedded for the
    // third module of the listing.
    EXPECT_EQ(list("/api/v1/courses/102/modules/691/items").size(), modules.at(2).at("items").size());
}

TEST_F(DemoSchoolBigCourseTest, PagesLinkCourseFilesVerifierAddressesAndTheOutsideSite)
{
    const ContentOverlay &overlay = server->overlay();
    const std::string outside = overlay.outsideSiteOrigin();
    // The outside site has its own origin, distinct from the school's base URL.
    ASSERT_FALSE(outside.empty());
    EXPECT_NE(outside, server->baseUrl());

    const nlohmann::json readings = parseBody(get("/api/v1/courses/102/pages/outside-readings"));
    const std::string body = readings.at("body");
    // The @OUTSIDE@ placeholder in the page body must already be replaced by the live origin when
    // the page is served.
    EXPECT_NE(body.find(outside + "/handouts/sampling-distributions.pdf"), std::string::npos);
    EXPECT_EQ(body.find("@OUTSIDE@"), std::string::npos);
    EXPECT_NE(body.find("http://10.0.0.5/"), std::string::npos);

    const nlohmann::json practice = parseBody(get("/api/v1/courses/102/pages/unit-4-practice-problems"));
    // Practice pages link files through verifier URLs, and lecture notes link them through the
    // school's /courses/102/files/ addresses.
    EXPECT_NE(practice.at("body").get<std::string>().find("verifier="), std::string::npos);
    const nlohmann::json notes = parseBody(get("/api/v1/courses/102/pages/unit-3-lecture-notes"));
    EXPECT_NE(notes.at("body").get<std::string>().find(server->baseUrl() + "/courses/102/files/"), std::string::npos);

    // The outside site answers without credentials and records what it was asked.
    httplib::Client site(outside);
    waitOnlyForHangs(site);
    const auto pdf = site.Get("/handouts/sampling-distributions.pdf");
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->status, 200);
    EXPECT_EQ(pdf->body.rfind("%PDF-", 0), 0u);
    const auto big = site.Get("/data/census-income-full.txt");
    ASSERT_TRUE(big);
    EXPECT_GT(big->body.size(), 10'000'000u);
    // Every row holds plausible numbers, however far down the table it is.
    std::istringstream table(big->body);
    std::string line;
    // The first getline skips the header row.
    std::getline(table, line);
    size_t rows = 0, implausible = 0;
    while (std::getline(table, line)) {
        ++rows;
        std::vector<long> fields;
        std::istringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field.starts_with("region-") ? 0 : std::stol(field));
        // A row counts as implausible unless it has four fields, with the third in [1000, 91000)
        // and the fourth in [20000, 100000).
        if (fields.size() != 4 || fields[2] < 1000 || fields[2] >= 91000 || fields[3] < 20000 || fields[3] >= 100000)
            ++implausible;
    }
    EXPECT_GT(rows, 100'000u);
    EXPECT_EQ(implausible, 0u);
    EXPECT_EQ(site.Get("/nothing-here")->status, 404);
    // The site records paths in the order it was asked, including the 404 for "/nothing-here".
    EXPECT_EQ(overlay.outsideSiteRequests(),
              (std::vector<std::string>{"/handouts/sampling-distributions.pdf", "/data/census-income-full.txt",
                                        "/nothing-here"}));
}

TEST_F(DemoSchoolBigCourseTest, HooksEditPagesAndReplaceAndAddFiles)
{
    ContentOverlay &overlay = server->overlay();

    // A page of the big course and a page of a sample course, edited: new body, later date.
    for (const auto &[course, slug] : {std::pair{102, "unit-2-overview"}, std::pair{101, "lab-safety-rules"}}) {
        SCOPED_TRACE(slug);
        const std::string path = "/api/v1/courses/" + std::to_string(course) + "/pages/" + slug;
        const nlohmann::json before = parseBody(get(path));
        ASSERT_TRUE(overlay.editPage(course, slug, "<p>Edited body</p>"));
        const nlohmann::json after = parseBody(get(path));
        EXPECT_EQ(after.at("body"), "<p>Edited body</p>");
        // updated_at values are compared as strings, which follow time order for equal-width
        // timestamps of the form seen below.
        EXPECT_GT(after.at("updated_at").get<std::string>(), before.at("updated_at").get<std::string>());
        EXPECT_EQ(after.at("title"), before.at("title"));
        const nlohmann::json listed = list("/api/v1/courses/" + std::to_string(course) + "/pages");
        ASSERT_NE(withName(listed, "url", slug), nullptr);
        EXPECT_EQ(withName(listed, "url", slug)->at("updated_at"), after.at("updated_at"));
        // The edit must replace the listed page, not add a second entry under the same slug.
        EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [&](const auto &p) { return p.at("url") == slug; }), 1);
    }
    // editPage returns false for a slug the course does not have.
    EXPECT_FALSE(overlay.editPage(101, "no-such-page", "<p>x</p>"));

    // A sample file replaced: the old id is gone, the new one has the filename and new bytes.
    const SampleFile &sample = server->sample().files.front();
    // replaceFile returns the new id. It returns 0 when the old id does not exist, as checked
    // below.
    const std::int64_t replaced = overlay.replaceFile(sample.id, "new notes");
    ASSERT_GT(replaced, 0);
    EXPECT_EQ(get("/api/v1/files/" + std::to_string(sample.id))->status, 404);
    // The old id is gone from the file API and from its download URL alike.
    EXPECT_EQ(get(targetOn(server->baseUrl(), server->fileDownloadUrl(sample.id)), false)->status, 404);
    const nlohmann::json record = parseBody(get("/api/v1/files/" + std::to_string(replaced)));
    EXPECT_EQ(record.at("filename"), sample.filename);
    // "new notes" is nine bytes, so the record's size reflects the replacement.
    EXPECT_EQ(record.at("size"), 9);
    EXPECT_EQ(get(targetOn(server->baseUrl(), record.at("url")), false)->body, "new notes");
    const nlohmann::json courseFiles = list("/api/v1/courses/" + std::to_string(sample.courseId) + "/files");
    // The course listing now points the same display name at the new id.
    EXPECT_EQ(withName(courseFiles, "display_name", sample.displayName)->at("id"), replaced);
    EXPECT_EQ(overlay.replaceFile(sample.id, "again"), 0) << "the old id no longer exists";

    // A big-course file replaced and a file added, then updated in place under its id.
    const nlohmann::json filesBefore = bigFiles();
    const nlohmann::json *lecture = withName(filesBefore, "display_name", "Lecture 3.1 Notes.pdf");
    ASSERT_NE(lecture, nullptr);
    const std::int64_t newLecture = overlay.replaceFile(lecture->at("id"), "%PDF-1.4 new");
    const nlohmann::json filesAfter = bigFiles();
    EXPECT_EQ(withName(filesAfter, "display_name", "Lecture 3.1 Notes.pdf")->at("id"), newLecture);
    // Replacing a file swaps its record in place, so the listing does not grow.
    EXPECT_EQ(filesAfter.size(), filesBefore.size());
    const std::int64_t added = overlay.addFile(103, "Extra Reading.txt", "text/plain", "More to read.");
    const nlohmann::json addedRecord = parseBody(get("/api/v1/courses/103/files/" + std::to_string(added)));
    // The filename field writes the space in the display name as '+'.
    EXPECT_EQ(addedRecord.at("filename"), "Extra+Reading.txt");
    // A file id is found only under the course it was added to.
    EXPECT_EQ(get("/api/v1/courses/101/files/" + std::to_string(added))->status, 404) << "a file of another course";
    // updateFile keeps the id and sets both the bytes and the given date.
    ASSERT_TRUE(overlay.updateFile(added, "Changed text.", "2020-01-01T00:00:00Z"));
    const nlohmann::json updated = parseBody(get("/api/v1/files/" + std::to_string(added)));
    EXPECT_EQ(updated.at("updated_at"), "2020-01-01T00:00:00Z");
    EXPECT_EQ(get(targetOn(server->baseUrl(), updated.at("url")), false)->body, "Changed text.");

    // The overlay's answers need credentials like every other API answer.
    EXPECT_EQ(get("/api/v1/courses/102/pages", false)->status, 401);
    EXPECT_EQ(get("/api/v1/files/" + std::to_string(added), false)->status, 401);
}

TEST_F(DemoSchoolBigCourseTest, FilesReachedOnlyFromTheSyllabusAndTopicsAreHiddenFromTheList)
{
    const nlohmann::json files = bigFiles();
    const ContentOverlay &overlay = server->overlay();
    std::map<std::string, std::int64_t> hidden;
    // Files with `listed` false are the ones hidden from the list. Exactly four are expected.
    for (const OverlayFile &file : overlay.files(102))
        if (!file.listed)
            hidden[file.displayName] = file.id;
    ASSERT_EQ(hidden.size(), 4u);
    for (const auto &[name, id] : hidden) {
        SCOPED_TRACE(name);
        // A hidden file is absent from the list, yet its record still opens by id.
        EXPECT_EQ(withName(files, "display_name", name), nullptr) << "not in the file list";
        // Their records still open, as Canvas opens a file the student may see.
        EXPECT_EQ(parseBody(get("/api/v1/files/" + std::to_string(id))).at("display_name"), name);
    }

    // The syllabus links one; an announcement links one and attaches one; a discussion attaches one.
    const nlohmann::json course = parseBody(get("/api/v1/courses/102?include[]=syllabus_body"));
    // The syllabus links one hidden file by its id, and it keeps the sample's own text.
    EXPECT_NE(course.at("syllabus_body").get<std::string>().find("/files/" + std::to_string(hidden["Course Policies.pdf"])),
              std::string::npos);
    EXPECT_NE(course.at("syllabus_body").get<std::string>().find("Formula Sheet"), std::string::npos)
        << "the sample's own syllabus stays";
    const nlohmann::json announcements = list("/api/v1/courses/102/discussion_topics?only_announcements=true");
    const nlohmann::json *clarification = withName(announcements, "title", "Problem set 3 clarification");
    ASSERT_NE(clarification, nullptr);
    ASSERT_EQ(clarification->at("attachments").size(), 1u);
    const nlohmann::json &attachment = clarification->at("attachments").at(0);
    EXPECT_EQ(attachment.at("id"), hidden["Midterm Formula Sheet.pdf"]);
    // Each attachment carries the same fields as a file record.
    for (const char *key : {"display_name", "filename", "content-type", "url", "size", "updated_at"})
        EXPECT_TRUE(attachment.contains(key)) << key;
    const nlohmann::json *hours = withName(announcements, "title", "Office hours moved");
    ASSERT_NE(hours, nullptr);
    EXPECT_NE(hours->at("message").get<std::string>().find("verifier="), std::string::npos);
    const nlohmann::json discussions = list("/api/v1/courses/102/discussion_topics");
    const nlohmann::json *groups = withName(discussions, "title", "Project groups");
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->at("attachments").at(0).at("id"), hidden["Project Partner Guide.txt"]);
    // A single topic fetched by id must return the same attachments as the listing.
    const nlohmann::json one = parseBody(get("/api/v1/courses/102/discussion_topics/" + std::to_string(groups->at("id").get<std::int64_t>())));
    EXPECT_EQ(one.at("attachments"), groups->at("attachments"));
}

TEST_F(DemoSchoolBigCourseTest, AHiddenFilesTabRefusesTheListButNotTheFiles)
{
    ContentOverlay &overlay = server->overlay();
    // Hiding the files tab affects only the file list of course 102.
    overlay.setFilesTabHidden(102, true);
    const auto refused = get("/api/v1/courses/102/files");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    // The refusal uses the errors/status JSON shape seen here.
    EXPECT_EQ(parseBody(refused).at("errors").at(0).at("message"), "user not authorized to perform that action");
    EXPECT_EQ(parseBody(refused).at("status"), "unauthorized");
    EXPECT_EQ(refused->get_header_value("WWW-Authenticate"), "") << "the session stands";
    const std::int64_t id = overlay.files(102).front().id;
    // A single file of the hidden course still opens, and other courses keep their lists.
    EXPECT_EQ(get("/api/v1/courses/102/files/" + std::to_string(id))->status, 200);
    EXPECT_EQ(get("/api/v1/courses/101/files")->status, 200) << "other courses keep theirs";
    overlay.setFilesTabHidden(102, false);
    EXPECT_EQ(get("/api/v1/courses/102/files")->status, 200);
}

TEST_F(DemoSchoolBigCourseTest, TheFileStoreServesBytesOnlyWithAFreshToken)
{
    // With the file host on, a download answers 302 to the store with a token in the query.
    server->setFileHost(true);
    const OverlayFile notes = server->overlay().files(102).front();
    const std::string download = "/files/" + std::to_string(notes.id) + "/download?download_frd=1&verifier=" + notes.verifier;
    const auto hop = get(download, false);
    ASSERT_TRUE(hop);
    ASSERT_EQ(hop->status, 302);
    const std::string location = hop->get_header_value("Location");
    const std::string store = server->fileHostOrigin();
    ASSERT_FALSE(store.empty());
    // The Location must begin with the store origin and that file's path.
    ASSERT_EQ(location.rfind(store + "/files/" + std::to_string(notes.id) + "/", 0), 0u) << location;
    EXPECT_NE(location.find("token="), std::string::npos);

    httplib::Client storeClient(store);
    waitOnlyForHangs(storeClient);
    // The store origin is cut off so that the store client can request the path alone.
    const std::string target = location.substr(store.size());
    const auto bytes = storeClient.Get(target);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->status, 200);
    EXPECT_EQ(bytes->body, *notes.bytes);
    // The token holds for a minute on the school's clock, and only for its own file.
    server->advanceClock(std::chrono::seconds(61));
    EXPECT_EQ(storeClient.Get(target)->status, 401);
    // The token is moved onto file 1 by keeping everything after the slash that follows the id.
    // For example, "/files/58001/x?token=t" becomes "/files/1/x?token=t".
    const std::string elsewhere = "/files/1" + target.substr(target.find('/', 7));
    EXPECT_EQ(storeClient.Get(elsewhere)->status, 401);
    EXPECT_EQ(storeClient.Get("/files/1/x?token=made-up")->status, 401);

    const auto fetches = server->fileHostFetches();
    // Four store fetches were made: the good one, the expired one, the wrong file and the made-up
    // token.
    ASSERT_EQ(fetches.size(), 4u);
    EXPECT_EQ(fetches[0].fileId, notes.id);
    EXPECT_EQ(fetches[0].status, 200);
    EXPECT_EQ(server->fileDownloadCounts(), (std::map<std::int64_t, int>{{notes.id, 1}}));
    server->clearRequests();
    // clearRequests also empties the store's fetch record.
    EXPECT_TRUE(server->fileHostFetches().empty());

    // Switched off, the school serves the bytes itself again.
    server->setFileHost(false);
    EXPECT_EQ(get(download, false)->status, 200);
    // Downloads served by the school itself still show one count for the file.
    EXPECT_EQ(server->fileDownloadCounts(), (std::map<std::int64_t, int>{{notes.id, 1}}));
}

TEST_F(DemoSchoolBigCourseTest, OneFileFailsOrIsHeldWhereverItsBytesAreServed)
{
    const OverlayFile notes = server->overlay().files(102).front();
    const OverlayFile other = server->overlay().files(102).at(1);
    const auto download = [](const OverlayFile &file) {
        return "/files/" + std::to_string(file.id) + "/download?download_frd=1&verifier=" + file.verifier;
    };
    // The same failure and hold checks run once through the store and once from the school.
    for (const bool store : {true, false}) {
        SCOPED_TRACE(store ? "from the file store" : "from the school");
        server->setFileHost(store);
        // Follows the hop to the store, as a client does.
        const auto fetch = [&](const OverlayFile &file) {
            auto answer = get(download(file), false);
            // Any answer other than a redirect, including the school's own bytes, is returned as
            // it is.
            if (!answer || answer->status != 302)
                return answer;
            const std::string location = answer->get_header_value("Location");
            httplib::Client storeClient(server->fileHostOrigin());
            waitOnlyForHangs(storeClient);
            return storeClient.Get(location.substr(server->fileHostOrigin().size()));
        };

        // Failing one file's downloads must leave the other file untouched. The error body must be
        // JSON.
        server->failFileDownloads(notes.id, 500);
        const auto failed = fetch(notes);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->status, 500);
        EXPECT_FALSE(parseBody(failed).is_discarded()) << failed->body;
        EXPECT_EQ(fetch(other)->status, 200) << "only the one file fails";

        // Held: the request waits, nothing sent, until released; then the bytes come.
        server->clearFaults();
        server->holdFileDownloads(notes.id);
        std::optional<httplib::Result> held;
        std::thread client([&] { held = fetch(notes); });
        // `held` must still be empty once the server reports the hold, which shows that nothing
        // was answered before the release.
        waitForHeldDownload();
        EXPECT_EQ(server->heldFileDownloads(), 1);
        EXPECT_FALSE(held.has_value());
        server->releaseFileDownloads(notes.id);
        client.join();
        ASSERT_TRUE(held && *held);
        EXPECT_EQ((*held)->status, 200);
        EXPECT_EQ((*held)->body, *notes.bytes);
        // After the release the held count is back to zero.
        EXPECT_EQ(server->heldFileDownloads(), 0);
    }

    // A download still held when the school stops ends with it.
    server->holdFileDownloads(notes.id);
    std::thread client([&] { get(download(notes), false); });
    waitForHeldDownload();
    // Stopping the server must end the held request, or join would never return.
    server->stop();
    client.join();
}

TEST_F(DemoSchoolBigCourseTest, HooksAreSafeWhileRequestsRun)
{
    ContentOverlay &overlay = server->overlay();
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    // The reader keeps listing files and pages while the main thread replaces and edits. Any
    // missing answer, non-200 status or body that is not a JSON array counts as a failure.
    std::thread reader([&] {
        httplib::Client client(server->baseUrl());
        waitOnlyForHangs(client);
        const httplib::Headers headers{{"Authorization", "Bearer " + server->options().acceptedToken}};
        while (!done) {
            for (const char *path : {"/api/v1/courses/102/files?per_page=100", "/api/v1/courses/102/pages?per_page=100",
                                     "/api/v1/courses/101/files"}) {
                const auto result = client.Get(path, headers);
                if (!result || result->status != 200 || !nlohmann::json::parse(result->body, nullptr, false).is_array())
                    ++failures;
            }
        }
    });
    // Each replaceFile returns a new id, which is carried into the next round. After fifty rounds,
    // exactly one Churn.txt should be listed.
    std::int64_t id = overlay.addFile(102, "Churn.txt", "text/plain", "0");
    for (int i = 0; i < 50; ++i) {
        id = overlay.replaceFile(id, std::to_string(i));
        overlay.editPage(102, "unit-1-overview", "<p>" + std::to_string(i) + "</p>");
    }
    // The reader stops only after all edits are done, so its requests overlap the whole churn.
    done = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    const nlohmann::json files = bigFiles();
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const auto &f) { return f.at("display_name") == "Churn.txt"; }), 1);
}

} // namespace
