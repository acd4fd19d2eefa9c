// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "DashboardTestSupport.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseContentViewModel.h"
#include "Dashboard/FocusSessionManager.h"
#include "Ui/Theme.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QSemaphore>
#include <QThreadPool>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_CalendarPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_DashboardPlugin)

using namespace dashboardtest;

namespace {

QList<QQuickItem *> allItems(QQuickItem *root)
{
    QList<QQuickItem *> items{root};
    for (QQuickItem *child : root->childItems())
        items += allItems(child);
    return items;
}

QList<QQuickItem *> named(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    for (QQuickItem *item : allItems(root))
        if (item->objectName() == name && item->isVisible())
            found.append(item);
    return found;
}

void click(QQuickWindow &window, QQuickItem *item)
{
    ASSERT_NE(item, nullptr);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    QTest::qWait(50);
}

class DashboardScreensTest : public ::testing::Test
{
protected:
    TestEnvironment environment;
    DashboardViewModel hub;
    QQmlEngine engine;
    QList<QQmlError> warnings;

    DashboardScreensTest()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
    }
    ~DashboardScreensTest() override
    {
        FocusSessionManager::shared().endSession();
        for (QQmlError &warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    }

    void loadDemoData()
    {
        CanvasCourse biology = course(1, QStringLiteral("<b>x</b>"), QStringLiteral("BIO 101"));
        CanvasTeacher teacher;
        teacher.displayName = QStringLiteral("Dr. Ada");
        biology.teachers = QList<CanvasTeacher>{teacher};
        CanvasAssignment essay = assignment(10, 1, dueIn(-3600), QStringLiteral("<b>x</b>"));
        essay.description = QStringLiteral("<p>Write an essay</p>");
        essay.pointsPossible = 20;
        CanvasAssignment lab = assignment(11, 1, dueIn(2 * 86400), QStringLiteral("Lab"));
        lab.submissionTypes = QList<QString>{QStringLiteral("online_upload")};
        HubStateForTesting::setCourses(hub, {biology, course(2, QStringLiteral("Chemistry"))});
        HubStateForTesting::setAssignments(hub, {essay, lab, assignment(12, 1, dueIn(-86400)),
                                                 assignment(20, 2, std::nullopt)});
        HubStateForTesting::setSubmissions(hub, {{12, submittedFor(12)}});
        HubStateForTesting::setLoaded(hub);
    }

    QQuickItem *showTab(QQuickWindow &window, QSize size, const char *view = "AssignmentsListView")
    {
        window.resize(size);
        window.setColor(Theme::windowBackground());
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\nimport Vemparisto.Dashboard\n") + view + " {}\n",
                          QUrl(QStringLiteral("qrc:/dashboardscreens/Host.qml")));
        QQuickItem *tab = qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext()));
        if (!tab) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        tab->setProperty("hub", QVariant::fromValue<QObject *>(&hub));
        tab->setParentItem(window.contentItem());
        tab->setParent(window.contentItem()); // goes with the window, as an item declared in it would
        tab->setSize(size);
        component.completeCreate();
        window.show();
        QTest::qWait(80);
        return tab;
    }

    void keepPicture(QQuickWindow &window, const QString &name)
    {
        const QString folder = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QTest::qWait(1100); // rings and fades settle
        QDir().mkpath(folder);
        EXPECT_TRUE(window.grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    }
};

