// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "DashboardTestSupport.h"
#include "Canvas/CanvasFailure.h"
#include "Canvas/CanvasRefusal.h"
#include "Canvas/CanvasThrottle.h"
#include "Config/AppConfigStore.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseContentViewModel.h"
#include "CourseContent/CourseRunRegistry.h"
#include "CourseContent/CourseSyncProblem.h"
#include "CourseContent/NotDownloadedFile.h"
#include "CourseContent/StoredFileIndex.h"
#include "Dashboard/FocusSessionManager.h"
#include "Ui/Theme.h"
#include "Ui/ThemePalette.h"
#include "support/QuickClicks.h"
#include "support/QuickFrames.h"
#include "support/HangTimeout.h"
#include "support/Sentinels.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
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
#include <cmath>
#include <functional>

// Registers the statically linked QML plugins, so the `import Vemparisto.Dashboard` lines in the
// components built from inline data below can resolve their modules.
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_CalendarPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_DashboardPlugin)

using namespace dashboardtest;

namespace {

// Walks the item tree depth first: the root comes first, then each child's whole subtree in
// `childItems()` order. Hidden items are included; `root` must not be null.
QList<QQuickItem *> allItems(QQuickItem *root)
{
    // The root is listed before its children, so `named(...)[0]` finds the outermost match before
    // any match nested inside it.
    QList<QQuickItem *> items{root};
    for (QQuickItem *child : root->childItems())
        items += allItems(child);
    return items;
}

// Keeps the visible items whose objectName matches exactly, in `allItems` order. `isVisible()` is
// the effective visibility, so an item inside a hidden parent is left out too. The result is empty
// when nothing matches, and callers that index `[0]` assume at least one match.
QList<QQuickItem *> named(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    for (QQuickItem *item : allItems(root))
        if (item->objectName() == name && item->isVisible())
            found.append(item);
    return found;
}

// The texts of the visible items of that name, in order.
QStringList textsOf(QQuickItem *root, const QString &name)
{
    QStringList texts;
    for (QQuickItem *item : named(root, name))
        texts.append(item->property("text").toString());
    return texts;
}

// A click, and the frame that shows what it changed.
void click(QQuickWindow &window, QQuickItem *item)
{
    // A frame first, so the press lands on the geometry the scene last laid out. An ASSERT in this
    // helper only ends the helper: the failure is recorded and the calling test goes on.
    ASSERT_TRUE(waitForNextFrame(window));
    // The press goes to the item as it sits in the scene when `clickItem` runs.
    clickItem(window, item);
    // The second frame lets bindings, state changes and popups triggered by the click reach the
    // scene before the caller inspects it.
    ASSERT_TRUE(waitForNextFrame(window)) << "no frame drawn";
}

// The first visible item of that name once there is one.
QQuickItem *shownNamed(QQuickItem *root, const QString &name)
{
    QQuickItem *found = nullptr;
    // `qWaitFor` polls and spins the event loop. The lambda stores each attempt's first match, so
    // on success `found` holds the item that ended the wait. On timeout it records a non-fatal
    // failure and returns nullptr.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (found = named(root, name).value(0)) != nullptr; }, hangTimeoutMs))
        << name.toStdString() << " never shows";
    return found;
}

QRectF sceneRect(const QQuickItem *item)
{
    // The item's own bounds mapped to scene coordinates. Tests compare these boxes for overlap and
    // against the window's width.
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Pixels of the ring's band drawn at least half way from the background to the ring's colour: the
// track (8 %) and the glow stay below that, the arc (60 % to full) is above it.
int strongRingPixels(const QImage &picture, const QQuickItem *ring, const QColor &background)
{
    // The ring's colour sets the direction the arc pixels move in, away from the background.
    const QColor tint = ring->property("color").value<QColor>();
    const double lineWidth = ring->property("lineWidth").toDouble();
    const QRectF box = sceneRect(ring);
    const QPointF centre = box.center();
    // The band's centre line lies half a line width inside the box, so the band fits the item
    // exactly. For example, a 48 wide ring with lineWidth 6 has radius 21, and its band runs from
    // 18 to 24 out from the centre.
    const double radius = (box.width() - lineWidth) / 2;
    // The vector from the background colour to the tint, in RGB.
    const double dr = tint.red() - background.red(), dg = tint.green() - background.green(),
                 db = tint.blue() - background.blue();
    // Squared length of that vector, used to normalise the projection below. It is zero when tint
    // and background are the same colour.
    const double span = dr * dr + dg * dg + db * db;
    int strong = 0;
    // Scans every pixel whose coordinates fall inside the truncated box, both ends included.
    for (int y = int(box.top()); y <= int(box.bottom()); ++y) {
        for (int x = int(box.left()); x <= int(box.right()); ++x) {
            // Measured at the pixel centre (+0.5). A pixel counts as on the band when its distance
            // from the circle is at most half a line width.
            if (std::abs(std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) - radius) > lineWidth / 2)
                continue;
            const QColor pixel = picture.pixelColor(x, y);
            const double pr = pixel.red() - background.red(), pg = pixel.green() - background.green(),
                         pb = pixel.blue() - background.blue();
            // `t` is how far the pixel's colour has moved from the background toward the tint: 0
            // is the background, 1 the full tint. For example, with background (255,255,255) and
            // tint (0,0,255), the pixel (100,100,255) gives t = (155·255·2)/130050 ≈ 0.61.
            const double t = (pr * dr + pg * dg + pb * db) / span;
            // `off` is how far the colour lies from that background-to-tint line, in RGB units. In
            // the example above it is about 0, because the pixel lies on the line.
            const double off = std::hypot(pr - t * dr, pg - t * dg, pb - t * db);
            // Counts only colours past the half-way mark that are still near the line. This leaves
            // out the faint track and the glow, and also anti-aliased edges blended with some
            // other colour.
            if (t > 0.5 && off < 60)
                ++strong;
        }
    }
    return strong;
}

// Fixture shared by every test. Each test builds its QML from inline data with `engine` and binds
// it to `hub`. It fills `hub` through `HubStateForTesting`, and reports any QML warning as a
// failure once the test is over.
class DashboardScreensTest : public ::testing::Test
{
protected:
    TestEnvironment environment;
    // The view model every tab is bound to. It is declared before `engine`, so it is destroyed
    // after the engine.
    DashboardViewModel hub;
    QQmlEngine engine;
    // QML warnings are collected here rather than failed on the spot, so they are reported after
    // the test body's own checks.
    QList<QQmlError> warnings;

    DashboardScreensTest()
    {
        // Adds the resource path under which the Vemparisto QML modules are looked up.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Every warning the engine emits, for example a binding to a missing property, ends up in
        // `warnings`.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
    }
    ~DashboardScreensTest() override
    {
        // Waits for Course Material runs first, so none is still running while the shared
        // registry, the sync hook and the focus session are reset below.
        EXPECT_TRUE(waitForCourseMaterialRunsToEnd()) << "a Course Material tab's run never ended";
        // How this test's runs ended is no later test's business: the registry outlives the test.
        CourseRunRegistry::shared().forgetForTesting();
        // A hook set by a test must not reach the next test.
        CourseContentViewModel::syncAllObserverForTesting = nullptr;
        // The focus session belongs to a process-wide manager, so it is ended here and each test
        // starts without one.
        FocusSessionManager::shared().endSession();
        // Each collected warning becomes its own failure message.
        for (QQmlError &warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    }

    // Course 1 gets a name written as markup, one teacher and three assignments. One of them,
    // assignment 12, is submitted: that is the "1-of-3" share its tile's ring shows. Course 2 gets
    // a single assignment with no due date.
    void loadDemoData()
    {
        CanvasCourse biology = course(1, QStringLiteral("<b>x</b>"), QStringLiteral("BIO 101"));
        CanvasTeacher teacher;
        teacher.displayName = QStringLiteral("Dr. Ada");
        biology.teachers = QList<CanvasTeacher>{teacher};
        // The essay is due an hour before now, its name is written as markup and it is worth 20
        // points.
        CanvasAssignment essay = assignment(10, 1, dueIn(-3600), QStringLiteral("<b>x</b>"));
        essay.description = QStringLiteral("<p>Write an essay</p>");
        essay.pointsPossible = 20;
        // The lab is due two days ahead and takes uploads.
        CanvasAssignment lab = assignment(11, 1, dueIn(2 * 86400), QStringLiteral("Lab"));
        lab.submissionTypes = QList<QString>{QStringLiteral("online_upload")};
        HubStateForTesting::setCourses(hub, {biology, course(2, QStringLiteral("Chemistry"))});
        HubStateForTesting::setAssignments(hub, {essay, lab, assignment(12, 1, dueIn(-86400)),
                                                 assignment(20, 2, std::nullopt)});
        // Only assignment 12 has a submission.
        HubStateForTesting::setSubmissions(hub, {{12, submittedFor(12)}});
        // Marked loaded last, after all the data is in place.
        HubStateForTesting::setLoaded(hub);
    }

    // Builds `view` from inline QML inside a window of `size`, binds it to the fixture's hub, then
    // waits until the window is exposed and drawn once. Returns nullptr after recording a failure
    // if the component does not compile.
    QQuickItem *showTab(QQuickWindow &window, QSize size, const char *view = "AssignmentsListView")
    {
        window.resize(size);
        // The window's fill is the theme's background. The ring-pixel checks measure against that
        // colour.
        window.setColor(Theme::windowBackground());
        QQmlComponent component(&engine);
        // The URL only names the inline source, for error messages and for resolving relative
        // references.
        component.setData(QByteArray("import QtQuick\nimport Vemparisto.Dashboard\n") + view + " {}\n",
                          QUrl(QStringLiteral("qrc:/dashboardscreens/Host.qml")));
        // `beginCreate` stops before completion. This lets the hub, the parent and the size be set
        // while the item is still unfinished, so its completion and first bindings already see
        // them.
        QQuickItem *tab = qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext()));
        if (!tab) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        tab->setProperty("hub", QVariant::fromValue<QObject *>(&hub));
        tab->setParentItem(window.contentItem());
        // The QObject parent makes the window's content item own the tab, so destroying the
        // stack-local window also destroys the tab.
        tab->setParent(window.contentItem()); // goes with the window, as an item declared in it would
        tab->setSize(size);
        // Completion runs only after the hub is set.
        component.completeCreate();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(waitForNextFrame(window)); // laid out
        return tab;
    }

