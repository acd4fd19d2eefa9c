// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A course's saved data damaged on disk (cut short, a field of the wrong kind, a number too large
// for any id) is never dropped in silence: the record of the stored files is rebuilt from the
// folder before anything is downloaded, and every store that could not be read is named in the
// log and, where the student misses what it held, on the course's card.
#include "CourseSyncTestSupport.h"

#include "CourseContent/CourseSyncProblem.h"
#include "Dashboard/CourseContentCardState.h"
#include "fakes/GeminiStandIn.h"

#include <QDir>
#include <QRegularExpression>

#include <atomic>

using namespace CourseSyncTest;

namespace {

class DamagedStores : public SchoolFixture
{
protected:
    void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }

    QString ingestionFile(qint64 courseId, const char *name) const
    {
        return environment.dataDir() + QStringLiteral("/ingestion/%1/").arg(courseId) + QLatin1String(name);
    }
};

// Deletes every course folder from inside the store's write of the module list, so that the clear
// lands while a write job of the sync runs on the thread pool (as "delete all" in the settings can).
class ClearDuringModulesWrite
{
public:
    ClearDuringModulesWrite()
    {
        s_armed = true;
        s_previous = qInstallMessageHandler(&handle);
    }
    ~ClearDuringModulesWrite()
    {
        qInstallMessageHandler(s_previous);
        s_armed = false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_previous)
            s_previous(type, context, message);
        if (message.startsWith(QStringLiteral("💾 [Storage] Saved")) && message.contains(QStringLiteral(" modules for course"))
            && s_armed.exchange(false))
            CourseContentStorage::shared().deleteAllCourses();
    }

    static inline std::atomic<bool> s_armed{false};
    static inline QtMessageHandler s_previous = nullptr;
};