TEST_F(DashboardScreensTest, TheTabShowsTilesDetailAndPreviewWithTextKeptLiteral)
{
    loadDemoData();
    for (const char *mode : {"light", "dark"}) {
        Theme theme;
        theme.setThemeMode(QString::fromLatin1(mode));
        for (const QSize size : {QSize(900, 600), QSize(1600, 1000)}) {
            QQuickWindow window;
            QQuickItem *tab = showTab(window, size);
            ASSERT_NE(tab, nullptr);
            const QString suffix = QStringLiteral("-%1-%2x%3").arg(QLatin1String(mode)).arg(size.width()).arg(size.height());
            ASSERT_EQ(named(tab, QStringLiteral("courseGridCard")).size(), 2);
            ASSERT_EQ(named(tab, QStringLiteral("primaryAssignmentCard")).size(), 1);
            // Outside text is plain: the markup shows as written.
            const auto names = named(tab, QStringLiteral("primaryName"));
            ASSERT_EQ(names.size(), 1);
            EXPECT_EQ(names[0]->property("text").toString(), QStringLiteral("<b>x</b>"));
            EXPECT_EQ(names[0]->property("textFormat").toInt(), int(Qt::PlainText));
            // The counts are never cut off: on a narrow window they move under the chips.
            const auto counts = named(tab, QStringLiteral("countsRow"));
            ASSERT_EQ(counts.size(), 1);
            EXPECT_GT(counts[0]->implicitWidth(), 0);
            EXPECT_GE(counts[0]->width(), counts[0]->implicitWidth() - 0.5);
            EXPECT_LE(counts[0]->mapToScene(QPointF(counts[0]->width(), 0)).x(), size.width());
            const QQuickItem *primary = named(tab, QStringLiteral("primaryAssignmentCard"))[0];
            EXPECT_FALSE(counts[0]->mapRectToScene(QRectF(0, 0, counts[0]->width(), counts[0]->height()))
                             .intersects(primary->mapRectToScene(QRectF(0, 0, primary->width(), primary->height()))));
            keepPicture(window, QStringLiteral("assignments-overview") + suffix);

            click(window, named(tab, QStringLiteral("courseGridCard"))[0]);
            QTest::qWait(50);
            ASSERT_EQ(named(tab, QStringLiteral("courseDetailView")).size(), 1);
            const auto rows = named(tab, QStringLiteral("assignmentRow"));
            ASSERT_GE(rows.size(), 2);
            keepPicture(window, QStringLiteral("assignments-course") + suffix);

            // A click on the row's name floats the card next to it.
            click(window, named(rows[0], QStringLiteral("rowName"))[0]);
            QTest::qWait(300);
            ASSERT_EQ(named(tab, QStringLiteral("previewCard")).size(), 1);
            EXPECT_EQ(named(tab, QStringLiteral("previewName"))[0]->property("text").toString(), QStringLiteral("<b>x</b>"));
            EXPECT_EQ(named(tab, QStringLiteral("previewStartText"))[0]->property("text").toString(), QStringLiteral("Submit"));
            EXPECT_EQ(named(tab, QStringLiteral("previewCountdown")).size(), 1);
            EXPECT_TRUE(named(tab, QStringLiteral("dropZone")).isEmpty()); // overdue: nothing to attach
            keepPicture(window, QStringLiteral("assignments-preview") + suffix);
            click(window, named(tab, QStringLiteral("previewClose"))[0]);
            QTest::qWait(400);
            EXPECT_TRUE(named(tab, QStringLiteral("previewCard")).isEmpty());

            click(window, named(tab, QStringLiteral("backToCourses"))[0]);
            EXPECT_EQ(named(tab, QStringLiteral("courseGridCard")).size(), 2);
        }
    }
    Theme().setThemeMode(QStringLiteral("system"));
}

TEST_F(DashboardScreensTest, EmptyLoadingAndFailedStatesLoadCleanly)
{
    QQuickWindow window;
    QQuickItem *tab = showTab(window, QSize(900, 600));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(named(tab, QStringLiteral("assignmentsLoading")).size(), 1);
    HubStateForTesting::setError(hub, QStringLiteral("Could not reach your school."));
    QTest::qWait(30);
    EXPECT_EQ(named(tab, QStringLiteral("assignmentsMessage"))[0]->property("text").toString(),
              QStringLiteral("Could not reach your school."));
    HubStateForTesting::setError(hub, std::nullopt);
    HubStateForTesting::setLoaded(hub);
    QTest::qWait(30);
    EXPECT_EQ(named(tab, QStringLiteral("assignmentsMessage"))[0]->property("text").toString(),
              QStringLiteral("All caught up!"));
    EXPECT_TRUE(named(tab, QStringLiteral("assignmentsToolbar")).isEmpty());
}

