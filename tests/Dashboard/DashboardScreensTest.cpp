// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "DashboardTestSupport.h"
#include "Dashboard/FocusSessionManager.h"
#include "Ui/Theme.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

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

} // namespace
