// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A handout the course reaches only through a link (from a page, an announcement, a discussion,
// an assignment or the syllabus; the file itself sits in a folder hidden from students) that the
// school will not serve, as a student meets it. A failure another try may mend (a server error)
// leaves the course incomplete, with the file missing on the card and in its Files section,
// after a restart too, until a sync brings it. A refusal for good (the student may not download
// it; it is no longer on Canvas) says so in the student's words, opens the file on Canvas, and
// leaves the course synced, with the file counted as one the school does not share. Either way
// every sync asks for the file once (its indexing asks for nothing more), and once the school
// serves it, the next sync fetches it once and lists it downloaded. A file of the course's own
// list that the school refuses for good reads the same.
#include "CourseSyncTestSupport.h"

#include "CourseContent/CachedCourseContent.h"
#include "CourseContent/CourseSyncProblem.h"

using namespace CourseSyncTest;
using LinkedFrom = demoschool::ContentOverlay::LinkedFrom;

namespace {

// How the school answers for the file.
enum class Answer {
    serverError,  // its file store answers 500
    forbidden,    // its file store answers 403
    notFound,     // its file store answers 404
    unpublished,  // Canvas refuses the file's record: 401 "user not authorized to perform that action"
    deleted,      // Canvas answers the file's record with 404
};

struct LinkedFileCase
{
    const char *name;
    // Nothing: the course's own "Reading List.pdf", which its file list, a page and a module reach.
    std::optional<LinkedFrom> from;
    Answer answer;
    bool filesTabHidden = false;
};

std::ostream &operator<<(std::ostream &out, const LinkedFileCase &row)
{
    return out << row.name;
}

bool refusedForGood(Answer answer)
{
    return answer != Answer::serverError;
}

// What the Files section and the stored problem say of the file.
QString expectedNote(Answer answer)
{
    switch (answer) {
    case Answer::serverError:
        return QStringLiteral("Not downloaded: Server error (code: 500)");
    case Answer::forbidden:
    case Answer::unpublished:
        return QStringLiteral("Not downloaded: the school does not allow you to download it");
    case Answer::notFound:
    case Answer::deleted:
        return QStringLiteral("Not downloaded: it is no longer on Canvas");
    }
    return {};
}

class LinkedFile : public SchoolFixture, public ::testing::WithParamInterface<LinkedFileCase>
{
protected:
    void SetUp() override
    {
        SchoolFixture::SetUp();
        school.setFileHost(true);
        if (const auto from = GetParam().from) {
            handoutName = QStringLiteral("Week 3 Handout.txt");
            handoutText = QStringLiteral("Palermo");
            handout = school.overlay().addLinkedFile(
                history, *from, handoutName.toStdString(), "text/plain",
                "Week 3 handout\n\nThe revolutions of 1848 spread from Palermo to Paris, Vienna and Berlin within weeks.\n");
            // The same source links another handout the school serves.
            school.overlay().addLinkedFile(history, *from, "Week 3 Map.txt", "text/plain",
                                           "Week 3 map\n\nThe German states sent delegates to the Frankfurt Parliament.\n");
        } else {
            handoutName = QStringLiteral("Reading List.pdf");
            handoutText = QStringLiteral("Hobsbawm");
            handout = sampleFile(history, "Reading List.pdf").id;
        }
        if (GetParam().filesTabHidden)
            school.overlay().setFilesTabHidden(history, true);
        refuse();
    }

    void refuse()
    {
        switch (GetParam().answer) {
        case Answer::serverError:
            school.failFileDownloads(handout, 500);
            break;
        case Answer::forbidden:
            school.failFileDownloads(handout, 403);
            break;
        case Answer::notFound:
            school.failFileDownloads(handout, 404);
            break;
        case Answer::unpublished:
            school.refuseFile(handout, demoschool::FileRefusal::unpublished);
            break;
        case Answer::deleted:
            school.refuseFile(handout, demoschool::FileRefusal::deleted);
            break;
        }
    }

    // The sync and its indexing asked for the file once: its record at most once, and its bytes
    // once (not at all when its record was refused).
    void expectAskedOnce() const
    {
        const std::string id = std::to_string(handout);
        const auto records = requestsTo("/api/v1/files/" + id).size() + requestsTo(apiPath(history, "/files/" + id)).size();
        EXPECT_LE(records, 1u) << "its record was asked for more than once";
        const Answer answer = GetParam().answer;
        const bool recordRefused = answer == Answer::unpublished || answer == Answer::deleted;
        EXPECT_EQ(storeFetches(handout), recordRefused ? 0 : 1) << "its bytes were not asked for once";
    }