TEST_F(DashboardScreensTest, AnalyticsShowsTheEmptyPageThenEveryCard)
{
    QQuickWindow window;
    QQuickItem *tab = showTab(window, QSize(900, 600), "AnalyticsView");
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(named(tab, QStringLiteral("syncNow")).size(), 1);
    EXPECT_TRUE(named(tab, QStringLiteral("statCard_Today")).isEmpty());

    loadDemoData();
    QHash<qint64, CourseGradeInfo> grades;
    CourseGradeInfo info;
    info.courseName = QStringLiteral("<b>x</b>");
    info.currentScore = 64.5;
    info.currentGrade = QStringLiteral("D");
    grades.insert(1, info);
    HubStateForTesting::setGrades(hub, grades);
    QTest::qWait(50);
    EXPECT_TRUE(named(tab, QStringLiteral("syncNow")).isEmpty());
    EXPECT_EQ(named(tab, QStringLiteral("statCard_Streak")).size(), 1);
    EXPECT_EQ(named(tab, QStringLiteral("dayBar")).size(), 7);
    EXPECT_EQ(named(tab, QStringLiteral("gradeBarRow")).size(), 1);
    EXPECT_EQ(named(tab, QStringLiteral("completionRing")).size(), 2);
    keepPicture(window, QStringLiteral("analytics-900x600"));
}

// A course cache as a finished sync leaves it: modules with items, pages, a syllabus, a file,
// announcements and a discussion, every title written as markup.
void cacheCourseContent(qint64 courseId)
{
    const CourseContentStorage &storage = CourseContentStorage::shared();
    CanvasModule module;
    module.id = 5;
    module.name = QStringLiteral("<b>x</b>");
    QList<CanvasModuleItem> items;
    for (const auto &[id, type, indent] : {std::tuple{50, "SubHeader", 0}, std::tuple{51, "Page", 1},
                                           std::tuple{52, "ExternalTool", 2}}) {
        CanvasModuleItem item;
        item.id = id;
        item.moduleId = 5;
        item.type = QString::fromLatin1(type);
        item.title = QStringLiteral("<i>%1</i>").arg(id);
        item.indent = indent;
        item.htmlUrl = QStringLiteral("https://school.example/courses/1/modules/items/%1").arg(id);
        CompletionRequirement requirement;
        requirement.type = QStringLiteral("must_view");
        requirement.completed = id == 51;
        item.completionRequirement = requirement;
        items.append(item);
    }
    module.items = items;
    CanvasModule empty;
    empty.id = 6;
    empty.name = QStringLiteral("Week 2");
    ASSERT_TRUE(storage.saveModules({module, empty}, courseId).has_value());
    CanvasPage page;
    page.url = QStringLiteral("intro");
    page.title = QStringLiteral("<b>x</b> Lab safety rules and procedures for the first week");
    page.body = QStringLiteral("<p>Hello</p>");
    ASSERT_TRUE(storage.savePage(page, courseId).has_value());
    ASSERT_TRUE(storage.saveSyllabus(QStringLiteral("<h1>Syllabus</h1><p>Read &lt;b&gt;x&lt;/b&gt; weekly.</p>"), courseId).has_value());
    ASSERT_TRUE(storage.saveFile(QByteArray(2048, 'x'), QStringLiteral("Lecture 1.PDF"), courseId).has_value());
    CanvasDiscussionTopic topic;
    topic.id = 70;
    topic.title = QStringLiteral("<b>x</b>");
    topic.message = QStringLiteral("<p>Quiz moved to Friday.</p>");
    topic.postedAt = QStringLiteral("2026-03-02T12:00:00Z");
    topic.htmlUrl = QStringLiteral("https://school.example/courses/1/discussion_topics/70");
    ASSERT_TRUE(storage.saveAnnouncements({topic}, courseId).has_value());
    topic.id = 71;
    ASSERT_TRUE(storage.saveDiscussions({topic}, courseId).has_value());
    CourseContentStorage::SyncMetadata metadata;
    metadata.lastSynced = QDateTime::currentDateTimeUtc().addSecs(-300);
    metadata.lastSynced.setTime(QTime(metadata.lastSynced.time().hour(), metadata.lastSynced.time().minute()));
    metadata.moduleCount = 2;
    metadata.pageCount = 1;
    metadata.fileCount = 1;
    metadata.announcementCount = 1;
    metadata.discussionCount = 1;
    ASSERT_TRUE(storage.saveSyncMetadata(metadata, courseId).has_value());
}

