// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A file the sync could not fetch and the ingestion after it did: the ingestion keeps it in the
// course's files folder, and the course's screens list it at once, not only after a restart.
#include "CourseSyncTestSupport.h"

#include "CourseContent/CachedCourseContent.h"

using namespace CourseSyncTest;

namespace {

using FilesKeptAfterSync = SchoolFixture;

TEST_F(FilesKeptAfterSync, TheCourseListsAFileTheIngestionKeptAfterTheSync)
{
    // The reading list the course's page links, lists and has in a module: each time the sync
    // asks for it (for the link, as a listed file, as a module item) the school answers with a
    // server error; the ingestion after the sync gets its bytes.
    const demoschool::SampleFile flaky = sampleFile(history, "Reading List.pdf");
    demoschool::Fault refused;
    refused.status = 500;
    refused.times = 3;
    school.injectFault("/files/" + std::to_string(flaky.id) + "/download", refused);

    auto model = makeModel(history, QStringLiteral("World History"));
    // Another screen of the course, which did not sync it.
    auto other = makeModel(history, QStringLiteral("World History"));
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
    const QString name = QString::fromStdString(flaky.filename).replace(u'/', u'_');
    const QStringList onDisk = CachedCourseContent::listFiles(history);
    ASSERT_TRUE(std::any_of(onDisk.cbegin(), onDisk.cend(), [&](const QString &path) { return path.endsWith(u'/' + name); }))
        << "the ingestion did not keep the file";
    for (CourseContentViewModel *screen : {model.get(), other.get()}) {
        EXPECT_TRUE(waitUntil([&] { return screen->downloadedFiles() == onDisk; }))
            << screen->downloadedFiles().join(u' ').toStdString();
        EXPECT_EQ(screen->fileCount(), onDisk.size());
    }
}

} // namespace