    // The Course Material tab in the light and the dark appearance, at 900×600 and 1440×900, once its
    // cards are ready; `body` gets the picture names' suffix ("-dark-900x600").
    void forEachLook(const std::function<void(QQuickWindow &, QQuickItem *, QSize, const QString &)> &body)
    {
        // Four looks in this order: light at 900×600, light at 1440×900, dark at 900×600, dark at
        // 1440×900. Each gets a fresh window that is destroyed at the end of its iteration.
        for (const char *mode : {"light", "dark"}) {
            Theme theme;
            theme.setThemeMode(QString::fromLatin1(mode));
            for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
                QQuickWindow window;
                QQuickItem *tab = showTab(window, size, "CourseMaterialView");
                // An ASSERT here ends `forEachLook` itself, before the mode is set back.
                ASSERT_NE(tab, nullptr);
                // The body only runs once the cards are ready, so its checks do not race the cache
                // reads.
                ASSERT_TRUE(cardsReady(tab));
                // For example, dark at 1440×900 gives the suffix "-dark-1440x900".
                body(window, tab, size,
                     QStringLiteral("-%1-%2x%3").arg(QLatin1String(mode)).arg(size.width()).arg(size.height()));
            }
        }
        // Sets the mode back to "system" through a new Theme, so later tests start from it.
        Theme().setThemeMode(QStringLiteral("system"));
    }

    // The cards' models read their caches on the thread pool.
    static bool cardsReady(QQuickItem *tab)
    {
        // True only when at least one card slot is visible and every visible slot reports `ready`.
        // False once `hangTimeoutMs` passes.
        return QTest::qWaitFor([&] {
            const auto cardSlots = named(tab, QStringLiteral("courseCardSlot"));
            return !cardSlots.isEmpty()
                   && std::ranges::all_of(cardSlots, [](QQuickItem *slot) { return slot->property("ready").toBool(); });
        }, hangTimeoutMs);
    }

    // The tab as the main window holds it: right of a 220 wide sidebar in a split view that follows
    // the window's size. A resize then reaches the tab through the split view's own layout.
    QQuickItem *showTabBesideSidebar(QQuickWindow &window, QSize size, QObject *tabHub)
    {
        // Builds a SplitView host whose first pane is 220 wide and whose second pane holds an
        // AssignmentsListView. The host's `hub` alias forwards `tabHub` to the tab. Returns the
        // tab, or nullptr if the host fails to build or if other than one `hostedTab` is visible.
        window.resize(size);
        window.setColor(Theme::windowBackground());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Vemparisto.Dashboard\n"
                          "SplitView {\n"
                          "    property alias hub: tab.hub\n"
                          "    Item { SplitView.preferredWidth: 220 }\n"
                          "    Item { SplitView.fillWidth: true\n"
                          "        AssignmentsListView { id: tab; objectName: \"hostedTab\"; anchors.fill: parent } }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/dashboardscreens/SplitHost.qml")));
        // Created in one step: the hub reaches the tab through the alias after creation.
        auto *host = qobject_cast<QQuickItem *>(component.create());
        if (!host) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        // `tabHub` lets a test bind a hub other than the fixture's own.
        host->setProperty("hub", QVariant::fromValue(tabHub));
        host->setParentItem(window.contentItem());
        // The window's content item owns the host, so the host goes with the window.
        host->setParent(window.contentItem());
        host->setSize(size);
        // Each change of window width or height resizes the host, which makes the split view lay
        // out its panes again. Using `host` as the connection's context ends these connections
        // when the host is destroyed.
        QObject::connect(&window, &QQuickWindow::widthChanged, host, [host, &window] { host->setSize(window.size()); });
        QObject::connect(&window, &QQuickWindow::heightChanged, host, [host, &window] { host->setSize(window.size()); });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(waitForNextFrame(window)); // laid out
        const auto tabs = named(host, QStringLiteral("hostedTab"));
        // Exactly one tab is expected; any other count returns nullptr, which the callers assert
        // against.
        return tabs.size() == 1 ? tabs[0] : nullptr;
    }

    // Saves a picture of the window only when VEMPARISTO_SCREENSHOT_DIR is set. Without it, this
    // returns before the wait for a still scene, so tests that take no pictures do not spend that
    // time.
    void keepPicture(QQuickWindow &window, const QString &name)
    {
        const QString folder = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        EXPECT_TRUE(waitForSceneAtRest(window)); // rings grown, fades done
        savePicture(window.grabWindow(), name);
    }
    // A picture of the tab scrolled to its end, where an expanded card's sections are; then the
    // tab scrolled back and the card collapsed.
    void keepPictureOfTheEnd(QQuickWindow &window, QQuickItem *tab, QQuickItem *card, const QString &name)
    {
        // Called by name on the tab item. `invokeMethod` returns false, and does nothing, if the
        // tab has no such method.
        QMetaObject::invokeMethod(tab, "positionViewAtEnd");
        keepPicture(window, name);
        // Scrolled back first, so that the card's header is visible again and can be clicked.
        QMetaObject::invokeMethod(tab, "positionViewAtBeginning");
        // The click collapses the card, so the next look's steps start from a collapsed card.
        click(window, named(card, QStringLiteral("cardHeader"))[0]);
    }
    // The strong pixels of the one ring inside `within` once its entrance has run; -1 without one.
    int grownRingPixels(QQuickWindow &window, QQuickItem *within, const QColor &background)
    {
        // Exactly one visible ring must sit under `within`. With none or several, or if `appeared`
        // never turns true, the result is -1, which fails the tests' "> 20" checks.
        const auto rings = named(within, QStringLiteral("progressRing"));
        if (rings.size() != 1 || !waitUntil([&] { return rings[0]->property("appeared").toBool(); }))
            return -1;
        EXPECT_TRUE(waitForSceneAtRest(window)); // the frame that shows the grown ring
        // Counts the strong pixels of a grab of the window at rest.
        return strongRingPixels(window.grabWindow(), rings[0], background);
    }
    void savePicture(const QImage &picture, const QString &name)
    {
        const QString folder = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        // `mkpath` creates missing parent folders too, and does not fail when the folder already
        // exists.
        QDir().mkpath(folder);
        // `QImage::save` picks PNG from the ".png" suffix.
        EXPECT_TRUE(picture.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    }

    // Runs `body` in light and in dark at each size; `look` names the pair ("dark-900x600").
    void inEachLook(std::initializer_list<QSize> sizes, const std::function<void(QSize size, const QString &look)> &body)
    {
        // Unlike `forEachLook`, the body builds its own window. The mode is set per look and set
        // back to "system" after the last one.
        for (const char *mode : {"light", "dark"}) {
            Theme theme;
            theme.setThemeMode(QString::fromLatin1(mode));
            for (const QSize size : sizes) {
                // For example, dark at 900×600 gives "dark-900x600".
                const QString look = QStringLiteral("%1-%2x%3").arg(QLatin1String(mode)).arg(size.width()).arg(size.height());
                // Failures inside `body` carry the look in their message.
                SCOPED_TRACE(look.toStdString());
                body(size, look);
            }
        }
        Theme().setThemeMode(QStringLiteral("system"));
    }
};

