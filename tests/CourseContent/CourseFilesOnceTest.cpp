// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The big course synced and ingested the way "Sync Data" does it, over real HTTP, with its file
// bytes on Canvas's file store: every file the student can reach is fetched once per sync (the
// sync's steps, the links they resolve and the ingestion after them share the fetches), never
// again while it is unchanged, and after a teacher's edits exactly what changed; a replaced file
// leaves no old copy or text behind. The same course with its Files tab hidden, and the files
// reached only from its syllabus and topics.
#include "CourseSyncTestSupport.h"

#include "CourseContent/StoredFileIndex.h"
#include "Dashboard/CourseContentCardState.h"
#include "fakes/GeminiStandIn.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <map>
#include <set>

using namespace CourseSyncTest;

namespace {

constexpr qint64 bigCourse = 102;

class CourseFilesOnce : public SchoolFixture
{
protected:
    void SetUp() override
    {
        SchoolFixture::SetUp();
        school.setFileHost(true);
        // Scans and maths PDFs go to the stand-in Gemini, never the real one.
        standIn.emplace(environment.dataDir());
    }

    void TearDown() override
    {
        SchoolFixture::TearDown();
        standIn.reset();
    }

    // Every file of the course a student can reach and that the app reads: listed or reached
    // from a module, a page, the syllabus or a topic; locked files, a record whose bytes are
    // never served, files too large for every reader and files of a kind nothing reads left out.
    std::set<std::int64_t> reachableFiles() const
    {
        const auto readable = [](const std::string &filename, const std::string &contentType) {
            CanvasFile file;
            file.filename = QString::fromStdString(filename);
            file.contentType = QString::fromStdString(contentType);
            return CourseContentViewModel::isReadableFile(file);
        };
        std::set<std::int64_t> ids;
        for (const demoschool::OverlayFile &file : school.overlay().files(bigCourse))
            if (file.hasUrl && file.served && file.size <= CourseContentViewModel::maxFileBytes
                && readable(file.filename, file.contentType))
                ids.insert(file.id);
        for (const demoschool::SampleFile &file : school.sample().files)
            if (file.courseId == bigCourse && !file.lockedForUser && readable(file.filename, file.contentType))
                ids.insert(file.id);
        return ids;
    }

    std::int64_t fileNamed(const std::string &name) const
    {
        for (const auto &file : school.overlay().files(bigCourse))
            if (file.displayName == name)
                return file.id;
        ADD_FAILURE() << "no file " << name;
        return 0;
    }

    QString ingestionFile(const QString &name) const
    {
        return environment.dataDir() + QStringLiteral("/ingestion/102/") + name;
    }
    std::set<std::string> savedItemIds() const
    {
        std::set<std::string> ids;
        const QByteArray bytes = readBytes(ingestionFile(QStringLiteral("parsed_content.json")));
        for (const auto &item : nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false))
            ids.insert(item.at("id").get<std::string>());
        return ids;
    }
    // The ingestion's record of downloaded files, by file id.
    nlohmann::json fileMetadata() const
    {
        const QByteArray bytes = readBytes(ingestionFile(QStringLiteral("file_metadata.json")));
        const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        return json.is_object() && json.contains("entries") ? json.at("entries") : nlohmann::json::object();
    }

    // Syncs, waits for the ingestion the sync hands the course to, and expects both to complete.
    void syncAndIngestCourse(CourseContentViewModel &model)
    {
        ASSERT_EQ(syncAndIngest(model), CourseSyncOutcome::completed);
        ASSERT_TRUE(QFileInfo::exists(ingestionFile(QStringLiteral("sync_report.json"))));
    }

    std::optional<GeminiStandIn> standIn;
};