TEST_F(DashboardScreensTest, CourseMaterialShowsCardsAndEverySectionWithTextKeptLiteral)
{
    // Showing the tab syncs stale courses: stood in, so nothing leaves the machine.
    QList<qint64> syncs;
    CourseContentViewModel::syncAllObserverForTesting = [&syncs](qint64 courseId) { syncs.append(courseId); };
    {
        QQuickWindow window;
        QQuickItem *tab = showTab(window, QSize(900, 600), "CourseMaterialView");
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(named(tab, QStringLiteral("courseMaterialEmpty")).size(), 1);
        EXPECT_FALSE(named(tab, QStringLiteral("syncAllButton"))[0]->property("enabled").toBool());
    }
    cacheCourseContent(1);
    loadDemoData();
    for (const char *mode : {"light", "dark"}) {
        Theme theme;
        theme.setThemeMode(QString::fromLatin1(mode));
        for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
            QQuickWindow window;
            QQuickItem *tab = showTab(window, size, "CourseMaterialView");
            ASSERT_NE(tab, nullptr);
            // The cards' models read their caches on the thread pool.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                const auto cardSlots = named(tab, QStringLiteral("courseCardSlot"));
                return !cardSlots.isEmpty()
                       && std::ranges::all_of(cardSlots, [](QQuickItem *slot) { return slot->property("ready").toBool(); });
            }, hangTimeoutMs));
            const QString suffix = QStringLiteral("-%1-%2x%3").arg(QLatin1String(mode)).arg(size.width()).arg(size.height());
            const auto cards = named(tab, QStringLiteral("courseContentCard"));
            ASSERT_EQ(cards.size(), 2);
            const auto names = named(cards[0], QStringLiteral("cardName"));
            ASSERT_EQ(names.size(), 1);
            EXPECT_EQ(names[0]->property("text").toString(), QStringLiteral("<b>x</b>"));
            EXPECT_EQ(names[0]->property("textFormat").toInt(), int(Qt::PlainText));
            EXPECT_EQ(named(cards[0], QStringLiteral("itemBadge")).size(), 1);
            EXPECT_EQ(named(cards[0], QStringLiteral("syncBadge")).size(), 1);
            EXPECT_TRUE(named(cards[1], QStringLiteral("syncBadge")).isEmpty());
            keepPicture(window, QStringLiteral("material-overview") + suffix);

            // The never-downloaded course: no Clear, no size, the empty block.
            click(window, named(cards[1], QStringLiteral("cardHeader"))[0]);
            EXPECT_EQ(named(cards[1], QStringLiteral("noContent")).size(), 1);
            EXPECT_TRUE(named(cards[1], QStringLiteral("clearButton")).isEmpty());
            EXPECT_TRUE(named(cards[1], QStringLiteral("cacheSize")).isEmpty());
            click(window, named(cards[1], QStringLiteral("cardHeader"))[0]);

            click(window, named(cards[0], QStringLiteral("cardHeader"))[0]);
            EXPECT_EQ(named(cards[0], QStringLiteral("clearButton")).size(), 1);
            EXPECT_EQ(named(cards[0], QStringLiteral("modulesSection")).size(), 1);
            ASSERT_EQ(named(cards[0], QStringLiteral("moduleRowView")).size(), 2);
            click(window, named(cards[0], QStringLiteral("moduleHeader"))[0]);
            const auto itemRows = named(cards[0], QStringLiteral("moduleItemRow"));
            ASSERT_EQ(itemRows.size(), 3);
            EXPECT_EQ(named(itemRows[0], QStringLiteral("itemTitle"))[0]->property("text").toString(), QStringLiteral("<i>50</i>"));
            EXPECT_TRUE(named(itemRows[0], QStringLiteral("openMark")).isEmpty()) << "a sub-header never opens";
            EXPECT_EQ(named(itemRows[1], QStringLiteral("openMark")).size(), 1);
            keepPicture(window, QStringLiteral("material-modules") + suffix);

            for (const char *section : {"Pages", "Files", "Syllabus", "Announcements", "Discussions"}) {
                click(window, named(cards[0], QStringLiteral("section_") + QLatin1String(section))[0]);
                const QString sectionName = QString::fromLatin1(section).left(1).toLower() + QString::fromLatin1(section).mid(1)
                                            + QStringLiteral("Section");
                EXPECT_EQ(named(cards[0], sectionName).size(), 1) << section;
                // A title with room beside it is shown whole.
                for (QQuickItem *title : named(cards[0], QStringLiteral("pageTitle")) + named(cards[0], QStringLiteral("topicTitle")))
                    EXPECT_GE(title->width(), title->implicitWidth() - 0.5) << section;
                if (size.width() == 1440)
                    keepPicture(window, QStringLiteral("material-") + QString::fromLatin1(section).toLower() + suffix);
            }
            EXPECT_EQ(named(cards[0], QStringLiteral("topicTitle"))[0]->property("text").toString(), QStringLiteral("<b>x</b>"));
            click(window, named(cards[0], QStringLiteral("section_Syllabus"))[0]);
            EXPECT_EQ(named(cards[0], QStringLiteral("syllabusText"))[0]->property("text").toString(),
                      QStringLiteral("Syllabus Read <b>x</b> weekly."));
        }
    }
    Theme().setThemeMode(QStringLiteral("system"));
    CourseContentViewModel::syncAllObserverForTesting = nullptr;
    EXPECT_FALSE(syncs.isEmpty()) << "showing the tab refreshes the never-synced course";
}