// One walk through the Assignments tab in each look: the overview tiles, then the Past Due chip,
// then a course's detail, then the preview card of its first row.
TEST_F(DashboardScreensTest, TheTabShowsTilesDetailAndPreviewWithTextKeptLiteral)
{
    loadDemoData();
    inEachLook({QSize(900, 600), QSize(1440, 900)}, [&](QSize size, const QString &look) {
        QQuickWindow window;
        QQuickItem *tab = showTab(window, size);
        ASSERT_NE(tab, nullptr);
        // One tile for each of the two courses in `loadDemoData`.
        ASSERT_EQ(named(tab, QStringLiteral("courseGridCard")).size(), 2);
        ASSERT_EQ(named(tab, QStringLiteral("primaryAssignmentCard")).size(), 1);
        // Outside text is plain: the markup shows as written.
        const auto names = named(tab, QStringLiteral("primaryName"));
        ASSERT_EQ(names.size(), 1);
        // The markup written into `loadDemoData` must come back unchanged, not as bold text.
        EXPECT_EQ(names[0]->property("text").toString(), QStringLiteral("<b>x</b>"));
        EXPECT_EQ(names[0]->property("textFormat").toInt(), int(Qt::PlainText));
        // The counts are never cut off: on a narrow window they move under the chips.
        const auto counts = named(tab, QStringLiteral("countsRow"));
        ASSERT_EQ(counts.size(), 1);
        EXPECT_GT(counts[0]->implicitWidth(), 0);
        // Half a pixel of slack for fractional layout widths.
        EXPECT_GE(counts[0]->width(), counts[0]->implicitWidth() - 0.5);
        // The counts row's right edge must stay inside the window.
        EXPECT_LE(counts[0]->mapToScene(QPointF(counts[0]->width(), 0)).x(), size.width());
        const QQuickItem *primary = named(tab, QStringLiteral("primaryAssignmentCard"))[0];
        // The counts row and the primary card must not overlap in the scene.
        EXPECT_FALSE(sceneRect(counts[0]).intersects(sceneRect(primary)));

        // Every tile's ring draws its arc once it has grown.
        EXPECT_GT(grownRingPixels(window, named(tab, QStringLiteral("courseGridCard"))[0], Theme::cardBackground()), 20)
            << "the 1-of-3 ring draws its arc";
        keepPicture(window, QStringLiteral("assignments-overview-") + look);

        // Under "Past Due" a tile names missed work as such, and a course with nothing past
        // due keeps its real share rather than a full ring.
        click(window, named(tab, QStringLiteral("chip_Past Due"))[0]);
        const auto tiles = named(tab, QStringLiteral("courseGridCard"));
        ASSERT_EQ(tiles.size(), 2);
        // Waits until the first tile has exactly one `nextDueLabel` that reads `text`.
        const auto firstLabelReads = [&](const QString &text) {
            return waitUntil([&] {
                const auto labels = named(tiles[0], QStringLiteral("nextDueLabel"));
                return labels.size() == 1 && labels[0]->property("text").toString() == text;
            });
        };
        EXPECT_TRUE(firstLabelReads(QStringLiteral("PAST DUE")));
        // Course 2's only assignment is unsubmitted, so its ring reads 0 percent.
        EXPECT_EQ(named(tiles[1], QStringLiteral("progressRing"))[0]->property("percent").toInt(), 0);
        keepPicture(window, QStringLiteral("assignments-past-due-chip-") + look);
        click(window, named(tab, QStringLiteral("chip_Past Due"))[0]);
        // With the filter off again, the first tile goes back to its next-due label.
        EXPECT_TRUE(firstLabelReads(QStringLiteral("NEXT DUE")));

        // Clicking the first tile opens that course's detail view.
        click(window, named(tab, QStringLiteral("courseGridCard"))[0]);
        ASSERT_TRUE(waitUntil([&] { return named(tab, QStringLiteral("courseDetailView")).size() == 1; }));
        // Course 1 shows at least two rows; the test waits for them before reading `rows`.
        ASSERT_TRUE(waitUntil([&] { return named(tab, QStringLiteral("assignmentRow")).size() >= 2; }));
        const auto rows = named(tab, QStringLiteral("assignmentRow"));
        // The detail view sits on the window background, so that colour is the reference for this
        // ring.
        EXPECT_GT(grownRingPixels(window, named(tab, QStringLiteral("courseDetailView"))[0], Theme::windowBackground()), 20)
            << "the course header's ring draws its arc";
        keepPicture(window, QStringLiteral("assignments-course-") + look);

        // A click on the row's name floats the card next to it.
        click(window, named(rows[0], QStringLiteral("rowName"))[0]);
        // The preview card floats outside the tab, so it is searched for from the window's root
        // item.
        QQuickItem *scene = window.contentItem();
        ASSERT_TRUE(waitUntil([&] { return named(scene, QStringLiteral("previewCard")).size() == 1; }));
        EXPECT_EQ(named(scene, QStringLiteral("previewName"))[0]->property("text").toString(), QStringLiteral("<b>x</b>"));
        // The preview's start button reads "Submit" for the first row.
        EXPECT_EQ(named(scene, QStringLiteral("previewStartText"))[0]->property("text").toString(), QStringLiteral("Submit"));
        EXPECT_EQ(named(scene, QStringLiteral("previewCountdown")).size(), 1);
        EXPECT_TRUE(named(scene, QStringLiteral("dropZone")).isEmpty()); // overdue: nothing to attach
        keepPicture(window, QStringLiteral("assignments-preview-") + look);
        // Closing the preview leaves the course detail open.
        click(window, named(scene, QStringLiteral("previewClose"))[0]);
        EXPECT_TRUE(waitUntil([&] { return named(scene, QStringLiteral("previewCard")).isEmpty(); }));
    });
}

// The card over a tab that sits right of the sidebar, as in the main window.
TEST_F(DashboardScreensTest, ThePreviewDimsTheWholeWindowAndEscOrAClickOutsideClosesIt)
{
    loadDemoData();
    inEachLook({QSize(900, 600), QSize(1440, 900)}, [&](QSize size, const QString &look) {
        QQuickWindow window;
        // Uses the split-view host: the tab starts 220 pixels in from the window's left edge.
        QQuickItem *tab = showTabBesideSidebar(window, size, &hub);
        ASSERT_NE(tab, nullptr);
        QQuickItem *scene = window.contentItem();
        // The preview's open state is reached through the tab's controller. The checks below watch
        // its `isVisible` property.
        const QObject *previewState =
            tab->property("controller").value<QObject *>()->property("previewState").value<QObject *>();
        ASSERT_NE(previewState, nullptr);
        click(window, named(tab, QStringLiteral("courseGridCard"))[0]);
        ASSERT_TRUE(waitUntil([&] { return named(tab, QStringLiteral("assignmentRow")).size() >= 2; }));
        // Clicking the first row's name opens its preview. Returns false if no single preview card
        // appears.
        const auto openCard = [&] {
            click(window, named(named(tab, QStringLiteral("assignmentRow"))[0], QStringLiteral("rowName"))[0]);
            return waitUntil([&] { return named(scene, QStringLiteral("previewCard")).size() == 1; });
        };

        // A point 10 pixels in from the left and the bottom. This is inside the sidebar pane, so
        // it only darkens if the backdrop covers more than the tab.
        const QPoint besideTheTab(10, size.height() - 10);
        // The colour at that point before any preview opens.
        const QColor undimmed = window.grabWindow().pixelColor(besideTheTab);
        ASSERT_TRUE(openCard());
        const auto backdrop = named(scene, QStringLiteral("previewBackdrop"));
        ASSERT_EQ(backdrop.size(), 1);
        // The backdrop's scene box must contain the whole window, from (0,0) to the window's size.
        EXPECT_TRUE(sceneRect(backdrop[0]).contains(QRectF(QPointF(0, 0), QSizeF(size))))
            << "the dimming covers the sidebar's side too";
        // It reads as a covering layer in the dark appearance too, not a few percent of grey.
        const QObject *popup = tab->findChild<QObject *>(QStringLiteral("previewPopup"));
        ASSERT_NE(popup, nullptr);
        // Measured only once the popup reports open and the scene is at rest, so a half-finished
        // fade is not what gets compared.
        ASSERT_TRUE(waitUntil([&] { return popup->property("opened").toBool(); }));
        ASSERT_TRUE(waitForSceneAtRest(window)); // the frame that shows the dimming in full
        const QColor dimmed = window.grabWindow().pixelColor(besideTheTab);
        // A contrast ratio of at least 1.3 between the two colours. A faint tint that barely
        // changes the pixel fails here.
        EXPECT_GE(ThemePalette::contrastRatio(undimmed, dimmed), 1.3) << undimmed.name().toStdString() << " to "
                                                                      << dimmed.name().toStdString();
        keepPicture(window, QStringLiteral("assignments-preview-inset-") + look);

        // The key goes to the window, which sends it to the item that has focus.
        QTest::keyClick(&window, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return !previewState->property("isVisible").toBool(); })) << "Esc closes the card";
        // Both the state and the card itself must be gone.
        EXPECT_TRUE(waitUntil([&] { return named(scene, QStringLiteral("previewCard")).isEmpty(); }));

        // A click on "Back to Courses" closes the card and goes back in one go (judged on its
        // own: a card that Esc left open is closed by its button first).
        if (!named(scene, QStringLiteral("previewClose")).isEmpty())
            click(window, named(scene, QStringLiteral("previewClose"))[0]);
        // Here the card is closed whatever Esc did, so the check below judges the back button
        // alone.
        ASSERT_TRUE(waitUntil([&] { return named(scene, QStringLiteral("previewCard")).isEmpty(); }));
        ASSERT_TRUE(openCard());
        // One click while the preview is open.
        click(window, named(tab, QStringLiteral("backToCourses"))[0]);
        EXPECT_TRUE(waitUntil([&] { return !previewState->property("isVisible").toBool(); }));
        // The grid's two tiles are back, which shows the click went through to the button.
        EXPECT_TRUE(waitUntil([&] { return named(tab, QStringLiteral("courseGridCard")).size() == 2; }))
            << "the click meant for Back to Courses still reaches it";
    });
}