TEST_F(CourseFilesOnce, EachFileOncePerSyncNoneWhenUnchangedAndOnlyWhatATeacherChanged)
{
    auto model = makeModel(bigCourse, QStringLiteral("Introduction to Statistics"));
    syncAndIngestCourse(*model);

    // One sync and its ingestion: every reachable file fetched exactly once.
    const std::map<std::int64_t, int> first = school.fileDownloadCounts();
    std::set<std::int64_t> fetched;
    for (const auto &[id, count] : first) {
        EXPECT_EQ(count, 1) << "file " << id << " was fetched " << count << " times";
        fetched.insert(id);
    }
    EXPECT_EQ(fetched, reachableFiles());
    // Documents on another site are fetched once too; a private host and a relative path never.
    std::map<std::string, int> outside;
    for (const std::string &path : school.overlay().outsideSiteRequests())
        ++outside[path];
    for (const auto &[path, count] : outside)
        EXPECT_EQ(count, 1) << path;
    EXPECT_FALSE(outside.contains("/handouts/local-copy.pdf"));
    const std::int64_t reading = fileNamed("Reading 2 - Probability.txt");
    ASSERT_TRUE(fileMetadata().contains(std::to_string(reading)));
    ASSERT_TRUE(QFileInfo::exists(coursePath(bigCourse, QStringLiteral("text/file_%1.txt").arg(reading))));
    ASSERT_TRUE(QFileInfo::exists(ingestionFile(QStringLiteral("raw_files/%1.txt").arg(reading))));

    // Nothing changed: the second sync and its ingestion fetch no file of the course.
    school.clearRequests();
    syncAndIngestCourse(*model);
    EXPECT_TRUE(school.fileDownloadCounts().empty()) << school.fileDownloadCounts().size() << " files fetched again";

    // A teacher edits a page, replaces a file under its name, changes one in place and adds one.
    demoschool::ContentOverlay &overlay = school.overlay();
    const std::int64_t glossary = fileNamed("Glossary.md");
    std::string notesBody;
    for (const demoschool::OverlayPage &page : overlay.pages(bigCourse))
        if (page.slug == "unit-3-lecture-notes")
            notesBody = page.body;
    ASSERT_FALSE(notesBody.empty());
    ASSERT_TRUE(overlay.editPage(bigCourse, "unit-3-lecture-notes", notesBody + "<p>Revised.</p>"));
    const std::int64_t replaced = overlay.replaceFile(reading, "Reading 2, revised: conditional probability first.");
    ASSERT_TRUE(overlay.updateFile(glossary, "# Glossary\n\n**Power**: the chance to detect a real effect.\n",
                                   "2026-03-03T09:00:00Z"));
    const std::int64_t added = overlay.addFile(bigCourse, "New Handout.txt", "text/plain", "A handout on the bootstrap.");
    school.clearRequests();
    syncAndIngestCourse(*model);
    std::set<std::int64_t> changed;
    for (const auto &[id, count] : school.fileDownloadCounts()) {
        EXPECT_EQ(count, 1) << id;
        changed.insert(id);
    }
    EXPECT_EQ(changed, (std::set<std::int64_t>{replaced, glossary, added}));
    EXPECT_EQ(requestsTo(apiPath(bigCourse, "/pages/unit-3-lecture-notes")).size(), 1u)
        << "the edited page, by the sync; the ingestion reads what the sync fetched";

    // The replaced file left nothing behind: one copy under its name, holding the new bytes, its
    // text only, and in the ingestion store neither its raw copy, its record nor its item.
    EXPECT_EQ(readBytes(coursePath(bigCourse, "files/Reading+2+-+Probability.txt")),
              QByteArray("Reading 2, revised: conditional probability first."));
    QStringList copies = entries(coursePath(bigCourse, "files")).filter(QStringLiteral("Reading+2"));
    EXPECT_EQ(copies, QStringList{QStringLiteral("Reading+2+-+Probability.txt")});
    EXPECT_FALSE(QFileInfo::exists(coursePath(bigCourse, QStringLiteral("text/file_%1.txt").arg(reading))));
    EXPECT_TRUE(readText(coursePath(bigCourse, QStringLiteral("text/file_%1.txt").arg(replaced))).contains(QStringLiteral("revised")));
    EXPECT_FALSE(fileMetadata().contains(std::to_string(reading)));
    EXPECT_TRUE(fileMetadata().contains(std::to_string(replaced)));
    const QStringList raw = QDir(ingestionFile(QStringLiteral("raw_files"))).entryList(QDir::Files);
    EXPECT_FALSE(raw.contains(QString::number(reading) + QStringLiteral(".txt")));
    EXPECT_TRUE(raw.contains(QString::number(replaced) + QStringLiteral(".txt")));
    EXPECT_FALSE(savedItemIds().contains("file_" + std::to_string(reading)));
    EXPECT_TRUE(savedItemIds().contains("file_" + std::to_string(replaced)));
    EXPECT_TRUE(readText(coursePath(bigCourse, QStringLiteral("text/file_%1.txt").arg(glossary))).contains(QStringLiteral("Power")));
}