TEST_F(DamagedStores, ADamagedRecordOfTheStoredFilesIsRebuiltAndNothingIsDownloadedAgain)
{
    auto model = makeModel(history);
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
    const QString recordPath = coursePath(history, QStringLiteral("files_index.json"));
    const auto whole = StoredFileIndex::decode(readBytes(recordPath));
    ASSERT_TRUE(whole.has_value());
    ASSERT_GE(whole->entries().size(), 2);

    struct Case
    {
        const char *label;
        std::function<QByteArray(QByteArray)> damage;
    };
    const auto firstId = [](QByteArray bytes, const QByteArray &replacement) {
        static const QRegularExpression id(QStringLiteral(R"("id":\d+)"));
        const auto match = id.match(QString::fromUtf8(bytes));
        bytes.replace(match.capturedStart(), match.capturedLength(), "\"id\":" + replacement);
        return bytes;
    };
    const Case cases[] = {
        {"cut to half", [](QByteArray bytes) { return bytes.left(bytes.size() / 2); }},
        {"one id a string", [&](QByteArray bytes) { return firstId(bytes, "\"4711\""); }},
        {"an id above 2^64", [&](QByteArray bytes) { return firstId(bytes, "18446744073709551616"); }},
        {"an id above 2^63", [&](QByteArray bytes) { return firstId(bytes, "9223372036854775808"); }},
        {"a list, not a record", [](QByteArray) { return QByteArray("[]"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        write(recordPath, c.damage(readBytes(recordPath)));
        school.clearRequests();
        LogCapture log;
        ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
        EXPECT_TRUE(downloads().empty()) << downloads().size() << " files downloaded again, the first " << downloads().front();
        EXPECT_EQ(log.linesContaining(QStringLiteral("⚠️ [Content] Could not read files_index.json of course 103")).size(), 1);
        const auto rebuilt = StoredFileIndex::decode(readBytes(recordPath));
        ASSERT_TRUE(rebuilt.has_value()) << "the record reads whole again";
        EXPECT_EQ(rebuilt->entries(), whole->entries());
    }
}

// The big course, its Files tab shown and hidden (then only its modules, pages, syllabus and
// topics reach its files, as on many real schools): a record of the stored files cut short, or of
// the wrong shape, is rebuilt from every file the run's records name. Neither the sync after the
// damage nor the one after it downloads an unchanged file, and the card says once that the record
// was rebuilt.
TEST_F(DamagedStores, TheBigCoursesRecordOfStoredFilesIsRebuiltWholeAndTheCardSaysItOnce)
{
    constexpr qint64 bigCourse = 102;
    school.setFileHost(true);
    GeminiStandIn standIn(environment.dataDir());
    const QString recordPath = coursePath(bigCourse, QStringLiteral("files_index.json"));

    struct Damage
    {
        const char *label;
        std::function<QByteArray(QByteArray)> damage;
    };
    const Damage damages[] = {
        {"cut short", [](QByteArray bytes) { return bytes.left(bytes.size() / 3); }},
        {"dates as numbers",
         [](QByteArray bytes) {
             static const QRegularExpression date(QStringLiteral(R"("updated_at":"[^"]*")"));
             return QString::fromUtf8(bytes).replace(date, QStringLiteral(R"("updated_at":1767225600)")).toUtf8();
         }},
    };
    for (const bool filesTabHidden : {false, true}) {
        SCOPED_TRACE(filesTabHidden ? "Files tab hidden" : "Files tab shown");
        CourseContentStorage::shared().deleteCourse(bigCourse);
        school.overlay().setFilesTabHidden(bigCourse, filesTabHidden);
        auto model = makeModel(bigCourse, QStringLiteral("Introduction to Statistics"));
        CourseContentCardState card;
        card.setContent(model.get());
        ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
        const auto whole = StoredFileIndex::decode(readBytes(recordPath));
        ASSERT_TRUE(whole.has_value());
        ASSERT_GT(whole->entries().size(), 10);
        card.applyPendingChanges();
        EXPECT_EQ(card.rebuiltNotice(), QString());

        for (const Damage &damage : damages) {
            SCOPED_TRACE(damage.label);
            write(recordPath, damage.damage(readBytes(recordPath)));
            ASSERT_FALSE(StoredFileIndex::decode(readBytes(recordPath)).has_value()) << "not damaged";
            for (int sync = 1; sync <= 2; ++sync) {
                SCOPED_TRACE(sync == 1 ? "the sync after the damage" : "the sync after that");
                school.clearRequests();
                LogCapture log;
                ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
                EXPECT_TRUE(school.fileDownloadCounts().empty())
                    << school.fileDownloadCounts().size() << " unchanged files downloaded again";
                EXPECT_EQ(log.linesContaining(QStringLiteral("⚠️ [Content] Could not read files_index.json of course 102"))
                              .size(),
                          sync == 1 ? 1 : 0);
                card.applyPendingChanges();
                EXPECT_EQ(card.rebuiltNotice(), sync == 1 ? CourseSyncProblem::indexRebuilt : QString());
                const auto rebuilt = StoredFileIndex::decode(readBytes(recordPath));
                ASSERT_TRUE(rebuilt.has_value()) << "the record reads whole again";
                EXPECT_EQ(rebuilt->entries(), whole->entries());
            }
        }
    }
}

// Stores of the course cache the card shows: named in the log and on the card until a sync
// writes them anew. Stores of the ingestion: named in the log; no file is downloaded for them.
TEST_F(DamagedStores, EveryStoreThatCannotBeReadIsNamedAndWhatTheStudentMissesIsOnTheCard)
{
    // A course file nothing links: the ingestion keeps its item from one run to the next.
    school.overlay().addFile(history, "Reading.txt", "text/plain", "A reading on the Congress of Vienna.");
    auto model = makeModel(history);
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
    const qint64 modules = model->moduleCount();
    ASSERT_GT(modules, 0);
    EXPECT_EQ(model->unreadableData(), QString());

    QStringList pages = entries(coursePath(history, QStringLiteral("pages")));
    ASSERT_FALSE(pages.isEmpty());
    const QString page = QStringLiteral("pages/") + pages.front();
    write(coursePath(history, QStringLiteral("modules.json")), R"({"id": 1, "name": "Week 1"})");
    write(coursePath(history, QStringLiteral("sync_meta.json")), R"({"lastSynced": "2026-03-02T10:00:00Z", "moduleCo)");
    write(coursePath(history, QStringLiteral("announcements.json")), "[1, 2]");
    write(coursePath(history, page), readBytes(coursePath(history, page)).left(20));
    LogCapture log;
    auto reopened = makeModel(history);
    for (const QString &store : {QStringLiteral("modules.json"), QStringLiteral("sync_meta.json"),
                                 QStringLiteral("announcements.json"), page}) {
        SCOPED_TRACE(store.toStdString());
        EXPECT_EQ(log.linesContaining(QStringLiteral("⚠️ [Content] Could not read %1 of course 103").arg(store)).size(), 1);
        EXPECT_TRUE(reopened->unreadableData().contains(store)) << reopened->unreadableData().toStdString();
    }
    EXPECT_TRUE(reopened->unreadableData().startsWith(QStringLiteral("Some saved course data could not be read")));
    EXPECT_EQ(reopened->moduleCount(), 0) << "what the student misses until the next sync";
    EXPECT_FALSE(reopened->lastSynced().has_value());

    school.clearRequests();
    ASSERT_EQ(syncAndIngest(*reopened), CourseSyncOutcome::completed);
    // The sync wrote them anew: everything reads.
    EXPECT_EQ(reopened->unreadableData(), QString());
    EXPECT_EQ(reopened->moduleCount(), modules);
    auto again = makeModel(history);
    EXPECT_EQ(again->unreadableData(), QString());

    // The ingestion's stores: named when the next ingestion reads them; nothing downloaded for them.
    struct Damage
    {
        const char *store;
        QByteArray bytes;
    };
    for (const Damage &damage : {Damage{"file_metadata.json", R"({"entries": {"1": {"canvasFileId": 1}}})"},
                                 Damage{"parsed_content.json", R"([{"id": "file_1", "courseId": 103, "ti)"}}) {
        SCOPED_TRACE(damage.store);
        write(ingestionFile(history, damage.store), damage.bytes);
        school.clearRequests();
        LogCapture ingestionLog;
        ASSERT_EQ(syncAndIngest(*reopened), CourseSyncOutcome::completed);
        EXPECT_EQ(ingestionLog
                      .linesContaining(QStringLiteral("⚠️ [IngestionStorage] Could not read %1 of course 103")
                                           .arg(QLatin1String(damage.store)))
                      .size(),
                  1);
        EXPECT_TRUE(downloads().empty()) << "the files are read again from their stored copies";
    }
}

// A card that names a damaged store forgets it once a sync writes the store anew; when a clear
// came during that write, the course's folder stays gone all the same.
TEST_F(DamagedStores, AClearDuringAWriteLeavesNoFolderForACardNamingADamagedStore)
{
    ASSERT_TRUE(QDir().mkpath(coursePath(history)));
    write(coursePath(history, QStringLiteral("sync_meta.json")), R"({"lastSynced": "2026-03-02T10:00:00Z", "moduleCo)");
    auto model = makeModel(history);
    ASSERT_TRUE(model->unreadableData().contains(QStringLiteral("sync_meta.json"))) << model->unreadableData().toStdString();
    {
        ClearDuringModulesWrite clear;
        EXPECT_EQ(sync(*model), CourseSyncOutcome::stopped);
    }
    EXPECT_FALSE(QFileInfo::exists(coursePath(history))) << "something made the cleared course's folder again";
}

} // namespace