// The tab first appears while the hub still loads; the counts come with the data. They must sit
// clear of the search field and the chips from the first frame that shows them, without a resize.
TEST_F(DashboardScreensTest, TheCountsLineIsLaidOutFromTheFirstFrame)
{
    // Three sizes; the middle one, 1100×720, sits between the other two.
    inEachLook({QSize(900, 600), QSize(1100, 720), QSize(1440, 900)}, [&](QSize size, const QString &look) {
        // A fresh hub for each look, so every look starts in the loading state.
        DashboardViewModel freshHub;
        QQuickWindow window;
        // Set loading before the tab is built, so its first frames show loading.
        HubStateForTesting::setLoading(freshHub, true);
        QQuickItem *tab = showTabBesideSidebar(window, size, &freshHub);
        ASSERT_NE(tab, nullptr);
        (void)window.grabWindow(); // the loading frame
        HubStateForTesting::setCourses(freshHub, {course(1, QStringLiteral("Biology")), course(2, QStringLiteral("Chemistry"))});
        // Course 1 gets one overdue and one upcoming assignment; course 2 gets one due a month
        // ahead and one with no date.
        HubStateForTesting::setAssignments(freshHub, {assignment(10, 1, dueIn(-3600)), assignment(11, 1, dueIn(86400)),
                                                      assignment(12, 2, dueIn(30 * 86400)), assignment(13, 2, std::nullopt)});
        HubStateForTesting::setLoaded(freshHub);
        // The data is marked loaded before loading is switched off.
        HubStateForTesting::setLoading(freshHub, false);
        // The counts row has a width once its texts exist.
        ASSERT_TRUE(waitUntil([&] {
            const auto rows = named(tab, QStringLiteral("countsRow"));
            return rows.size() == 1 && rows[0]->implicitWidth() > 0;
        }));
        // Clear of the search field and the chips, whole, and inside the window.
        const QQuickItem *search = named(tab, QStringLiteral("assignmentSearch"))[0]->parentItem()->parentItem();
        // Checks that the counts are shown whole, clear of the search box and of both chips, and
        // within `windowWidth`.
        const auto expectCountsClear = [&](int windowWidth) {
            const QQuickItem *counts = named(tab, QStringLiteral("countsRow"))[0];
            const QRectF box = sceneRect(counts);
            EXPECT_GE(counts->width(), counts->implicitWidth() - 0.5);
            EXPECT_FALSE(box.intersects(sceneRect(search))) << "counts over the search field";
            // `named` returns an empty list for a hidden chip, so only visible chips are checked.
            for (const QQuickItem *chip : named(tab, QStringLiteral("chip_Past Due")) + named(tab, QStringLiteral("chip_Completed")))
                EXPECT_FALSE(box.intersects(sceneRect(chip))) << "counts over a chip";
            EXPECT_LE(box.right(), windowWidth);
        };
        // The first frame with the counts: no resize, no extra turn of the loop.
        const QImage picture = window.grabWindow();
        expectCountsClear(size.width());
        savePicture(picture, QStringLiteral("assignments-first-frame-") + look);

        // Resized across the width where the counts change lines, they follow at once, also when
        // the counts changed while their line was hidden.
        const QObject *controller = tab->property("controller").value<QObject *>();
        int added = 0;
        // The sizes cross the width at which the counts row moves line, in both directions.
        for (const QSize next : {QSize(900, 600), QSize(1440, 900), QSize(900, 600), QSize(1100, 720)}) {
            SCOPED_TRACE(QStringLiteral("resized to %1x%2").arg(next.width()).arg(next.height()).toStdString());
            // Each round adds 40 more assignments to course 2 on top of those already there.
            auto more = freshHub.allAssignments();
            for (int i = 0; i < 40; ++i)
                more.append(assignment(100 + added++, 2, dueIn((i % 3 - 1) * 20 * 86400)));
            // The value before the change, to tell when the change has gone through.
            const QVariant countsBefore = controller->property("countItems");
            HubStateForTesting::setAssignments(freshHub, more);
            ASSERT_TRUE(waitUntil([&] { return controller->property("countItems") != countsBefore; }));
            (void)window.grabWindow();
            // The window's size handlers pass the new size to the host, and its split view passes
            // the width on to the tab.
            window.resize(next);
            // Once the split view has handed the tab its new width: the counts are where they
            // belong in that same frame, not a resize later.
            ASSERT_TRUE(waitUntil([&] {
                (void)window.grabWindow();
                // Done when the tab's right edge is within 1 pixel of the new width.
                return std::abs(sceneRect(tab).right() - next.width()) < 1;
            }));
            const QImage resized = window.grabWindow();
            expectCountsClear(next.width());
            savePicture(resized, QStringLiteral("assignments-resized-%1-to-%2x%3").arg(look).arg(next.width()).arg(next.height()));
        }
    });
}

// A tile's ring is made when the assignments arrive; the submissions come a moment later, while
// the ring still grows. It must end at the new share, not at the one it started growing towards.
TEST_F(DashboardScreensTest, ARingThatChangesWhileItGrowsEndsAtTheNewValue)
{
    // A bare ring in a small window, with no tab around it.
    QQuickWindow window;
    window.resize(200, 200);
    QQmlComponent component(&engine);
    // The submissions arrive at the ring's first step past empty, however far that step went: a
    // loaded machine may draw the whole entrance in one step, but the step that ends it comes after.
    component.setData("import QtQuick\nimport Vemparisto.Dashboard\n"
                      "CourseProgressArc { submitted: 1; total: 3\n"
                      "  property bool changeSeen: false; property bool changedWhileGrowing: false\n"
                      "  onAnimatedFractionChanged: if (!changeSeen && animatedFraction > 0) {\n"
                      "    changeSeen = true; changedWhileGrowing = !appeared; submitted = 2 } }\n",
                      QUrl(QStringLiteral("qrc:/dashboardscreens/Ring.qml")));
    // `create` runs completion, so the entrance starts as soon as the window shows it.
    auto *ring = qobject_cast<QQuickItem *>(component.create());
    ASSERT_NE(ring, nullptr) << component.errorString().toStdString();
    ring->setParentItem(window.contentItem());
    ring->setParent(window.contentItem());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return ring->property("changeSeen").toBool(); })); // growing
    // 2/3 is 0.667, which rounds to 67 percent.
    EXPECT_EQ(ring->property("percent").toInt(), 67) << "the label reads the new share at once, rounded to the nearest";
    // If the entrance had already ended when the value changed, this test would not be checking a
    // change during growth, so it stops here.
    ASSERT_TRUE(ring->property("changedWhileGrowing").toBool()) << "the change came during the entrance";
    ASSERT_TRUE(waitUntil([&] { return ring->property("appeared").toBool(); }));
    // The arc must settle at 2/3, within 1e-6, and not at the 1/3 it was first growing toward.
    EXPECT_TRUE(waitUntil([&] { return std::abs(ring->property("animatedFraction").toDouble() - 2.0 / 3) < 1e-6; }))
        << "the arc stopped at " << ring->property("animatedFraction").toDouble();
    // The window's fill is the theme background, so that colour is the reference for the ring's
    // pixels.
    EXPECT_GT(grownRingPixels(window, window.contentItem(), Theme::windowBackground()), 20);
}

TEST_F(DashboardScreensTest, EmptyLoadingAndFailedStatesLoadCleanly)
{
    // The hub is still empty here and not loaded, so the tab opens on its loading indicator.
    QQuickWindow window;
    QQuickItem *tab = showTab(window, QSize(900, 600));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(named(tab, QStringLiteral("assignmentsLoading")).size(), 1);
    const auto messageReads = [&](const QString &text) {
        return waitUntil([&] {
            const auto message = named(tab, QStringLiteral("assignmentsMessage"));
            return message.size() == 1 && message[0]->property("text").toString() == text;
        });
    };
    // An error replaces the loading state with the error's text.
    HubStateForTesting::setError(hub, QStringLiteral("Could not reach your school."));
    EXPECT_TRUE(messageReads(QStringLiteral("Could not reach your school.")));
    HubStateForTesting::setError(hub, std::nullopt);
    // With the error cleared and no data, loaded shows the all-caught-up message.
    HubStateForTesting::setLoaded(hub);
    EXPECT_TRUE(messageReads(QStringLiteral("All caught up!")));
    ASSERT_TRUE(waitForNextFrame(window));
    // The toolbar stays hidden while there is no data to list.
    EXPECT_TRUE(named(tab, QStringLiteral("assignmentsToolbar")).isEmpty());
}