TEST_F(CourseFilesOnce, FilesReachedFromTheSyllabusTopicsAndModulesAreTakenInWhenTheFilesTabIsHidden)
{
    school.overlay().setFilesTabHidden(bigCourse, true);
    auto model = makeModel(bigCourse, QStringLiteral("Introduction to Statistics"));
    LogCapture log;
    syncAndIngestCourse(*model);
    EXPECT_FALSE(log.linesContaining(QStringLiteral("Could not fetch file list")).isEmpty()) << "the list was refused";

    // The syllabus's, the announcements' and the discussion's files: in the cache with their
    // text, and in the ingestion store as documents of the record that reaches them.
    const std::int64_t policies = fileNamed("Course Policies.pdf");
    const std::int64_t formulas = fileNamed("Midterm Formula Sheet.pdf");
    const std::int64_t week9 = fileNamed("Week 9 Reading.txt");
    const std::int64_t partners = fileNamed("Project Partner Guide.txt");
    const QStringList stored = entries(coursePath(bigCourse, "files"));
    for (const char *name : {"Course+Policies.pdf", "Midterm+Formula+Sheet.pdf", "Week+9+Reading.txt", "Project+Partner+Guide.txt"})
        EXPECT_TRUE(stored.contains(QString::fromLatin1(name))) << name;
    const QString syllabus = readText(coursePath(bigCourse, "text/syllabus.txt"));
    EXPECT_TRUE(syllabus.contains(LinkedFileResolver::linkedDocumentsMarker));
    EXPECT_TRUE(syllabus.contains(QStringLiteral("[PDF]")));
    QString announcements;
    for (const QString &name : entries(coursePath(bigCourse, "text")).filter(QStringLiteral("announcement_")))
        announcements += readText(coursePath(bigCourse, "text/" + name));
    EXPECT_EQ(announcements.count(LinkedFileResolver::linkedDocumentsMarker), 2) << "one document in each announcement";
    QString discussions;
    for (const QString &name : entries(coursePath(bigCourse, "text")).filter(QStringLiteral("discussion_")))
        discussions += readText(coursePath(bigCourse, "text/" + name));
    EXPECT_TRUE(discussions.contains(LinkedFileResolver::linkedDocumentsMarker));

    const std::set<std::string> items = savedItemIds();
    const auto holds = [&](const std::string &prefix, std::int64_t fileId) {
        return std::any_of(items.begin(), items.end(), [&](const std::string &id) {
            return id.rfind(prefix, 0) == 0 && id.ends_with("_" + std::to_string(fileId));
        });
    };
    EXPECT_TRUE(holds("syllabus_linked_102", policies));
    EXPECT_TRUE(holds("announcement_linked_", formulas));
    EXPECT_TRUE(holds("announcement_linked_", week9));
    EXPECT_TRUE(holds("discussion_linked_", partners));

    // The module items' files made the ingestion's file record despite the refused list.
    EXPECT_GT(fileMetadata().size(), 10u);
    // A file only a module reaches is a course file of the index; one a page links, that page's document.
    EXPECT_TRUE(items.contains("file_" + std::to_string(fileNamed("Exam Scores.csv"))));
    EXPECT_TRUE(holds("page_linked_unit-3-lecture-notes", fileNamed("Lecture 3.1 Notes.pdf")));

    // And still each file once.
    for (const auto &[id, count] : school.fileDownloadCounts())
        EXPECT_EQ(count, 1) << id;
}

