// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The demo school's big course, ingested twice over real HTTP: every kind of file and link the
// first time, and only what a teacher changed in between the second time.
#include "IngestionEngineTestSupport.h"

#include <QDir>
#include <set>

using namespace IngestionTest;

namespace {

constexpr std::int64_t bigCourse = 102;

class BigCourseIngestionTest : public EngineFixture
{
protected:
    std::int64_t fileNamed(const std::string &name) const
    {
        for (const auto &file : school.overlay().files(bigCourse))
            if (file.displayName == name)
                return file.id;
        return 0;
    }
    // Files fetched by the file step: downloads with no metadata request of the resolver before,
    // and not a topic's attachment (its metadata comes with the topic; it is in no file list).
    std::set<std::int64_t> fileStepDownloads() const
    {
        std::set<std::int64_t> viaLinks, downloaded;
        for (const auto &file : school.overlay().files(bigCourse))
            if (!file.listed)
                viaLinks.insert(file.id);
        for (const auto &request : school.requests()) {
            if (request.path.rfind("/api/v1/files/", 0) == 0)
                viaLinks.insert(std::stoll(request.path.substr(14)));
            else if (request.path.rfind("/files/", 0) == 0 && request.path.ends_with("/download"))
                downloaded.insert(std::stoll(request.path.substr(7)));
        }
        std::set<std::int64_t> result;
        for (const std::int64_t id : downloaded)
            if (!viaLinks.contains(id))
                result.insert(id);
        return result;
    }
};

TEST_F(BigCourseIngestionTest, EveryKindOfMaterialFirstThenOnlyWhatChanged)
{
    const auto first = run(bigCourse, QStringLiteral("Introduction to Statistics"));
    ASSERT_TRUE(first) << first.error().message().toStdString();

    std::map<std::string, std::string> reasons;
    for (const SkippedFile &file : first->skippedFiles)
        reasons[file.filename.toStdString()] = file.reason.toStdString();
    EXPECT_EQ(reasons["Complete Lecture Archive.pdf"], "File too large (60000000 bytes, max 50000000)");
    EXPECT_EQ(reasons["Solutions - Problem Set 7.pdf"], "No download URL available");
    EXPECT_EQ(reasons["Gradebook Template.xlsx"], "Unsupported format: xlsx");
    EXPECT_EQ(reasons["Week 5 Lecture Recording.mp4"], "Unsupported format: mp4");
    EXPECT_EQ(reasons["Histogram.png"], "Unsupported format: png");
    EXPECT_EQ(first->pagesIngested, 42);
    EXPECT_EQ(first->assignmentsIngested, 120);
    EXPECT_GT(first->filesIngested, 45);
    EXPECT_TRUE(requestsTo("/files/" + std::to_string(fileNamed("Week 5 Lecture Recording.mp4")) + "/download").empty());

    // Two files named "Lecture.pdf" keep two raw copies.
    const QStringList raw = QDir(courseFile(bigCourse, QStringLiteral("raw_files"))).entryList(QDir::Files);
    for (const char *name : {"58015.pdf", "58016.pdf"})
        EXPECT_TRUE(raw.contains(QString::fromLatin1(name))) << name;

    // Links: course files, verifier addresses and an outside site; a private host is not asked.
    const auto items = savedItems(bigCourse);
    EXPECT_TRUE(items.contains("page_linked_unit-3-lecture-notes_" + std::to_string(fileNamed("Lecture 3.1 Notes.pdf"))));
    EXPECT_TRUE(items.contains("page_linked_unit-4-practice-problems_" + std::to_string(fileNamed("Study Guide - Midterm.docx"))));
    std::vector<std::string> outsideItems;
    for (const auto &[id, item] : items)
        if (id.rfind("page_linked_outside-readings_", 0) == 0)
            outsideItems.push_back(id);
    EXPECT_EQ(outsideItems.size(), 3u) << "the PDF, the Word file and the article; not the 12 MB table";
    EXPECT_GT(gemini().requests("POST", "/v1beta/models/").size(), 0u) << "the maths PDFs were transcribed";

    // A teacher edits a page, replaces a file and adds one.
    demoschool::ContentOverlay &overlay = school.overlay();
    ASSERT_TRUE(overlay.editPage(bigCourse, "unit-2-overview", "<p>Revised: conditional probability first.</p>"));
    const std::int64_t reading = fileNamed("Reading 2 - Probability.txt");
    const std::int64_t replaced = overlay.replaceFile(reading, "Reading 2, revised edition.");
    const std::int64_t added = overlay.addFile(bigCourse, "New Handout.txt", "text/plain", "A new handout on the bootstrap.");
    const auto firstIndex = indexEntries(bigCourse);
    school.clearRequests();

    const auto second = run(bigCourse, QStringLiteral("Introduction to Statistics"));
    ASSERT_TRUE(second) << second.error().message().toStdString();
    // The replaced and the added file, and those whose parse failed last time (tried on every run).
    std::set<std::int64_t> expected{replaced, added};
    for (const IngestionError &error : first->errors)
        if (error.error.startsWith(QStringLiteral("Parse failed: ")))
            expected.insert(error.sourceId.toLongLong());
    EXPECT_EQ(fileStepDownloads(), expected);
    const auto again = savedItems(bigCourse);
    EXPECT_EQ(again.at("page_unit-2-overview").at("textContent"), "Revised: conditional probability first.");
    EXPECT_TRUE(again.contains("file_" + std::to_string(added)));
    EXPECT_FALSE(again.contains("file_" + std::to_string(reading)));
    EXPECT_TRUE(again.contains("file_" + std::to_string(replaced)));
    std::vector<std::string> outsideAgain;
    for (const auto &[id, item] : again)
        if (id.rfind("page_linked_outside-readings_", 0) == 0)
            outsideAgain.push_back(id);
    EXPECT_EQ(outsideAgain, outsideItems) << "links without a file id keep their ids from run to run";

    // Every chunk of an item that did not change is in the new index as it was.
    const auto secondIndex = indexEntries(bigCourse);
    std::size_t kept = 0;
    for (const auto &[chunkId, text] : firstIndex) {
        if (chunkId.rfind("page_unit-2-overview_", 0) == 0 || chunkId.rfind("file_", 0) == 0)
            continue;
        EXPECT_EQ(secondIndex.count(chunkId), 1u) << chunkId;
        kept += secondIndex.count(chunkId);
    }
    EXPECT_GT(kept, 100u);
    const std::string unchanged = "file_" + std::to_string(fileNamed("Reading 1 - Describing Data.txt")) + "_chunk_";
    int unchangedChunks = 0;
    for (const auto &[chunkId, text] : firstIndex) {
        if (chunkId.rfind(unchanged, 0) == 0) {
            ++unchangedChunks;
            ASSERT_TRUE(secondIndex.contains(chunkId)) << "an unchanged course file stays indexed";
            EXPECT_EQ(secondIndex.at(chunkId), text);
        }
    }
    EXPECT_GT(unchangedChunks, 10);
}

} // namespace