// Exams graded on paper carry a score and no submission time: they read as done in the toolbar's
// count, the next-assignment card, the course's sections and Analytics, and only the work Canvas
// calls missing is overdue.
TEST_F(DashboardScreensTest, ExamsGradedOnPaperReadAsDoneAndOnlyMissingWorkIsOverdue)
{
    // Builds a 100-point on_paper assignment in course 1, due `daysAgo` days in the past.
    const auto onPaper = [](qint64 id, qint64 daysAgo, const char *name) {
        CanvasAssignment exam = assignment(id, 1, dueIn(-daysAgo * 86400), QString::fromLatin1(name));
        exam.pointsPossible = 100;
        exam.submissionTypes = QList<QString>{QStringLiteral("on_paper")};
        return exam;
    };
    // A graded submission with a score and a grade. `missing` is false, and no submission time is
    // set.
    const auto gradedOnPaper = [](qint64 id, double score) {
        CanvasSubmission s;
        s.assignmentId = id;
        s.workflowState = QStringLiteral("graded");
        s.score = score;
        s.grade = QString::number(score);
        s.missing = false;
        return s;
    };
    // The lab is due two days ago, and its submission below is flagged missing.
    CanvasAssignment lab = assignment(12, 1, dueIn(-2 * 86400), QStringLiteral("Lab Report"));
    lab.pointsPossible = 25;
    lab.submissionTypes = QList<QString>{QStringLiteral("online_upload")};
    CanvasSubmission missing;
    missing.assignmentId = 12;
    missing.workflowState = QStringLiteral("unsubmitted");
    missing.missing = true;
    // Course 1 gets two exams graded on paper, the missing lab and an essay due in three days.
    // Course 2 gets a problem set due in a day.
    HubStateForTesting::setCourses(hub, {course(1, QStringLiteral("Biology"), QStringLiteral("BIO 101")),
                                         course(2, QStringLiteral("Chemistry"), QStringLiteral("CHEM 110"))});
    HubStateForTesting::setAssignments(hub, {onPaper(10, 1, "Unit Exam 2"), onPaper(11, 8, "Unit Exam 1"), lab,
                                             assignment(13, 1, dueIn(3 * 86400), QStringLiteral("Essay")),
                                             assignment(20, 2, dueIn(86400), QStringLiteral("Problem Set"))});
    HubStateForTesting::setSubmissions(hub, {{10, gradedOnPaper(10, 81)}, {11, gradedOnPaper(11, 78)}, {12, missing}});
    HubStateForTesting::setLoaded(hub);

    inEachLook({QSize(900, 600), QSize(1440, 900)}, [&](QSize size, const QString &look) {
        QQuickWindow window;
        QQuickItem *tab = showTab(window, size);
        ASSERT_NE(tab, nullptr);
        const auto counts = named(tab, QStringLiteral("countsRow"));
        ASSERT_EQ(counts.size(), 1);
        QStringList countTexts;
        // Collects the visible text of every item under the counts row that ends in "overdue".
        // Only one such text, "1 overdue", may show: the two graded exams are not counted.
        for (QQuickItem *item : allItems(counts[0]))
            if (item->isVisible() && item->property("text").toString().endsWith(QStringLiteral("overdue")))
                countTexts.append(item->property("text").toString());
        EXPECT_EQ(countTexts, QStringList{QStringLiteral("1 overdue")});
        const auto primary = named(tab, QStringLiteral("primaryName"));
        ASSERT_EQ(primary.size(), 1);
        // The primary card names the lab, not one of the exams.
        EXPECT_EQ(primary[0]->property("text").toString(), QStringLiteral("Lab Report"));
        keepPicture(window, QStringLiteral("graded-on-paper-overview-") + look);

        click(window, named(tab, QStringLiteral("courseGridCard"))[0]);
        ASSERT_TRUE(waitUntil([&] { return named(tab, QStringLiteral("courseDetailView")).size() == 1; }));
        // The toggle adds the submitted assignments to the list, so all four of course 1's rows
        // show.
        click(window, named(tab, QStringLiteral("submittedToggle"))[0]);
        ASSERT_TRUE(waitUntil([&] { return named(tab, QStringLiteral("assignmentRow")).size() == 4; }));
        QList<QQuickItem *> shown = named(tab, QStringLiteral("assignmentRow"));
        // Sorted by scene position, because tree order need not match the order on screen.
        std::sort(shown.begin(), shown.end(), [](QQuickItem *a, QQuickItem *b) { return sceneRect(a).y() < sceneRect(b).y(); });
        QStringList rows;
        for (QQuickItem *row : shown)
            rows.append(named(row, QStringLiteral("rowName"))[0]->property("text").toString() + QLatin1Char(':')
                        + (row->property("isSubmitted").toBool() ? QStringLiteral("done") : QStringLiteral("open")));
        // The two graded exams read as done. The open rows come first, then the done ones.
        EXPECT_EQ(rows, (QStringList{"Lab Report:open", "Essay:open", "Unit Exam 1:done", "Unit Exam 2:done"}));
        keepPicture(window, QStringLiteral("graded-on-paper-course-") + look);
    });

    inEachLook({QSize(900, 600), QSize(1440, 900)}, [&](QSize size, const QString &look) {
        QQuickWindow window;
        QQuickItem *tab = showTab(window, size, "AnalyticsView");
        ASSERT_NE(tab, nullptr);
        // In Analytics, Past Due counts only the lab, and Submitted counts the two exams.
        const auto pastDue = named(tab, QStringLiteral("statCard_Past Due"));
        ASSERT_EQ(pastDue.size(), 1);
        EXPECT_EQ(named(pastDue[0], QStringLiteral("statValue"))[0]->property("text").toString(), QStringLiteral("1"));
        const auto submitted = named(tab, QStringLiteral("statCard_Submitted"));
        ASSERT_EQ(submitted.size(), 1);
        EXPECT_EQ(named(submitted[0], QStringLiteral("statValue"))[0]->property("text").toString(), QStringLiteral("2"));
        keepPicture(window, QStringLiteral("graded-on-paper-analytics-") + look);
    });
}

// A course list the school refuses shows the school's own words where the tab would be.
TEST_F(DashboardScreensTest, ARefusalShowsTheSchoolsWords)
{
    HttpResponse refused;
    // A 403 response whose JSON body carries a message with a line break.
    refused.status = 403;
    refused.body = R"({"errors":[{"message":"Access denied: off-campus access to Canvas is blocked for your account.\nContact the IT help desk."}]})";
    // The response is read into an error and turned into the message text.
    const QString words = CanvasFailure(CanvasRefusal::read(refused).error).message();
    // The line break in the message comes back as a single space.
    EXPECT_EQ(words, QStringLiteral("Access denied: off-campus access to Canvas is blocked for your account. Contact the IT help desk."));
    // Set before any window is made, so every look opens on the error.
    HubStateForTesting::setError(hub, words);
    inEachLook({QSize(900, 600), QSize(1440, 900)}, [&](QSize size, const QString &look) {
        QQuickWindow window;
        QQuickItem *tab = showTab(window, size);
        ASSERT_NE(tab, nullptr);
        const auto message = named(tab, QStringLiteral("assignmentsMessage"));
        ASSERT_EQ(message.size(), 1);
        EXPECT_EQ(message[0]->property("text").toString(), words);
        // The message's right edge must stay inside the window.
        EXPECT_LE(message[0]->mapToScene(QPointF(message[0]->width(), 0)).x(), size.width());
        keepPicture(window, QStringLiteral("refusal-school-words-") + look);
    });
}