// A file of a kind nothing here reads (an archive, a video) is not downloaded or kept: the sync
// says why it skipped it, its text names what it is, and the ingestion lists it as skipped.
TEST_F(CourseFilesOnce, AFileNothingReadsIsSkippedWithItsReasonNotDownloaded)
{
    const std::int64_t photos =
        school.overlay().addFile(bigCourse, "Lab photos.zip", "application/zip", std::string(40'000, 'z'));
    auto model = makeModel(bigCourse, QStringLiteral("Introduction to Statistics"));
    LogCapture log;
    syncAndIngestCourse(*model);

    EXPECT_FALSE(school.fileDownloadCounts().contains(photos)) << "its bytes were fetched";
    EXPECT_FALSE(QFileInfo::exists(coursePath(bigCourse, "files/Lab+photos.zip")));
    EXPECT_FALSE(QFileInfo::exists(coursePath(bigCourse, "files/Lab photos.zip")));
    EXPECT_EQ(log.linesContaining(QStringLiteral("⏭️ [Content] Skipped 'Lab photos.zip': no reader for application/zip files"))
                  .size(),
              1);
    EXPECT_EQ(readText(coursePath(bigCourse, QStringLiteral("text/file_%1.txt").arg(photos))),
              QStringLiteral("File: Lab photos.zip (application/zip)"));
    const QByteArray report = readBytes(ingestionFile(QStringLiteral("sync_report.json")));
    const auto skipped = nlohmann::json::parse(report.constBegin(), report.constEnd(), nullptr, false).at("skippedFiles");
    const auto entry = std::find_if(skipped.begin(), skipped.end(),
                                    [&](const nlohmann::json &file) { return file.at("fileId") == photos; });
    ASSERT_NE(entry, skipped.end());
    EXPECT_EQ(entry->at("reason"), "Unsupported format: zip");
    // Nor is any other file of a kind nothing reads: the video, the spreadsheet, the picture.
    for (const char *name : {"Week 5 Lecture Recording.mp4", "Gradebook Template.xlsx", "Histogram.png"}) {
        const std::int64_t id = fileNamed(name);
        EXPECT_FALSE(school.fileDownloadCounts().contains(id)) << name;
    }
}

// The card's Files list: every file by the name Canvas shows it by ("Lab Safety Briefing.docx",
// not Canvas's "filename" "Lab+Safety+Briefing.docx"), and after the downloaded ones each file the
// sync passed over on purpose, with why and a way to open it on the school's site; a relaunch
// shows the same.
TEST_F(CourseFilesOnce, TheFilesListNamesFilesAsCanvasShowsThemAndListsThoseNotDownloadedWithWhy)
{
    auto model = makeModel(bigCourse, QStringLiteral("Introduction to Statistics"));
    syncAndIngestCourse(*model);

    const auto rowsOf = [](CourseContentViewModel &content) {
        CourseContentCardState card;
        card.setContent(&content);
        card.applyPendingChanges();
        std::map<QString, QVariantMap> rows;
        for (const QVariantMap &row : card.files()->rows())
            rows[row.value(QStringLiteral("name")).toString()] = row;
        return rows;
    };
    for (const bool relaunched : {false, true}) {
        SCOPED_TRACE(relaunched ? "after a relaunch" : "after the sync");
        auto reopened = relaunched ? makeModel(bigCourse) : nullptr;
        const std::map<QString, QVariantMap> rows = rowsOf(relaunched ? *reopened : *model);

        const QVariantMap reading = rows.count(QStringLiteral("Reading 2 - Probability.txt"))
                                        ? rows.at(QStringLiteral("Reading 2 - Probability.txt"))
                                        : QVariantMap();
        ASSERT_FALSE(reading.isEmpty()) << "listed by its stored name";
        EXPECT_TRUE(reading.value(QStringLiteral("downloaded")).toBool());
        EXPECT_TRUE(reading.value(QStringLiteral("path")).toString().endsWith(QStringLiteral("/Reading+2+-+Probability.txt")));
        for (const auto &[name, row] : rows) {
            if (row.value(QStringLiteral("downloaded")).toBool()) {
                EXPECT_FALSE(name.contains(QLatin1Char('+'))) << name.toStdString();
            }
        }

        const struct
        {
            const char *name;
            const char *note;
        } passedOver[] = {
            {"Week 5 Lecture Recording.mp4", "Not downloaded: videos are not read"},
            {"Gradebook Template.xlsx", "Not downloaded: files of this kind are not read"},
            {"Complete Lecture Archive.pdf", "Not downloaded: larger than 50 MB"},
        };
        for (const auto &file : passedOver) {
            SCOPED_TRACE(file.name);
            ASSERT_EQ(rows.count(QString::fromUtf8(file.name)), 1u);
            const QVariantMap &row = rows.at(QString::fromUtf8(file.name));
            EXPECT_FALSE(row.value(QStringLiteral("downloaded")).toBool());
            EXPECT_EQ(row.value(QStringLiteral("note")).toString(), QString::fromUtf8(file.note));
            EXPECT_EQ(row.value(QStringLiteral("fileId")).toLongLong(), fileNamed(file.name));
        }
    }

    // A record of stored files from before display names were kept learns them on the next sync,
    // with nothing downloaded for it.
    const QString recordPath = coursePath(bigCourse, QStringLiteral("files_index.json"));
    const QByteArray withNames = readBytes(recordPath);
    static const QRegularExpression displayName(QStringLiteral(R"("display_name":"[^"]*",?)"));
    {
        QFile record(recordPath);
        ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
        record.write(QString::fromUtf8(withNames).remove(displayName).toUtf8());
    }
    ASSERT_FALSE(readBytes(recordPath).contains("display_name"));
    school.clearRequests();
    syncAndIngestCourse(*model);
    EXPECT_TRUE(school.fileDownloadCounts().empty());
    const auto relearned = StoredFileIndex::decode(readBytes(recordPath));
    ASSERT_TRUE(relearned.has_value());
    EXPECT_EQ(relearned->entries(), StoredFileIndex::decode(withNames)->entries());
    for (const auto &entry : relearned->entries())
        EXPECT_TRUE(entry.displayName.has_value()) << entry.name.toStdString();

    // Each opens on the school's site, in the study browser as Canvas's pages do.
    CourseContentCardState card;
    card.setContent(model.get());
    card.baseURLForTesting = baseURL;
    std::optional<QUrl> opened;
    card.openerForTesting = [&](const QUrl &address, const QString &, std::optional<qint64>) { opened = address; };
    const std::int64_t video = fileNamed("Week 5 Lecture Recording.mp4");
    card.openFileOnSchoolSite(double(video));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, QUrl(baseURL + QStringLiteral("/courses/102/files/%1").arg(video)));
    opened.reset();
    card.openFileOnSchoolSite(double(fileNamed("Reading 2 - Probability.txt")));
    EXPECT_FALSE(opened.has_value()) << "only a file the sync passed over";
}

} // namespace
