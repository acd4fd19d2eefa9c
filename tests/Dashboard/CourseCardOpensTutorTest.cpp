// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a course card opens in the tutor, the tutor names by what it is: a module item by its kind,
// the video the sync passed over ("Open on Canvas") as a video, the syllabus as the syllabus.
#include "DashboardTestSupport.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseContentViewModel.h"
#include "CourseContent/NotDownloadedFile.h"
#include "Dashboard/CourseContentCardState.h"
#include "Dashboard/FocusSessionManager.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The constructor writes course 102's cache before the view model for that course is made. The
// cache holds module 5, with items 51 to 54 of the kinds File, Quiz, ExternalUrl and Page, and the
// not-downloaded note, which lists a video and an archive.
class CourseCardOpensTutor : public ::testing::Test
{
protected:
    CourseCardOpensTutor()
    {
        const CourseContentStorage &storage = CourseContentStorage::shared();
        CanvasModule module;
        module.id = 5;
        module.name = QStringLiteral("Week 5");
        QList<CanvasModuleItem> items;
        for (const auto &[id, type] : {std::pair{51, "File"}, std::pair{52, "Quiz"}, std::pair{53, "ExternalUrl"},
                                       std::pair{54, "Page"}}) {
            CanvasModuleItem item;
            item.id = id;
            item.moduleId = 5;
            item.type = QString::fromLatin1(type);
            item.title = QStringLiteral("Item %1").arg(id);
            item.htmlUrl = QStringLiteral("https://school.example/courses/102/modules/items/%1").arg(id);
            items.append(item);
        }
        module.items = items;
        EXPECT_TRUE(storage.saveModules({module}, 102).has_value());
        // The note lives in the course's own cache directory, under the name NotDownloadedFile
        // uses.
        QFile passedOver(storage.courseDirectory(102) + QLatin1Char('/') + NotDownloadedFile::fileName);
        EXPECT_TRUE(passedOver.open(QIODevice::WriteOnly));
        passedOver.write(NotDownloadedFile::encode(
            {{58013, QStringLiteral("Week 5 Lecture Recording.mp4"), NotDownloadedFile::Reason::video, 12'000'000},
             {58014, QStringLiteral("Data sets.zip"), NotDownloadedFile::Reason::archive, 2'000'000}}));
        passedOver.close();

        // The fixture owns the content through unique_ptr, and the card is given only a raw
        // pointer. Since card is declared after content, it is destroyed first.
        content = std::make_unique<CourseContentViewModel>(102, QStringLiteral("Introduction to Statistics"), nullptr);
        card.baseURLForTesting = QStringLiteral("https://school.example");
        card.setHub(&hub);
        card.setContent(content.get());
    }
    // The shared focus session that the card starts is ended, so it does not carry into another
    // test.
    ~CourseCardOpensTutor() override { FocusSessionManager::shared().endSession(); }

    QString openedSubject() const
    {
        // When nothing has been opened, a placeholder is returned so that a failing EXPECT prints
        // something readable.
        return hub.activeStudySessionVM() ? hub.activeStudySessionVM()->subject() : QStringLiteral("<nothing opened>");
    }

    TestEnvironment environment;
    DashboardViewModel hub;
    std::unique_ptr<CourseContentViewModel> content;
    CourseContentCardState card;
};

TEST_F(CourseCardOpensTutor, TheTutorNamesWhatTheCardOpenedByItsKind)
{
    // 58013 is noted as a video, so the tutor's subject is "video" and its page title is the file
    // name. 58014 is an archive, and it opens as a plain "file".
    card.openFileOnSchoolSite(58013);
    EXPECT_EQ(openedSubject(), QStringLiteral("video"));
    EXPECT_EQ(hub.activeStudySessionVM()->pageTitle(), QStringLiteral("Week 5 Lecture Recording.mp4"));
    card.openFileOnSchoolSite(58014);
    EXPECT_EQ(openedSubject(), QStringLiteral("file"));

    // Module item kinds map to subjects: File to "file", Quiz to "quiz", ExternalUrl to "link" and
    // Page to "page".
    const std::pair<double, const char *> items[] = {{51, "file"}, {52, "quiz"}, {53, "link"}, {54, "page"}};
    for (const auto &[item, subject] : items) {
        card.openModuleItem(5, item);
        EXPECT_EQ(openedSubject(), QString::fromLatin1(subject)) << item;
    }
    card.openSyllabus();
    EXPECT_EQ(openedSubject(), QStringLiteral("syllabus"));
}

} // namespace