    CourseSyncOutcome syncAnew(CourseContentViewModel &model)
    {
        school.clearRequests();
        return syncAndIngest(model);
    }

    // What every screen of the course says while the school refuses the file.
    void expectRefused(CourseContentViewModel &model)
    {
        const Answer answer = GetParam().answer;
        CourseContentCardState card;
        card.setContent(&model);
        std::optional<QUrl> opened;
        card.openerForTesting = [&](const QUrl &address, const QString &, std::optional<qint64>) { opened = address; };

        const auto rows = fileRows(card);
        const auto row = rows.find(handoutName);
        ASSERT_NE(row, rows.end()) << "the Files section leaves the file out";
        EXPECT_FALSE(row->second.value(QStringLiteral("downloaded")).toBool());
        EXPECT_EQ(row->second.value(QStringLiteral("note")).toString(), expectedNote(answer));
        EXPECT_EQ(row->second.value(QStringLiteral("fileId")).toLongLong(), handout);
        // "Open on Canvas" shows the student what the school shows of it.
        card.openFileOnSchoolSite(double(handout));
        ASSERT_TRUE(opened.has_value());
        EXPECT_TRUE(opened->path().endsWith(QStringLiteral("/courses/%1/files/%2").arg(history).arg(handout)))
            << opened->toString().toStdString();

        if (refusedForGood(answer)) {
            // The school's answer stands: no failure, no "try again", and no secret either.
            EXPECT_EQ(cardHeader(card), QStringLiteral("Synced · 1 file the school does not share"));
            EXPECT_EQ(card.syncProblem(), QString());
            EXPECT_EQ(card.failedFiles()->count(), 0);
            EXPECT_TRUE(QFileInfo::exists(coursePath(history, QStringLiteral("sync_meta.json"))));
            EXPECT_TRUE(model.lastSynced().has_value());
            EXPECT_TRUE(model.lastEmbeddedDate().has_value()) << "the index of a synced course is not complete";
            EXPECT_EQ(card.ingestionProblem(), QString());
            return;
        }
        EXPECT_EQ(cardHeader(card), QStringLiteral("Sync incomplete: 1 file missing"));
        EXPECT_EQ(card.syncProblem(),
                  QStringLiteral("Sync incomplete: 1 file could not be downloaded. Sync again to try once more."));
        EXPECT_EQ(card.failedFilesHeading(), QStringLiteral("1 file could not be downloaded:"));
        ASSERT_EQ(card.failedFiles()->count(), 1);
        EXPECT_EQ(card.failedFiles()->rows()[0].value(QStringLiteral("name")).toString(), handoutName);
        EXPECT_EQ(card.failedFiles()->rows()[0].value(QStringLiteral("reason")).toString(),
                  QStringLiteral("Server error (code: 500)"));
        EXPECT_FALSE(QFileInfo::exists(coursePath(history, QStringLiteral("sync_meta.json"))));
        EXPECT_FALSE(model.lastSynced().has_value());
        EXPECT_FALSE(model.lastEmbeddedDate().has_value()) << "the tutor's index is recorded as complete";
        EXPECT_EQ(card.ingestionProblem(), QStringLiteral("Indexing for the AI tutor left out 1 file that could not be "
                                                          "downloaded. It takes them in at the next sync."));
    }