TEST_F(DashboardScreensTest, AnalyticsShowsTheEmptyPageThenEveryCard)
{
    QQuickWindow window;
    // Before any data, the Analytics page shows only a sync button and no stat cards.
    QQuickItem *tab = showTab(window, QSize(900, 600), "AnalyticsView");
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(named(tab, QStringLiteral("syncNow")).size(), 1);
    EXPECT_TRUE(named(tab, QStringLiteral("statCard_Today")).isEmpty());

    loadDemoData();
    // A grade for course 1 only; its course name is written as markup.
    QHash<qint64, CourseGradeInfo> grades;
    CourseGradeInfo info;
    info.courseName = QStringLiteral("<b>x</b>");
    info.currentScore = 64.5;
    info.currentGrade = QStringLiteral("D");
    grades.insert(1, info);
    HubStateForTesting::setGrades(hub, grades);
    // Waits until the Streak card is shown, which means the page has left its empty state.
    EXPECT_NE(shownNamed(tab, QStringLiteral("statCard_Streak")), nullptr);
    ASSERT_TRUE(waitForNextFrame(window));
    EXPECT_TRUE(named(tab, QStringLiteral("syncNow")).isEmpty());
    EXPECT_EQ(named(tab, QStringLiteral("statCard_Streak")).size(), 1);
    // Seven day bars, one grade row for the one graded course, and two completion rings.
    EXPECT_EQ(named(tab, QStringLiteral("dayBar")).size(), 7);
    EXPECT_EQ(named(tab, QStringLiteral("gradeBarRow")).size(), 1);
    EXPECT_EQ(named(tab, QStringLiteral("completionRing")).size(), 2);
    keepPicture(window, QStringLiteral("analytics-900x600"));
    // The workload sorts work as the Assignments tab counts it (1 upcoming · 1 later there): the
    // undated assignment is "Later", not left out.
    for (const auto &[label, count] : {std::pair{"This Week", 1}, std::pair{"Next Week", 0}, std::pair{"Later", 1}}) {
        const auto cards = named(tab, QStringLiteral("workload_") + QLatin1String(label));
        ASSERT_EQ(cards.size(), 1) << label;
        EXPECT_EQ(named(cards[0], QStringLiteral("workloadCount"))[0]->property("text").toString(), QString::number(count)) << label;
    }
    // Only when the tab exposes a `contentItem` that is an item: it is resized to 1440×900 and
    // scrolled to its bottom for the picture. Otherwise the picture is skipped.
    if (auto *flickable = qobject_cast<QQuickItem *>(tab->property("contentItem").value<QObject *>())) {
        window.resize(1440, 900);
        tab->setSize(QSizeF(1440, 900));
        ASSERT_TRUE(waitForNextFrame(window)); // laid out at the new size
        // The scroll is clamped at 0. For example, a content height of 1500 gives contentY 600,
        // and 700 gives 0.
        flickable->setProperty("contentY", std::max(0.0, flickable->property("contentHeight").toDouble() - 900));
        keepPicture(window, QStringLiteral("analytics-workload-1440x900"));
    }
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
    // Three items in module 5: a sub-header at indent 0, a page at indent 1 and an external tool
    // at indent 2. Each title is its id in italic markup.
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
        // Every item requires a view, and only item 51 has met that requirement.
        requirement.completed = id == 51;
        item.completionRequirement = requirement;
        items.append(item);
    }
    module.items = items;
    // A second module with no items.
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
    // A 2048-byte file with an upper-case extension.
    ASSERT_TRUE(storage.saveFile(QByteArray(2048, 'x'), QStringLiteral("Lecture 1.PDF"), courseId).has_value());
    CanvasDiscussionTopic topic;
    topic.id = 70;
    topic.title = QStringLiteral("<b>x</b>");
    topic.message = QStringLiteral("<p>Quiz moved to Friday.</p>");
    topic.postedAt = QStringLiteral("2026-03-02T12:00:00Z");
    topic.htmlUrl = QStringLiteral("https://school.example/courses/1/discussion_topics/70");
    ASSERT_TRUE(storage.saveAnnouncements({topic}, courseId).has_value());
    // The same topic with a new id is saved as the discussion.
    topic.id = 71;
    ASSERT_TRUE(storage.saveDiscussions({topic}, courseId).has_value());
    CourseContentStorage::SyncMetadata metadata;
    metadata.lastSynced = QDateTime::currentDateTimeUtc().addSecs(-300);
    // Seconds and milliseconds are dropped, so the time reads as a whole minute, five minutes or a
    // little more ago.
    metadata.lastSynced.setTime(QTime(metadata.lastSynced.time().hour(), metadata.lastSynced.time().minute()));
    // The counts match what was saved above: 2 modules, 1 page, 1 file, 1 announcement and 1
    // discussion.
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
    // The hook records the course ids the tab asks to sync, and nothing goes out over the network.
    CourseContentViewModel::syncAllObserverForTesting = [&syncs](qint64 courseId) { syncs.append(courseId); };
    {
        QQuickWindow window;
        QQuickItem *tab = showTab(window, QSize(900, 600), "CourseMaterialView");
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(named(tab, QStringLiteral("courseMaterialEmpty")).size(), 1);
        // With no courses, Sync All is disabled.
        EXPECT_FALSE(named(tab, QStringLiteral("syncAllButton"))[0]->property("enabled").toBool());
    }
    // Course 1 has a cache and course 2 has none.
    cacheCourseContent(1);
    loadDemoData();
    forEachLook([&](QQuickWindow &window, QQuickItem *tab, QSize size, const QString &suffix) {
        const auto cards = named(tab, QStringLiteral("courseContentCard"));
        ASSERT_EQ(cards.size(), 2);
        const auto names = named(cards[0], QStringLiteral("cardName"));
        ASSERT_EQ(names.size(), 1);
        EXPECT_EQ(names[0]->property("text").toString(), QStringLiteral("<b>x</b>"));
        EXPECT_EQ(names[0]->property("textFormat").toInt(), int(Qt::PlainText));
        // Only the cached course shows an item badge and a last-synced badge.
        EXPECT_EQ(named(cards[0], QStringLiteral("itemBadge")).size(), 1);
        EXPECT_EQ(named(cards[0], QStringLiteral("syncBadge")).size(), 1);
        EXPECT_TRUE(named(cards[1], QStringLiteral("syncBadge")).isEmpty());
        keepPicture(window, QStringLiteral("material-overview") + suffix);

        // The never-downloaded course: no Clear, no size, the empty block.
        click(window, named(cards[1], QStringLiteral("cardHeader"))[0]);
        EXPECT_EQ(named(cards[1], QStringLiteral("noContent")).size(), 1);
        EXPECT_TRUE(named(cards[1], QStringLiteral("clearButton")).isEmpty());
        EXPECT_TRUE(named(cards[1], QStringLiteral("cacheSize")).isEmpty());
        // Collapsed again, so the next look starts collapsed.
        click(window, named(cards[1], QStringLiteral("cardHeader"))[0]);

        click(window, named(cards[0], QStringLiteral("cardHeader"))[0]);
        EXPECT_EQ(named(cards[0], QStringLiteral("clearButton")).size(), 1);
        EXPECT_EQ(named(cards[0], QStringLiteral("modulesSection")).size(), 1);
        // Two module rows: the one with items and the empty one.
        ASSERT_EQ(named(cards[0], QStringLiteral("moduleRowView")).size(), 2);
        // Expanding the first module shows its three items.
        click(window, named(cards[0], QStringLiteral("moduleHeader"))[0]);
        const auto itemRows = named(cards[0], QStringLiteral("moduleItemRow"));
        ASSERT_EQ(itemRows.size(), 3);
        EXPECT_EQ(named(itemRows[0], QStringLiteral("itemTitle"))[0]->property("text").toString(), QStringLiteral("<i>50</i>"));
        // Only the page row, the second of the three, shows the open mark.
        EXPECT_TRUE(named(itemRows[0], QStringLiteral("openMark")).isEmpty()) << "a sub-header never opens";
        EXPECT_EQ(named(itemRows[1], QStringLiteral("openMark")).size(), 1);
        keepPicture(window, QStringLiteral("material-modules") + suffix);

        for (const char *section : {"Pages", "Files", "Syllabus", "Announcements", "Discussions"}) {
            click(window, named(cards[0], QStringLiteral("section_") + QLatin1String(section))[0]);
            // The lower-cased first letter plus "Section": for example, "Pages" gives
            // "pagesSection" and "Announcements" gives "announcementsSection".
            const QString sectionName = QString::fromLatin1(section).left(1).toLower() + QString::fromLatin1(section).mid(1)
                                        + QStringLiteral("Section");
            EXPECT_EQ(named(cards[0], sectionName).size(), 1) << section;
            // A title with room beside it is shown whole.
            for (QQuickItem *title : named(cards[0], QStringLiteral("pageTitle")) + named(cards[0], QStringLiteral("topicTitle")))
                EXPECT_GE(title->width(), title->implicitWidth() - 0.5) << section;
            // Section pictures are taken at 1440 only.
            if (size.width() == 1440)
                keepPicture(window, QStringLiteral("material-") + QString::fromLatin1(section).toLower() + suffix);
        }
        EXPECT_EQ(named(cards[0], QStringLiteral("topicTitle"))[0]->property("text").toString(), QStringLiteral("<b>x</b>"));
        // The loop ended on Discussions, so this click switches back to the syllabus.
        click(window, named(cards[0], QStringLiteral("section_Syllabus"))[0]);
        // The syllabus's HTML is shown as plain text: tags are dropped and entities decoded, so
        // "&lt;b&gt;x&lt;/b&gt;" reads as "<b>x</b>" and the heading and the paragraph are joined
        // by a space.
        EXPECT_EQ(named(cards[0], QStringLiteral("syllabusText"))[0]->property("text").toString(),
                  QStringLiteral("Syllabus Read <b>x</b> weekly."));
    });
    ASSERT_TRUE(waitForCourseMaterialRunsToEnd()); // their syncs still report to `syncs`
    // Reset here, while `syncs`, which the hook writes to, is still in scope.
    CourseContentViewModel::syncAllObserverForTesting = nullptr;
    EXPECT_FALSE(syncs.isEmpty()) << "showing the tab refreshes the never-synced course";
}

// "Clear" throws a download away that takes minutes to make again: it asks first, keeps everything
// on "Cancel", and clears only on "Clear".
TEST_F(DashboardScreensTest, CourseMaterialClearAsksFirst)
{
    // A no-op hook, so showing the tab starts no sync.
    CourseContentViewModel::syncAllObserverForTesting = [](qint64) {};
    cacheCourseContent(1);
    loadDemoData();
    // The folder whose modules file the checks below look for.
    const QString folder = CourseContentStorage::shared().courseDirectory(1);
    // Clicks the card's Clear button and returns the confirmation message shown anywhere in the
    // window. Returns nullptr, with a failure recorded, if none appears.
    const auto askToClear = [](QQuickWindow &window, QQuickItem *card) -> QQuickItem * {
        click(window, named(card, QStringLiteral("clearButton")).value(0));
        QQuickItem *message = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (message = named(window.contentItem(), QStringLiteral("confirmationMessage")).value(0)); }));
        return message;
    };
    forEachLook([&](QQuickWindow &window, QQuickItem *tab, QSize size, const QString &suffix) {
        QQuickItem *card = named(tab, QStringLiteral("courseContentCard")).value(0);
        ASSERT_NE(card, nullptr);
        click(window, named(card, QStringLiteral("cardHeader")).value(0));
        QQuickItem *message = askToClear(window, card);
        ASSERT_NE(message, nullptr);
        // The message names the course in curly quotes, with its markup kept as written.
        EXPECT_TRUE(message->property("text").toString().contains(QStringLiteral("\u201c<b>x</b>\u201d")));
        if (size.width() == 900)
            keepPicture(window, QStringLiteral("material-ask-clear") + suffix);
        click(window, named(window.contentItem(), QStringLiteral("cancelButton")).value(0));
        EXPECT_TRUE(waitUntil([&] { return named(window.contentItem(), QStringLiteral("confirmationMessage")).isEmpty(); }));
        // After Cancel, the modules file is still on disk and the Clear button remains.
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + CourseContentStorage::modulesFileName)) << "kept on Cancel";
        EXPECT_EQ(named(card, QStringLiteral("clearButton")).size(), 1);
    });

    // A last window, outside the looks, for the confirmed clear.
    QQuickWindow window;
    QQuickItem *tab = showTab(window, QSize(900, 600), "CourseMaterialView");
    ASSERT_TRUE(cardsReady(tab));
    QQuickItem *card = named(tab, QStringLiteral("courseContentCard")).value(0);
    ASSERT_NE(card, nullptr);
    click(window, named(card, QStringLiteral("cardHeader")).value(0));
    ASSERT_NE(askToClear(window, card), nullptr);
    // Confirming removes the Clear button and deletes the modules file.
    click(window, named(window.contentItem(), QStringLiteral("confirmButton")).value(0));
    EXPECT_TRUE(waitUntil([&] { return named(card, QStringLiteral("clearButton")).isEmpty(); }));
    EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + CourseContentStorage::modulesFileName));
}