// In a window that makes delegates between frames (as the app's does), the tab opens with a stand-in
// of each card's collapsed size and no card made yet; the cards come in over the next frames at
// that size. A tab closed while its cards are being made and its courses read leaves nothing
// behind (no warning, no crash).
TEST_F(DashboardScreensTest, CourseMaterialOpensWithStandInsAndMakesItsCardsBetweenFrames)
{
    CourseContentViewModel::syncAllObserverForTesting = [](qint64) {};
    QList<CanvasCourse> courses;
    for (qint64 id = 1; id <= 24; ++id) {
        cacheCourseContent(id);
        courses.append(course(id, QStringLiteral("Course %1").arg(id), QStringLiteral("C%1").arg(id)));
    }
    HubStateForTesting::setCourses(hub, courses);
    for (const bool closeEarly : {false, true}) {
        SCOPED_TRACE(closeEarly ? "closed while opening" : "opened");
        QQuickWindow window;
        window.resize(900, 600);
        window.setColor(Theme::windowBackground());
        engine.setIncubationController(window.incubationController());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vemparisto.Dashboard\nCourseMaterialView {}\n",
                          QUrl(QStringLiteral("qrc:/dashboardscreens/Host.qml")));
        std::unique_ptr<QQuickItem> tab(qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext())));
        ASSERT_NE(tab, nullptr) << component.errorString().toStdString();
        tab->setProperty("hub", QVariant::fromValue<QObject *>(&hub));
        tab->setParentItem(window.contentItem());
        tab->setSize(window.size());
        component.completeCreate();
        const qreal standInHeight = tab->property("collapsedCardHeight").toReal();
        EXPECT_FALSE(named(tab.get(), QStringLiteral("cardPlaceholder")).isEmpty());
        EXPECT_TRUE(named(tab.get(), QStringLiteral("courseContentCard")).isEmpty()) << "no card in the opening turn";
        if (const QString folder = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR"); !folder.isEmpty() && !closeEarly) {
            QDir().mkpath(folder);
            EXPECT_TRUE(window.grabWindow().save(QDir(folder).filePath(QStringLiteral("material-opening-900x600.png"))));
        }

        if (closeEarly) {
            QCoreApplication::processEvents();
            tab.reset();
            QTest::qWait(300);
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const auto cardSlots = named(tab.get(), QStringLiteral("courseCardSlot"));
            return cardSlots.size() >= 8
                   && std::ranges::all_of(cardSlots, [](QQuickItem *slot) { return slot->property("ready").toBool(); });
        }, hangTimeoutMs));
        EXPECT_TRUE(named(tab.get(), QStringLiteral("cardPlaceholder")).isEmpty());
        for (QQuickItem *card : named(tab.get(), QStringLiteral("courseContentCard")))
            EXPECT_NEAR(card->height(), standInHeight, 1.0) << "a card takes its stand-in's place without a jump";
    }
    CourseContentViewModel::syncAllObserverForTesting = nullptr;
}