    std::int64_t handout = 0;
    QString handoutName;
    QString handoutText; // a phrase of its text
};

TEST_P(LinkedFile, IsCountedAsTheCoursesOwnFileUntilTheSchoolServesIt)
{
    const bool forGood = refusedForGood(GetParam().answer);
    const CourseSyncOutcome refusedOutcome = forGood ? CourseSyncOutcome::completed : CourseSyncOutcome::incomplete;

    auto model = makeModel(history, QStringLiteral("World History"));
    EXPECT_EQ(syncAnew(*model), refusedOutcome);
    expectAskedOnce();
    {
        SCOPED_TRACE("after the first sync");
        expectRefused(*model);
    }

    // After a restart, the same; the next sync asks for it again, once.
    model.reset();
    restartApp();
    model = makeModel(history, QStringLiteral("World History"));
    {
        SCOPED_TRACE("after a restart");
        expectRefused(*model);
    }
    EXPECT_EQ(syncAnew(*model), refusedOutcome);
    expectAskedOnce();
    {
        SCOPED_TRACE("after the next sync");
        expectRefused(*model);
    }

    // The school serves it again: the next sync fetches it once, and the course is whole.
    school.clearFaults();
    EXPECT_EQ(syncAnew(*model), CourseSyncOutcome::completed);
    EXPECT_EQ(storeFetches(handout), 1);
    EXPECT_EQ(fetchedMoreThanOnce(), std::string());
    CourseContentCardState card;
    card.setContent(model.get());
    EXPECT_EQ(cardHeader(card), QStringLiteral("Synced"));
    EXPECT_EQ(card.syncProblem(), QString());
    EXPECT_EQ(card.ingestionProblem(), QString());
    EXPECT_TRUE(model->lastEmbeddedDate().has_value());
    const auto rows = fileRows(card);
    const auto row = rows.find(handoutName);
    ASSERT_NE(row, rows.end());
    EXPECT_TRUE(row->second.value(QStringLiteral("downloaded")).toBool());
    EXPECT_TRUE(readText(coursePath(history, QStringLiteral("text/file_%1.txt").arg(handout)))
                    .contains(handoutText))
        << "the file has no text for the study tools";
    // The text of what links it takes it in too (an assignment's carries no linked documents),
    // and so does the tutor's index.
    if (GetParam().from != LinkedFrom::assignment) {
        bool linkedIn = false;
        const QString texts = coursePath(history, QStringLiteral("text"));
        for (const QString &name : entries(texts))
            if (!name.startsWith(QStringLiteral("file_")) && readText(texts + QLatin1Char('/') + name).contains(handoutText))
                linkedIn = true;
        EXPECT_TRUE(linkedIn) << "no page or topic text takes the file in";
    }
    EXPECT_TRUE(readText(environment.dataDir() + QStringLiteral("/ingestion/%1/parsed_content.json").arg(history))
                    .contains(handoutText))
        << "the tutor's index lacks the file";
}

INSTANTIATE_TEST_SUITE_P(
    SchoolAnswers, LinkedFile,
    ::testing::Values(LinkedFileCase{"PageServerError", LinkedFrom::page, Answer::serverError},
                      LinkedFileCase{"PageForbidden", LinkedFrom::page, Answer::forbidden},
                      LinkedFileCase{"PageNotFound", LinkedFrom::page, Answer::notFound},
                      LinkedFileCase{"PageUnpublished", LinkedFrom::page, Answer::unpublished},
                      LinkedFileCase{"PageDeleted", LinkedFrom::page, Answer::deleted},
                      LinkedFileCase{"DiscussionServerError", LinkedFrom::discussion, Answer::serverError},
                      LinkedFileCase{"DiscussionForbidden", LinkedFrom::discussion, Answer::forbidden},
                      LinkedFileCase{"DiscussionNotFound", LinkedFrom::discussion, Answer::notFound},
                      LinkedFileCase{"AnnouncementServerError", LinkedFrom::announcement, Answer::serverError},
                      LinkedFileCase{"AnnouncementForbidden", LinkedFrom::announcement, Answer::forbidden},
                      LinkedFileCase{"AnnouncementNotFound", LinkedFrom::announcement, Answer::notFound},
                      LinkedFileCase{"AssignmentServerError", LinkedFrom::assignment, Answer::serverError},
                      LinkedFileCase{"AssignmentUnpublished", LinkedFrom::assignment, Answer::unpublished},
                      LinkedFileCase{"SyllabusServerError", LinkedFrom::syllabus, Answer::serverError},
                      LinkedFileCase{"SyllabusDeleted", LinkedFrom::syllabus, Answer::deleted},
                      LinkedFileCase{"HiddenFilesTabPageServerError", LinkedFrom::page, Answer::serverError, true},
                      LinkedFileCase{"HiddenFilesTabDiscussionForbidden", LinkedFrom::discussion, Answer::forbidden,
                                     true},
                      LinkedFileCase{"ListedForbidden", std::nullopt, Answer::forbidden},
                      LinkedFileCase{"ListedDeleted", std::nullopt, Answer::deleted}),
    [](const ::testing::TestParamInfo<LinkedFileCase> &info) { return std::string(info.param.name); });

} // namespace