// In a window that makes delegates between frames (as the app's does), the tab opens with a stand-in
// of each card's collapsed size and no card made yet; the cards come in over the next frames at
// that size. A tab closed while its cards are being made and its courses read leaves nothing
// behind (no warning, no crash).
TEST_F(DashboardScreensTest, CourseMaterialOpensWithStandInsAndMakesItsCardsBetweenFrames)
{
    CourseContentViewModel::syncAllObserverForTesting = [](qint64) {};
    QList<CanvasCourse> courses;
    // 24 courses, each with its own cache.
    for (qint64 id = 1; id <= 24; ++id) {
        cacheCourseContent(id);
        courses.append(course(id, QStringLiteral("Course %1").arg(id), QStringLiteral("C%1").arg(id)));
    }
    HubStateForTesting::setCourses(hub, courses);
    // Two rounds: the first lets the tab open fully, the second destroys it while it is still
    // opening.
    for (const bool closeEarly : {false, true}) {
        SCOPED_TRACE(closeEarly ? "closed while opening" : "opened");
        QQuickWindow window;
        window.resize(900, 600);
        window.setColor(Theme::windowBackground());
        // The window's incubation controller lets the engine make asynchronous delegates in the
        // time between the window's frames.
        engine.setIncubationController(window.incubationController());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vemparisto.Dashboard\nCourseMaterialView {}\n",
                          QUrl(QStringLiteral("qrc:/dashboardscreens/Host.qml")));
        // Owned by `unique_ptr` and parented only as an item, so `reset` can destroy the tab
        // before the window.
        std::unique_ptr<QQuickItem> tab(qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext())));
        ASSERT_NE(tab, nullptr) << component.errorString().toStdString();
        tab->setProperty("hub", QVariant::fromValue<QObject *>(&hub));
        tab->setParentItem(window.contentItem());
        tab->setSize(window.size());
        component.completeCreate();
        // The collapsed height is read before any card exists. Cards must later match it.
        const qreal standInHeight = tab->property("collapsedCardHeight").toReal();
        EXPECT_FALSE(named(tab.get(), QStringLiteral("cardPlaceholder")).isEmpty());
        EXPECT_TRUE(named(tab.get(), QStringLiteral("courseContentCard")).isEmpty()) << "no card in the opening turn";
        // A picture of the opening state, taken in the first round only.
        if (const QString folder = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR"); !folder.isEmpty() && !closeEarly) {
            QDir().mkpath(folder);
            EXPECT_TRUE(window.grabWindow().save(QDir(folder).filePath(QStringLiteral("material-opening-900x600.png"))));
        }

        if (closeEarly) {
            // The opening turn is drained before the tab is destroyed.
            ASSERT_TRUE(waitForQueuedEvents()); // the opening turn is over, its cards on their way
            tab.reset();
            // What the cards and reads left running has ended and been handed in, and a frame that
            // would incubate a card has been drawn.
            CourseContentViewModel::cacheReadPool().waitForDone();
            QThreadPool::globalInstance()->waitForDone();
            ASSERT_TRUE(waitForQueuedEvents());
            ASSERT_TRUE(waitForNextFrame(window));
            continue;
        }
        // At least 8 slots must exist and all of them be ready.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const auto cardSlots = named(tab.get(), QStringLiteral("courseCardSlot"));
            return cardSlots.size() >= 8
                   && std::ranges::all_of(cardSlots, [](QQuickItem *slot) { return slot->property("ready").toBool(); });
        }, hangTimeoutMs));
        EXPECT_TRUE(named(tab.get(), QStringLiteral("cardPlaceholder")).isEmpty());
        for (QQuickItem *card : named(tab.get(), QStringLiteral("courseContentCard")))
            EXPECT_NEAR(card->height(), standInHeight, 1.0) << "a card takes its stand-in's place without a jump";
    }
}

// A card opened before its course's cache is read says so, rather than showing the course as never
// downloaded; the sections come once the read is in.
// Course 1 syncs (started elsewhere: "Sync Data") and course 2 indexes: their headers name the phase
// and count; while the school holds requests back both say so, and the expanded card shows the
// progress, the wait and the file that failed.
TEST_F(DashboardScreensTest, CourseMaterialShowsCoursesSyncingAndWaitingOnTheSchool)
{
    CourseContentViewModel::syncAllObserverForTesting = [](qint64) {};
    cacheCourseContent(1);
    loadDemoData();
    CourseRunRegistry &registry = CourseRunRegistry::shared();
    // Course 1's sync is registered in the shared registry, as if started from elsewhere.
    const std::shared_ptr<CourseSyncRun> run = registry.beginSync(1);
    ASSERT_NE(run, nullptr);
    // A status message at 56.5 percent, and one failed file.
    run->publish(QStringLiteral("Downloading files (12/40)..."), 0.565);
    run->noteFailedFile({77, QStringLiteral("Lecture 3 Notes.pdf"), QStringLiteral("Server error (code: 503)")});
    // Course 2 is indexing, with its own progress message.
    ASSERT_TRUE(registry.beginIngestion(2, {}));
    registry.setIngestionMessage(2, QStringLiteral("Fetching page 4/42..."));
    // Returns the card's activity text, or an empty string when the card has no activity text.
    const auto activityOf = [](QQuickItem *card) {
        const auto texts = named(card, QStringLiteral("activityText"));
        return texts.isEmpty() ? QString() : texts[0]->property("text").toString();
    };

    forEachLook([&](QQuickWindow &window, QQuickItem *tab, QSize, const QString &suffix) {
        const auto cards = named(tab, QStringLiteral("courseContentCard"));
        ASSERT_EQ(cards.size(), 2);
        // The sync message "Downloading files (12/40)..." shows in the header as "Files 12/40",
        // and the indexing message "Fetching page 4/42..." as "Indexing pages 4/42".
        EXPECT_EQ(activityOf(cards[0]), QStringLiteral("Files 12/40"));
        EXPECT_EQ(activityOf(cards[1]), QStringLiteral("Indexing pages 4/42"));
        EXPECT_TRUE(named(cards[0], QStringLiteral("syncBadge")).isEmpty()) << "the phase, not the last sync";
        keepPicture(window, QStringLiteral("material-syncing") + suffix);

        {
            // A request of the school waits for its budget.
            const CanvasThrottle::WaitScope waiting(*CanvasThrottle::forSchool(AppConfigStore::currentBaseURL()));
            EXPECT_TRUE(waitUntil([&] { return activityOf(cards[0]) == QStringLiteral("Waiting for the school…"); }))
                << activityOf(cards[0]).toStdString();
            EXPECT_TRUE(waitUntil([&] { return activityOf(cards[1]) == QStringLiteral("Waiting for the school…"); }))
                << activityOf(cards[1]).toStdString();
            click(window, named(cards[0], QStringLiteral("cardHeader"))[0]);
            // During a sync, Download and Clear are disabled.
            EXPECT_FALSE(named(cards[0], QStringLiteral("downloadButton"))[0]->property("enabled").toBool());
            EXPECT_FALSE(named(cards[0], QStringLiteral("clearButton"))[0]->property("enabled").toBool());
            EXPECT_EQ(named(cards[0], QStringLiteral("syncProgress")).size(), 1);
            // The expanded card shows the full status message.
            EXPECT_EQ(named(cards[0], QStringLiteral("syncStatus"))[0]->property("text").toString(),
                      QStringLiteral("Downloading files (12/40)..."));
            EXPECT_EQ(named(cards[0], QStringLiteral("waitingLine")).size(), 1);
            ASSERT_EQ(named(cards[0], QStringLiteral("failedFileName")).size(), 1);
            EXPECT_EQ(named(cards[0], QStringLiteral("failedFileName"))[0]->property("text").toString(),
                      QStringLiteral("Lecture 3 Notes.pdf"));
            // The failed file's name is shown as plain text.
            EXPECT_EQ(named(cards[0], QStringLiteral("failedFileName"))[0]->property("textFormat").toInt(),
                      int(Qt::PlainText));
            keepPicture(window, QStringLiteral("material-waiting") + suffix);
        }
        // After the scope ends, the header goes back to the sync's phase.
        EXPECT_TRUE(waitUntil([&] { return activityOf(cards[0]) == QStringLiteral("Files 12/40"); }))
            << activityOf(cards[0]).toStdString();
        ASSERT_TRUE(waitForNextFrame(window));
        EXPECT_TRUE(named(cards[0], QStringLiteral("waitingLine")).isEmpty());
    });
    // Ended only after the last look, so every look saw both runs.
    registry.endIngestion(2);
    registry.endSync(run);
}

