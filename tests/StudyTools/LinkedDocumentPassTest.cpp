// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/IngestionEngineTestSupport.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "StudyTools/StudyToolsViewModel.h"
#include "StudyToolsFixtures.h"

#include <QSignalSpy>

namespace {

class LinkedDocumentPassTest : public IngestionTest::SchoolFixture
{
protected:
    void SetUp() override
    {
        SchoolFixture::SetUp();
        vm = std::make_unique<StudyToolsViewModel>();
    }
    void TearDown() override
    {
        vm.reset();
        SchoolFixture::TearDown();
    }

    QString notesLink() const
    {
        const demoschool::SampleFile &notes = school.sample().files.at(1); // "Week 1 Lecture Notes.txt"
        return QStringLiteral("<p>Read before class.</p><a class=\"instructure_file_link\" "
                              "href=\"%1/courses/101/files/%2/download?wrap=1\">Week 1 notes</a>")
            .arg(baseURL)
            .arg(notes.id);
    }

    QString renderingOf(qint64 courseId, const QString &slug) const
    {
        QFile file(CourseContentStorage::shared().textDirectory(courseId) + QStringLiteral("/page_") + slug
                   + QStringLiteral(".txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::unique_ptr<StudyToolsViewModel> vm;
};

} // namespace

TEST_F(LinkedDocumentPassTest, PagesThatLinkFilesGetTheirDocumentsAndTheCatalogueReloads)
{
    CourseCacheFixture cache(101);
    cache.page(QStringLiteral("week-1"), QStringLiteral("Week 1"), notesLink());
    cache.page(QStringLiteral("plain"), QStringLiteral("Plain"), QStringLiteral("<p>No links here.</p>"));
    cache.page(QStringLiteral("done"), QStringLiteral("Done"), notesLink());
    cache.text(QStringLiteral("page_done"), QStringLiteral("Done\n\n═══ LINKED DOCUMENTS (1 files) ═══\n\n──── X [TXT] ────\nx"));
    QCoro::waitFor(vm->loadMaterials(101, {}));
    vm->toggleSelection(QStringLiteral("page_plain"));

    QSignalSpy resolving(vm.get(), &StudyToolsViewModel::isResolvingLinksChanged);
    LogCapture log;
    QCoro::waitFor(vm->resolveLinkedFiles(101, {}, api));

    EXPECT_EQ(resolving.count(), 2); // on, then off
    EXPECT_FALSE(vm->isResolvingLinks());
    EXPECT_FALSE(log.linesContaining(QStringLiteral("Found 1 pages with 1 unresolved file links")).isEmpty());
    const QString text = renderingOf(101, QStringLiteral("week-1"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Page: Week 1\n\nRead before class. Week 1 notes")));
    EXPECT_TRUE(text.contains(QStringLiteral("═══ LINKED DOCUMENTS (1 files) ═══")));

    QStringList ids;
    for (const StudyMaterialItem &item : vm->allMaterials())
        ids.append(item.id);
    EXPECT_TRUE(ids.contains(QStringLiteral("linked_week-1_0")));
    EXPECT_TRUE(vm->selectedMaterialIds().isEmpty()); // the reload empties the selection
    for (const StudyMaterialItem &item : vm->allMaterials()) {
        if (item.id == QStringLiteral("linked_week-1_0")) {
            EXPECT_EQ(item.title, QStringLiteral("Week 1 notes [TXT]"));
            EXPECT_TRUE(item.content.value_or(QString()).contains(QStringLiteral("Cell theory")));
        }
    }

    // Nothing pending any more: a second pass changes nothing and says nothing.
    resolving.clear();
    log.clear();
    QCoro::waitFor(vm->resolveLinkedFiles(101, {}, api));
    EXPECT_EQ(resolving.count(), 0);
    EXPECT_TRUE(log.linesContaining(QStringLiteral("[StudyTools] Found")).isEmpty());
}

TEST_F(LinkedDocumentPassTest, APassEndingAfterACourseSwitchLeavesTheNewCourseShown)
{
    CourseCacheFixture cache(101);
    cache.page(QStringLiteral("week-1"), QStringLiteral("Week 1"), notesLink());
    CourseCacheFixture other(7);
    other.page(QStringLiteral("seven"), QStringLiteral("Seven"), QStringLiteral("<p>seven</p>"));
    QCoro::waitFor(vm->loadMaterials(101, {}));

    auto pass = vm->resolveLinkedFiles(101, {}, api);
    QCoro::waitFor(vm->loadMaterials(7, {}));
    vm->toggleSelection(QStringLiteral("page_seven"));
    QCoro::waitFor(std::move(pass));

    // The page was still enriched for later, but the course on screen keeps its catalogue.
    EXPECT_TRUE(renderingOf(101, QStringLiteral("week-1")).contains(QStringLiteral("═══ LINKED DOCUMENTS")));
    ASSERT_EQ(vm->allMaterials().size(), 1);
    EXPECT_EQ(vm->allMaterials()[0].id, QStringLiteral("page_seven"));
    EXPECT_EQ(vm->selectedCount(), 1);
}