// A card opened before its course's cache is read says so, rather than showing the course as never
// downloaded; the sections come once the read is in.
TEST_F(DashboardScreensTest, CourseMaterialCardWaitsForItsCacheBeforeShowingContentOrItsAbsence)
{
    CourseContentViewModel::syncAllObserverForTesting = [](qint64) {};
    cacheCourseContent(1);
    loadDemoData();
    // Holds the courses' cache reads until released. However the test ends, the reads go on and
    // the hooks are reset: a read left waiting would hold a pool thread for good.
    struct HeldReads
    {
        QSemaphore gate;
        HeldReads()
        {
            CourseContentViewModel::cacheReadForTesting = [this](qint64 courseId) {
                gate.acquire();
                return CachedCourseContent::read(courseId);
            };
        }
        ~HeldReads()
        {
            gate.release(1000);
            CourseContentViewModel::cacheReadPool().waitForDone();
            QThreadPool::globalInstance()->waitForDone();
            CourseContentViewModel::cacheReadForTesting = nullptr;
            CourseContentViewModel::syncAllObserverForTesting = nullptr;
        }
    } reads;
    QSemaphore &gate = reads.gate;
    {
        QQuickWindow window;
        QQuickItem *tab = showTab(window, QSize(900, 600), "CourseMaterialView");
        ASSERT_NE(tab, nullptr);
        const auto cards = named(tab, QStringLiteral("courseContentCard"));
        ASSERT_EQ(cards.size(), 2);
        click(window, named(cards[0], QStringLiteral("cardHeader"))[0]);
        EXPECT_EQ(named(cards[0], QStringLiteral("loadingContent")).size(), 1);
        EXPECT_TRUE(named(cards[0], QStringLiteral("noContent")).isEmpty());
        EXPECT_TRUE(named(cards[0], QStringLiteral("sectionArea")).isEmpty());
        EXPECT_TRUE(named(cards[0], QStringLiteral("itemBadge")).isEmpty());

        gate.release(2);
        EXPECT_TRUE(QTest::qWaitFor([&] { return named(cards[0], QStringLiteral("modulesSection")).size() == 1; }, hangTimeoutMs));
        EXPECT_TRUE(named(cards[0], QStringLiteral("loadingContent")).isEmpty());
        EXPECT_EQ(named(cards[0], QStringLiteral("itemBadge")).size(), 1);
    }
}

} // namespace