// A sync that could not save everything: the header says "Sync incomplete" instead of when the
// course was synced, the expanded card says why, what the ingestion could not do and that the
// record of downloaded files was rebuilt; the Files section names files as Canvas shows them and
// lists those not downloaded, with why and a way to open each on Canvas.
TEST_F(DashboardScreensTest, CourseMaterialCardSaysASyncWasIncompleteAndListsFilesNotDownloaded)
{
    CourseContentViewModel::syncAllObserverForTesting = [](qint64) {};
    cacheCourseContent(1);
    const CourseContentStorage &storage = CourseContentStorage::shared();
    CanvasFile briefing;
    briefing.id = 41;
    briefing.displayName = QStringLiteral("Lab Safety Briefing.docx");
    // `filename` is the name on disk; `displayName` is the name to show.
    briefing.filename = QStringLiteral("Lab+Safety+Briefing.docx");
    briefing.updatedAt = QStringLiteral("2026-03-01T10:00:00Z");
    briefing.size = 4096;
    // The file is stored under its name on disk.
    ASSERT_TRUE(storage.saveFile(QByteArray(4096, 'd'), briefing.filename, 1).has_value());
    StoredFileIndex index;
    // The index maps the name on disk to the file's record, display name included.
    index.record(briefing.filename, briefing);
    QFile indexFile(storage.courseDirectory(1) + QStringLiteral("/files_index.json"));
    ASSERT_TRUE(indexFile.open(QIODevice::WriteOnly));
    // The encoded index is written beside the cache, where the Files section reads it.
    indexFile.write(index.encode());
    indexFile.close();
    // Three files passed over for different reasons: a video, an archive and one too large. The
    // archive's name is written as markup.
    const QList<NotDownloadedFile> passedOver = {
        {42, QStringLiteral("Week 5 Lecture Recording.mp4"), NotDownloadedFile::Reason::video, 12'000'000},
        {43, QStringLiteral("<b>Lab photos</b>.zip"), NotDownloadedFile::Reason::archive, 40'000},
        {44, QStringLiteral("Complete Lecture Archive.pdf"), NotDownloadedFile::Reason::tooLarge, 60'000'000},
    };
    QFile passedOverFile(storage.courseDirectory(1) + QLatin1Char('/') + NotDownloadedFile::fileName);
    ASSERT_TRUE(passedOverFile.open(QIODevice::WriteOnly));
    passedOverFile.write(NotDownloadedFile::encode(passedOver));
    passedOverFile.close();
    loadDemoData();

    CourseRunRegistry &registry = CourseRunRegistry::shared();
    const auto run = registry.beginSync(1);
    ASSERT_NE(run, nullptr);
    // File 45 failed to copy because the disk was full, so it is not on disk at all.
    run->noteFailedFile({45, QStringLiteral("Unit 3 Slides.pptx"), CourseSyncProblem::fileNotSaved(CourseCacheError::diskFull),
                         CourseSyncRun::FailedFile::What::copy});
    // Kept on disk, without its text for the tutor: listed with the files, and said of apart.
    run->noteFailedFile({41, QStringLiteral("Lab Safety Briefing.docx"),
                         CourseSyncProblem::fileTextNotSaved(CourseCacheError::diskFull),
                         CourseSyncRun::FailedFile::What::text});
    run->noteRebuiltFileIndex();
    // The sync's problem text, built from two save failures, one file and one page.
    const QString problem = CourseSyncProblem::incomplete(
        {{CourseSaveFailure::Item::file, QStringLiteral("45"), QStringLiteral("Unit 3 Slides.pptx"), CourseCacheError::diskFull},
         {CourseSaveFailure::Item::page, QStringLiteral("week-1"), QStringLiteral("Week 1"), CourseCacheError::diskFull}});
    // The sync ends as incomplete with that text. The header then says incomplete rather than when
    // it was synced.
    registry.endSync(run, CourseSyncOutcome::incomplete, problem);
    // An indexing problem is noted apart from the sync's own problem.
    registry.setIngestionProblem(1, CourseSyncProblem::ingestionFailed(QStringLiteral("Could not save parsed_content.json: ")
                                                                        + storageErrorMessage(StorageError::diskFull)));

    forEachLook([&](QQuickWindow &window, QQuickItem *tab, QSize, const QString &suffix) {
        const auto cards = named(tab, QStringLiteral("courseContentCard"));
        ASSERT_EQ(cards.size(), 2);
        EXPECT_EQ(named(cards[0], QStringLiteral("incompleteBadge")).size(), 1);
        EXPECT_TRUE(named(cards[0], QStringLiteral("syncBadge")).isEmpty()) << "not \"Synced …\"";
        click(window, named(cards[0], QStringLiteral("cardHeader"))[0]);
        ASSERT_EQ(named(cards[0], QStringLiteral("errorText")).size(), 1);
        EXPECT_EQ(named(cards[0], QStringLiteral("errorText"))[0]->property("text").toString(), problem);
        EXPECT_EQ(named(cards[0], QStringLiteral("ingestionProblemLine")).size(), 1);
        EXPECT_EQ(named(cards[0], QStringLiteral("rebuiltNoticeLine")).size(), 1);
        // Both failed files are named: the one not copied and the one whose text was not saved.
        ASSERT_EQ(named(cards[0], QStringLiteral("failedFileName")).size(), 2);
        keepPicture(window, QStringLiteral("material-incomplete") + suffix);

        click(window, named(cards[0], QStringLiteral("section_Files"))[0]);
        QStringList shownNames;
        // Every file name shown must be plain text.
        for (QQuickItem *name : named(cards[0], QStringLiteral("fileName"))) {
            shownNames.append(name->property("text").toString());
            EXPECT_EQ(name->property("textFormat").toInt(), int(Qt::PlainText));
        }
        EXPECT_TRUE(shownNames.contains(QStringLiteral("Lab Safety Briefing.docx"))) << shownNames.join(u'|').toStdString();
        // The name on disk, with its plus signs, must not be shown.
        EXPECT_FALSE(shownNames.contains(QStringLiteral("Lab+Safety+Briefing.docx")));
        EXPECT_TRUE(shownNames.contains(QStringLiteral("<b>Lab photos</b>.zip")));
        // The file the disk refused is listed too, with why.
        EXPECT_EQ(textsOf(cards[0], QStringLiteral("fileNote")),
                  (QStringList{QStringLiteral("Not downloaded: videos are not read"),
                               QStringLiteral("Not downloaded: archives are not read"),
                               QStringLiteral("Not downloaded: larger than 50 MB"),
                               QStringLiteral("Not saved: the disk is full")}));
        // Four open buttons: the three passed-over files and file 45.
        EXPECT_EQ(named(cards[0], QStringLiteral("openOnCanvasButton")).size(), 4);
        // The tab scrolls to the card's end, where its files are.
        keepPictureOfTheEnd(window, tab, cards[0], QStringLiteral("material-files-not-downloaded") + suffix);
    });
    // The indexing problem lives in the shared registry and the cache lives on disk. Both are
    // cleared so later tests do not see them.
    registry.setIngestionProblem(1, QString());
    CourseContentStorage::shared().deleteCourse(1);
}

// A synced course whose school refuses two of its files for good: the header says "Synced" and
// how many files the school does not share, without calling the sync incomplete or failed; the
// Files section lists each with what the school said and a way to open it on Canvas.
TEST_F(DashboardScreensTest, CourseMaterialCardSaysWhichFilesTheSchoolDoesNotShare)
{
    CourseContentViewModel::syncAllObserverForTesting = [](qint64) {};
    cacheCourseContent(1);
    // The school refuses two files: one it does not allow, with no size, and one that is gone,
    // 18000 bytes.
    const QList<NotDownloadedFile> refused = {
        {46, QStringLiteral("Week 3 Handout.pdf"), NotDownloadedFile::Reason::notAllowed, std::nullopt},
        {47, QStringLiteral("Old Syllabus.docx"), NotDownloadedFile::Reason::gone, 18'000},
    };
    QFile refusedFile(CourseContentStorage::shared().courseDirectory(1) + QLatin1Char('/') + NotDownloadedFile::fileName);
    ASSERT_TRUE(refusedFile.open(QIODevice::WriteOnly));
    refusedFile.write(NotDownloadedFile::encode(refused));
    refusedFile.close();
    loadDemoData();

    forEachLook([&](QQuickWindow &window, QQuickItem *tab, QSize, const QString &suffix) {
        const auto cards = named(tab, QStringLiteral("courseContentCard"));
        ASSERT_EQ(cards.size(), 2);
        EXPECT_TRUE(named(cards[0], QStringLiteral("incompleteBadge")).isEmpty());
        EXPECT_TRUE(named(cards[0], QStringLiteral("failedBadge")).isEmpty());
        const auto badge = named(cards[0], QStringLiteral("syncBadgeText"));
        ASSERT_EQ(badge.size(), 1);
        // The synced badge adds the count of refused files.
        EXPECT_TRUE(badge[0]->property("text").toString().endsWith(QStringLiteral(" · 2 files the school does not share")))
            << badge[0]->property("text").toString().toStdString();
        keepPicture(window, QStringLiteral("material-not-shared") + suffix);

        click(window, named(cards[0], QStringLiteral("cardHeader"))[0]);
        // Refused files alone give no error line.
        EXPECT_TRUE(named(cards[0], QStringLiteral("errorLine")).isEmpty()) << "no failure to tell";
        click(window, named(cards[0], QStringLiteral("section_Files"))[0]);
        EXPECT_EQ(textsOf(cards[0], QStringLiteral("fileNote")),
                  (QStringList{QStringLiteral("Not downloaded: the school does not allow you to download it"),
                               QStringLiteral("Not downloaded: it is no longer on Canvas")}));
        // One open button for each refused file.
        EXPECT_EQ(named(cards[0], QStringLiteral("openOnCanvasButton")).size(), 2);
        keepPictureOfTheEnd(window, tab, cards[0], QStringLiteral("material-files-not-shared") + suffix);
    });
    CourseContentStorage::shared().deleteCourse(1);
}

TEST_F(DashboardScreensTest, CourseMaterialCardWaitsForItsCacheBeforeShowingContentOrItsAbsence)
{
    CourseContentViewModel::syncAllObserverForTesting = [](qint64) {};
    cacheCourseContent(1);
    loadDemoData();
    // Holds the courses' cache reads until released. However the test ends, the reads go on and
    // the hooks are reset: a read left waiting would hold a pool thread for good.
    struct HeldReads
    {
        // The semaphore starts with no permits, so every cache read blocks until the test releases
        // one.
        QSemaphore gate;
        HeldReads()
        {
            // The hook waits at the gate, then does the real read.
            CourseContentViewModel::cacheReadForTesting = [this](qint64 courseId) {
                gate.acquire();
                return CachedCourseContent::read(courseId);
            };
        }
        ~HeldReads()
        {
            // Releasing 1000 permits frees every waiting read and any later one.
            gate.release(1000);
            CourseContentViewModel::cacheReadPool().waitForDone();
            QThreadPool::globalInstance()->waitForDone();
            // Cleared only after both pools are done, so no read still running calls the hook as
            // it is removed.
            CourseContentViewModel::cacheReadForTesting = nullptr;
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
        // While the read is held, the card says it is loading. It shows neither the
        // never-downloaded block nor its sections, and no item badge.
        EXPECT_EQ(named(cards[0], QStringLiteral("loadingContent")).size(), 1);
        EXPECT_TRUE(named(cards[0], QStringLiteral("noContent")).isEmpty());
        EXPECT_TRUE(named(cards[0], QStringLiteral("sectionArea")).isEmpty());
        EXPECT_TRUE(named(cards[0], QStringLiteral("itemBadge")).isEmpty());

        // Two permits, one for each course's read.
        gate.release(2);
        // Once its read is in, the card shows its modules and its item badge.
        EXPECT_TRUE(QTest::qWaitFor([&] { return named(cards[0], QStringLiteral("modulesSection")).size() == 1; }, hangTimeoutMs));
        EXPECT_TRUE(named(cards[0], QStringLiteral("loadingContent")).isEmpty());
        EXPECT_EQ(named(cards[0], QStringLiteral("itemBadge")).size(), 1);
    }
}

} // namespace

