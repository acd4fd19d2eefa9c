// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/DashboardTestSupport.h"
#include "KeyboardFocus.h"
#include "SettledPictures.h"
#include "Platform/TimeText.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "StudyTools/StudyToolsFixtures.h"
#include "StudyTools/StudyToolsViewModel.h"
#include "Platform/SaveLocation.h"
#include "Platform/Workspace.h"
#include "Ui/SaveDialogs.h"
#include "Ui/Theme.h"
#include "support/QuickClicks.h"
#include "support/QuickFrames.h"
#include "support/HangTimeout.h"
#include "support/Sentinels.h"
#include "support/QuickItems.h"
#include "support/ReachableItems.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Static QML plugins are linked and registered so the Vemparisto imports in the inline components
// resolve in this test binary.
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_BackendPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_StudyToolsPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_RenderPlugin)

namespace {

// Returns the first visible item with that objectName among allItemsBelow(root), or null.
QQuickItem *visibleNamed(QQuickItem *root, const QString &name)
{
    for (QQuickItem *item : allItemsBelow(root)) {
        if (item->objectName() == name && item->isVisible())
            return item;
    }
    return nullptr;
}

// Waits for a frame first, so the click uses the item's current drawn position.
void click(QQuickWindow &window, QQuickItem *item)
{
    ASSERT_TRUE(waitForNextFrame(window));
    clickItem(window, item);
}

// The visible item of that name once it shows.
QQuickItem *shownNamed(QQuickItem *root, const QString &name)
{
    // Polls up to hangTimeoutMs. On timeout it records a non-fatal failure naming the item and
    // returns null, so callers still compare the result or assert on it.
    QQuickItem *found = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (found = visibleNamed(root, name)) != nullptr; }, hangTimeoutMs))
        << name.toStdString() << " never shows";
    return found;
}

CanvasCourse course(qint64 id, const QString &name)
{
    CanvasCourse c;
    c.id = id;
    c.name = name;
    return c;
}

// Builds a history entry timestamped one hour before now. Index-card entries carry a 4×6
// double-sided card, so history shows them with those settings.
StudyToolHistoryEntry saved(const QString &course, AIStudyTool tool, const QString &content)
{
    StudyToolHistoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = StudyToolHistoryEntry::referenceSeconds(QDateTime::currentDateTimeUtc().addSecs(-3600));
    entry.tool = tool;
    entry.content = content;
    entry.courseName = course;
    entry.materialTitles = {QStringLiteral("Week 1: Cells"), QStringLiteral("Lab safety")};
    if (tool == AIStudyTool::indexCard) {
        entry.cardWidthInches = 4;
        entry.cardHeightInches = 6;
        entry.cardDoubleSided = true;
    }
    return entry;
}

// Stands in for retrieval: no passages, whatever the query and course.
QCoro::Task<QList<RetrievalResult>> noPassages(QString, qint64)
{
    co_return QList<RetrievalResult>{};
}

// Finishes at once with the given text and the outcome's flag set true.
QCoro::Task<AIService::StudyToolOutcome> answer(QString text)
{
    co_return AIService::StudyToolOutcome{text, true};
}

// A view model whose every generation is answered with `reply`, no passages, the shared history.
StudyToolsViewModel::Collaborators answering(const QString &reply)
{
    // Collaborators with no network. Every study-tool request gets `reply`, whatever its two
    // strings and config. The quota refresh does nothing, and history is the shared store the
    // fixture swapped in.
    StudyToolsViewModel::Collaborators c;
    c.retrieve = &noPassages;
    c.studyTool = [reply](QString, QString, AIRequestConfig) { return answer(reply); };
    c.refreshQuota = [] {};
    c.history = []() -> StudyToolHistoryStore & { return StudyToolHistoryStore::shared(); };
    return c;
}

// A study guide generated from Biology 101's "Week 1: Cells" page (course 5's cache).
void generateGuide(StudyToolsViewModel &vm)
{
    // Needs a CourseCacheFixture(5) with a page "week-1". Its material id is "page_" plus that
    // name.
    QCoro::waitFor(vm.loadMaterials(5, {course(5, QStringLiteral("Biology 101"))}));
    vm.toggleSelection(QStringLiteral("page_week-1"));
    QSignalSpy finished(&vm, &StudyToolsViewModel::generationFinished);
    // Arguments after the tool are double-sided, width and height, as the card test's checks show.
    // The stubs finish without suspending, so the signal may already have fired; the wait happens
    // only if not.
    vm.generate(AIStudyTool::studyGuide, false, 3.0, 5.0);
    if (finished.isEmpty()) {
        ASSERT_TRUE(finished.wait(hangTimeoutMs));
    }
}

// The room a tab has in the main window of `window` size: the sidebar (220 and its handle) and the
// menu bar with the toolbar (66) take the rest.
QSize tabAreaIn(QSize window)
{
    // Worked examples: 900×600 gives 679×534, and 1440×900 gives 1219×834.
    return {window.width() - 221, window.height() - 66};
}

// The tools panel's room in the main window of `window` size: half the tab, between 300 and 440.
QSize panelAreaIn(QSize window)
{
    // Integer halving, then clamped. For 900×600, 679/2 = 339, giving a 339×534 panel. For
    // 1440×900, 1219/2 = 609, clamped to 440, giving 440×834.
    const QSize tab = tabAreaIn(window);
    return {std::max(300, std::min(440, tab.width() / 2)), tab.height()};
}

// Whether `item` lies wholly inside `tab`.
void expectInside(QQuickItem *tab, QQuickItem *item, const char *name)
{
    // The item's bounding rect is mapped into `tab` coordinates. Half a pixel of slack on each
    // side allows for fractional layout.
    ASSERT_NE(item, nullptr) << name;
    const QRectF box = item->mapRectToItem(tab, item->boundingRect());
    EXPECT_TRUE(QRectF(0, 0, tab->width(), tab->height()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box))
        << name << " at " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height() << " in "
        << tab->width() << "x" << tab->height();
}

// An intro line, then two "## " sections, the second with plain text.
const QString guideText = QStringLiteral(
    "Intro to the week.\n## Cell theory\n**What it is** — all living things are made of cells.\n"
    "## Mitosis\nProphase, metaphase, anaphase, telophase.");

// Each test gets its own data folder, hub and engine. Members are destroyed in reverse order, so
// the engine goes before the hub and the environment last. Windows are locals of the test body, so
// they go before all of these.
class StudyToolsScreensTest : public ::testing::Test
{
protected:
    StudyToolsScreensTest()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
        // The shared history store lives in this test's data folder, so entries never carry over
        // between tests.
        StudyToolHistoryStore::setSharedForTesting(
            std::make_unique<StudyToolHistoryStore>(environment.dataDir() + QStringLiteral("/study_tool_history.json")));
        StudyToolHistoryStore::shared().waitForPendingWork();
    }
    ~StudyToolsScreensTest() override
    {
        // The store is released first. Then every QML warning collected during the test is
        // reported as a failure of that test.
        StudyToolHistoryStore::setSharedForTesting(nullptr);
        for (QQmlError &warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    }

    // Wraps `qml` in the StudyTools imports and builds it in `window`. With `withHub`, the
    // fixture's hub is set before completion so bindings see it from the start. Without it, the
    // caller sets a hub afterwards. A compile error is reported and yields null.
    QQuickItem *show(QQuickWindow &window, QSize size, const QByteArray &qml, bool withHub = true)
    {
        window.resize(size);
        window.setColor(Theme::windowBackground());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vemparisto.StudyTools\n" + qml + "\n",
                          QUrl(QStringLiteral("qrc:/studytoolsscreens/Host.qml")));
        QQuickItem *item = qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext()));
        if (!item) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        if (withHub)
            item->setProperty("hub", QVariant::fromValue<QObject *>(&hub));
        item->setParentItem(window.contentItem());
        // Goes with the window, before the engine: a web view must not outlive its engine.
        item->setParent(&window);
        item->setSize(size);
        component.completeCreate();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(waitForNextFrame(window));
        return item;
    }

    void keepPicture(QQuickWindow &window, const QString &name)
    {
        const QString folder = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        settleForPicture(window);
        QDir().mkpath(folder);
        EXPECT_TRUE(window.grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    }

    void waitForMaterials()
    {
        // Waits until the hub's view model lists at least one material.
        EXPECT_TRUE(QTest::qWaitFor([this] { return hub.studyToolsVM()->materialCount() > 0; }, hangTimeoutMs));
    }

    TestEnvironment environment;
    DashboardViewModel hub;
    QQmlEngine engine;
    QList<QQmlError> warnings;
};

} // namespace

// The hub has no courses here, so the tab shows the sync prompt instead of a material list.
TEST_F(StudyToolsScreensTest, WithoutCoursesTheTabOffersASync)
{
    QQuickWindow window;
    QQuickItem *tab = show(window, {900, 600}, "StudyToolsView {}");
    ASSERT_NE(tab, nullptr);
    EXPECT_NE(visibleNamed(tab, QStringLiteral("noCourses")), nullptr);
    EXPECT_NE(visibleNamed(tab, QStringLiteral("syncNow")), nullptr);
    EXPECT_EQ(visibleNamed(tab, QStringLiteral("materialList")), nullptr);
}

TEST_F(StudyToolsScreensTest, TheTabLoadsTheFirstCourseAndGeneratesOnlyWithAToolAndASelection)
{
    // Course 1's cache holds four materials: a page with a body, a page with none, a text and a
    // downloaded file. The count checked below is 4.
    CourseCacheFixture cache(1);
    cache.page(QStringLiteral("week-1"), QStringLiteral("Week 1: Cells"), QStringLiteral("<p>All living things are made of cells.</p>"));
    cache.page(QStringLiteral("lab"), QStringLiteral("Lab safety"), std::nullopt);
    cache.text(QStringLiteral("syllabus"), QStringLiteral("Grading: 40% labs, 60% exams."));
    cache.downloaded(QStringLiteral("Lecture 1.pdf"));
    // The demo school's course name: longer than the picker has room for beside the title.
    const QString biology = QStringLiteral("Biology 101: Cells and Systems");
    // Two courses, so the menu has two choices. Course 1, listed first, is the one the tab must
    // pick.
    HubStateForTesting::setCourses(hub, {course(1, biology), course(2, QStringLiteral("Chemistry"))});

    // Four rounds: light and dark at each of two sizes.
    for (const char *mode : {"light", "dark"}) {
        Theme theme;
        theme.setThemeMode(QString::fromLatin1(mode));
        for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
            // Clearing the chosen course each round makes the tab pick the first course again.
            hub.setStudyToolsSelectedCourseId(std::nullopt);
            QQuickWindow window;
            QQuickItem *tab = show(window, tabAreaIn(size), "StudyToolsView {}");
            ASSERT_NE(tab, nullptr);
            waitForMaterials();
            ASSERT_TRUE(waitForNextFrame(window)); // the list laid out with them
            // The material list keeps as much room as the tools panel, whatever the window.
            QQuickItem *list = visibleNamed(tab, QStringLiteral("materialList"));
            ASSERT_NE(list, nullptr);
            // The list must keep at least 45% of the tab's width.
            EXPECT_GE(list->width(), 0.45 * tab->width());
            // Inside the material pane, which clips what leaves it, not only inside the tab.
            QQuickItem *pane = visibleNamed(tab, QStringLiteral("materialPane"));
            ASSERT_NE(pane, nullptr);
            for (const char *name : {"courseMenu", "selectAll", "clearSelection"})
                expectInside(pane, visibleNamed(tab, QLatin1String(name)), name);
            // A name cut short says so with an ellipsis, inside its button.
            QQuickItem *courseName = visibleNamed(tab, QStringLiteral("courseMenuName"));
            ASSERT_NE(courseName, nullptr);
            expectInside(visibleNamed(tab, QStringLiteral("courseMenu")), courseName, "courseMenuName");
            // Only a name that is actually cut short has to report itself as truncated.
            if (courseName->width() < courseName->implicitWidth())
                EXPECT_TRUE(courseName->property("truncated").toBool());
            EXPECT_EQ(hub.studyToolsSelectedCourseId(), 1);
            EXPECT_EQ(hub.studyToolsVM()->materialCount(), 4);
            QQuickItem *generate = visibleNamed(tab, QStringLiteral("generateButton"));
            ASSERT_NE(generate, nullptr);
            // Generate stays disabled without both a tool and a selection. After the card tool it
            // is still disabled; it is enabled once two pages are selected.
            EXPECT_FALSE(generate->isEnabled());

            click(window, visibleNamed(tab, QStringLiteral("tool2"))); // index card: the size picker shows
            EXPECT_NE(shownNamed(tab, QStringLiteral("cardSizePicker")), nullptr);
            EXPECT_FALSE(generate->isEnabled());
            hub.studyToolsVM()->toggleSelection(QStringLiteral("page_week-1"));
            hub.studyToolsVM()->toggleSelection(QStringLiteral("page_lab"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return generate->isEnabled(); }, hangTimeoutMs));
            // With two materials selected, choosing the study guide shows its format picker in
            // place of the card-size picker.
            click(window, visibleNamed(tab, QStringLiteral("tool0"))); // study guide over two: the format picker
            EXPECT_NE(shownNamed(tab, QStringLiteral("studyGuideModePicker")), nullptr);
            ASSERT_TRUE(waitForNextFrame(window));
            EXPECT_EQ(visibleNamed(tab, QStringLiteral("cardSizePicker")), nullptr);
            expectInside(tab, generate, "generateButton");

            // One course at a time: the picker marks the chosen course, it has no checkboxes.
            click(window, visibleNamed(tab, QStringLiteral("courseMenu")));
            // Gathers the menu's choices from everything under the content item, where the open
            // menu's entries are searched.
            const auto choices = [&] {
                QList<QQuickItem *> found;
                for (QQuickItem *item : allItemsBelow(window.contentItem()))
                    if (item->objectName() == QLatin1String("courseChoice"))
                        found.append(item);
                return found;
            };
            // At least two, one per course given to the hub.
            EXPECT_TRUE(QTest::qWaitFor([&] { return choices().size() >= 2; }, hangTimeoutMs)) << choices().size();
            QStringList current;
            for (QQuickItem *item : allItemsBelow(window.contentItem())) {
                if (item->objectName() != QLatin1String("courseChoice"))
                    continue;
                EXPECT_FALSE(item->property("checkable").toBool());
                if (item->property("current").toBool())
                    current.append(item->property("text").toString());
            }
            // Exactly one choice is current, and it is Biology.
            EXPECT_EQ(current, QStringList{biology});
            keepPicture(window, QStringLiteral("studytools-courses-%1-%2x%3").arg(QLatin1String(mode)).arg(size.width()).arg(size.height()));
            // Escape closes the menu before the plain tab's picture.
            pressKey(&window, Qt::Key_Escape);
            keepPicture(window, QStringLiteral("studytools-%1-%2x%3").arg(QLatin1String(mode)).arg(size.width()).arg(size.height()));
            // The tool is cleared so the next round starts without one.
            hub.studyToolsVM()->setSelectedTool(std::nullopt);
        }
    }
}

TEST_F(StudyToolsScreensTest, HistoryListsByCourseAndShowsTheNewestEntry)
{
    StudyToolHistoryStore &store = StudyToolHistoryStore::shared();
    for (const char *mode : {"light", "dark"}) {
        Theme theme;
        theme.setThemeMode(QString::fromLatin1(mode));
        for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
            // Kept aside because the detail pane is expected to show this entry, the first one
            // given to the store.
            const StudyToolHistoryEntry newest = saved(QStringLiteral("Biology 101"), AIStudyTool::studyGuide, guideText);
            store.setEntries({newest,
                              saved(QStringLiteral("Chemistry"), AIStudyTool::indexCard,
                                    QStringLiteral("## FRONT\nmol = g / M\n## BACK\n✗ grams → ✓ moles")),
                              saved(QStringLiteral("Biology 101"), AIStudyTool::indexCard, QStringLiteral("Cells"))});
            QQuickWindow window;
            QQuickItem *tab = show(window, tabAreaIn(size), "HistoryView {}");
            ASSERT_NE(tab, nullptr);
            EXPECT_NE(visibleNamed(tab, QStringLiteral("detail")), nullptr);
            // Dates in the screens' one style, without seconds.
            QQuickItem *date = visibleNamed(tab, QStringLiteral("detailDate"));
            ASSERT_NE(date, nullptr);
            // Dates go through TimeText::dateAndTime on local time, so the text matches the
            // screens' one style.
            EXPECT_EQ(date->property("text").toString(), TimeText::dateAndTime(newest.dateTime().toLocalTime()));
            for (const char *name : {"copyEntry", "exportPDF", "clearAll", "detailDate"})
                expectInside(tab, visibleNamed(tab, QLatin1String(name)), name);
            expectApart(visibleNamed(tab, QStringLiteral("detailSymbol")), visibleNamed(tab, QStringLiteral("detailTool")),
                        "the entry's symbol and tool");
            // The export's "Saved" notice widens the actions: they wrap, and none leaves the pane.
            QQuickItem *exportControls = visibleNamed(tab, QStringLiteral("detailExportButton"));
            ASSERT_NE(exportControls, nullptr);
            // The saved state is switched on directly. The wrapping can then be checked without
            // running an export.
            exportControls->setProperty("saved", true);
            // Once the notice has faded in and the actions have wrapped.
            ASSERT_TRUE(waitForSceneAtRest(window));
            for (const char *name : {"copyEntry", "exportPDF", "showInFiles", "openPDF"})
                expectInside(tab, visibleNamed(tab, QLatin1String(name)), name);
            keepPicture(window, QStringLiteral("history-saved-%1-%2x%3").arg(QLatin1String(mode)).arg(size.width()).arg(size.height()));
            exportControls->setProperty("saved", false);
            EXPECT_NE(visibleNamed(tab, QStringLiteral("studyGuideView")), nullptr);
            EXPECT_NE(visibleNamed(tab, QStringLiteral("clearAll")), nullptr);
            keepPicture(window, QStringLiteral("history-%1-%2x%3").arg(QLatin1String(mode)).arg(size.width()).arg(size.height()));

            // Emptying the store switches the view to its empty state, shows the placeholder in
            // place of the detail, and hides Clear All.
            store.setEntries({});
            EXPECT_NE(shownNamed(tab, QStringLiteral("historyEmpty")), nullptr);
            ASSERT_TRUE(waitForNextFrame(window));
            EXPECT_NE(visibleNamed(tab, QStringLiteral("detailPlaceholder")), nullptr);
            EXPECT_EQ(visibleNamed(tab, QStringLiteral("clearAll")), nullptr);
        }
    }
}

TEST_F(StudyToolsScreensTest, ResultPiecesLoadOnTheirOwn)
{
    // Each piece is built on its own, without a hub, to show it can be constructed alone.
    const std::pair<const char *, QByteArray> pieces[] = {
        // Started an hour from now: the first phase whatever the time the test takes.
        {"loading", "GenerationLoadingView { running: true; toolName: \"study guide\"; fileCount: 2; totalChars: 48000; "
                    "startTime: new Date(Date.now() + 3600 * 1000) }"},
        {"guide", "StudyGuideView { markdown: \"Intro\\n## One\\nfirst\\n## Two\\nsecond\" }"},
        {"card", "IndexCardOutputFrame { content: \"## FRONT\\nterms\\n## BACK\\nerrors\"; doubleSided: true; widthInches: 4; heightInches: 6 }"},
        {"picker", "IndexCardDimensionPicker { widthInches: 8.27; heightInches: 11.69 }"},
        {"modes", "StudyGuideModePickerView { fileCount: 3; totalChars: 60000 }"},
        {"badge", "QuotaBadgeView {}"},
    };
    for (const auto &[name, qml] : pieces) {
        SCOPED_TRACE(name);
        QQuickWindow window;
        QQuickItem *item = show(window, {440, 600}, qml, false);
        ASSERT_NE(item, nullptr);
        // A start an hour ahead keeps the loading view on its first phase.
        if (qstrcmp(name, "loading") == 0) {
            EXPECT_EQ(visibleNamed(item, QStringLiteral("phaseText"))->property("text").toString(),
                      QStringLiteral("Preparing materials..."));
        }
        if (qstrcmp(name, "card") == 0) {
            EXPECT_NE(visibleNamed(item, QStringLiteral("frontFace")), nullptr);
            EXPECT_NE(visibleNamed(item, QStringLiteral("backFace")), nullptr);
        }
        keepPicture(window, QStringLiteral("piece-") + QLatin1String(name));
    }
}

// A card generated one-sided keeps its face when the panel is switched to double-sided or to
// another size afterwards: the preview shows the card as it was made.
TEST_F(StudyToolsScreensTest, TheCardPreviewKeepsTheSettingsItWasGeneratedWith)
{
    // Course 6 with one page. The stub's reply has an intro and two sections.
    CourseCacheFixture cache(6);
    cache.page(QStringLiteral("week-1"), QStringLiteral("Week 1: Cells"), QStringLiteral("<p>Cells divide.</p>"));
    StudyToolsViewModel vm(answering(QStringLiteral("Intro\n## Mitosis\nProphase first.\n## Meiosis\nTwo divisions.")));
    QCoro::waitFor(vm.loadMaterials(6, {course(6, QStringLiteral("Biology 101"))}));
    vm.toggleSelection(QStringLiteral("page_week-1"));
    vm.setSelectedTool(AIStudyTool::indexCard);
    QQmlPropertyMap panelHub;
    panelHub.insert(QStringLiteral("studyToolsVM"), QVariant::fromValue<QObject *>(&vm));
    QQuickWindow window;
    QQuickItem *panel = show(window, {900, 600}, "ToolsPanelView {}", false);
    ASSERT_NE(panel, nullptr);
    panel->setProperty("hub", QVariant::fromValue<QObject *>(&panelHub));
    ASSERT_TRUE(waitForNextFrame(window));

    QSignalSpy finished(&vm, &StudyToolsViewModel::generationFinished);
    // The first card is single-sided and 3×5.
    vm.generate(AIStudyTool::indexCard, false, 3.0, 5.0);
    if (finished.isEmpty()) {
        ASSERT_TRUE(finished.wait(hangTimeoutMs));
    }
    QQuickItem *card = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (card = visibleNamed(panel, QStringLiteral("indexCardFrame"))) != nullptr; }, hangTimeoutMs));
    EXPECT_NE(visibleNamed(panel, QStringLiteral("singleFace")), nullptr);

    // The panel's settings change after the card is made. The frame must keep single-sided and 3
    // inches wide, and show no back face.
    panel->setProperty("cardDoubleSided", true);
    panel->setProperty("cardWidth", 5.0);
    ASSERT_TRUE(waitForSceneAtRest(window)); // the frame of the new settings: the card must not follow them
    EXPECT_FALSE(card->property("doubleSided").toBool());
    EXPECT_EQ(card->property("widthInches").toDouble(), 3.0);
    EXPECT_EQ(visibleNamed(panel, QStringLiteral("backFace")), nullptr);

    // The next card is made with the panel's new settings.
    vm.generate(AIStudyTool::indexCard, true, 5.0, 5.0);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        card = visibleNamed(panel, QStringLiteral("indexCardFrame"));
        return card && card->property("doubleSided").toBool();
    }, hangTimeoutMs));
    EXPECT_EQ(card->property("widthInches").toDouble(), 5.0);
}

// The tools panel with a generated guide: rendered sections, the export asking where through the
// save dialog (cancelled, then answered by the test), and the saved state.
TEST_F(StudyToolsScreensTest, AResultIsExportedThroughTheSaveDialogAndShowsSaved)
{
    QTemporaryDir folder;
    CourseCacheFixture cache(5);
    cache.page(QStringLiteral("week-1"), QStringLiteral("Week 1: Cells"), QStringLiteral("<p>Cells divide.</p>"));
    // The reply has bold text, an inline formula and a numbered list, so the rendered sections are
    // exercised.
    StudyToolsViewModel vm(answering(QStringLiteral("## Cell theory\n**All** living things are made of cells: $n = 2^k$.\n\n"
                                                    "## Mitosis\n1. Prophase\n2. Metaphase\n3. Anaphase\n4. Telophase")));
    vm.setSelectedTool(AIStudyTool::studyGuide);
    // The guide is generated once and shared by every round. Each round only builds a new panel
    // around it.
    generateGuide(vm);
    ASSERT_FALSE(HasFatalFailure());
    QQmlPropertyMap panelHub;
    panelHub.insert(QStringLiteral("studyToolsVM"), QVariant::fromValue<QObject *>(&vm));
    // Each round's saved state stays up for its picture; an earlier round's clearing comes later.
    StudyToolPdf::setNoticeDelaysForTesting({120'000, 120'000});

    for (const char *mode : {"light", "dark"}) {
        Theme theme;
        theme.setThemeMode(QString::fromLatin1(mode));
        for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
            SCOPED_TRACE(std::string(mode) + " " + std::to_string(size.width()));
            QQuickWindow window;
            QQuickItem *panel = show(window, size, "ToolsPanelView {}", false);
            ASSERT_NE(panel, nullptr);
            panel->setProperty("hub", QVariant::fromValue<QObject *>(&panelHub));
            EXPECT_NE(shownNamed(panel, QStringLiteral("result")), nullptr);
            ASSERT_TRUE(waitForNextFrame(window));
            EXPECT_NE(visibleNamed(panel, QStringLiteral("guideSummary")), nullptr);
            QQuickItem *exportButton = visibleNamed(panel, QStringLiteral("exportPDF"));
            ASSERT_NE(exportButton, nullptr);
            keepPicture(window, QStringLiteral("result-%1-%2x%3").arg(QLatin1String(mode)).arg(size.width()).arg(size.height()));

            QObject *dialog = panel->findChild<QObject *>(QStringLiteral("pdfSaveDialog"));
            ASSERT_NE(dialog, nullptr);
            QSignalSpy ready(&vm, &StudyToolsViewModel::pdfReadyToSave);
            QMetaObject::invokeMethod(exportButton, "clicked"); // the button, whatever its layout has settled to
            ASSERT_TRUE(ready.wait(hangTimeoutMs));
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->property("visible").toBool(); }, hangTimeoutMs));
            // The name the student sees in the dialog's file-name field.
            QQuickItem *nameField = nullptr;
            EXPECT_TRUE(QTest::qWaitFor([&] {
                nameField = visibleNamed(window.contentItem(), QStringLiteral("fileNameTextField"));
                return nameField != nullptr;
            }, hangTimeoutMs));
            // The tool, the course and the day: a guide of another course is not offered this name.
            const QString suggested = StudyToolPdf::panelFileName(AIStudyTool::studyGuide, QStringLiteral("Biology 101"),
                                                                  QDateTime::currentDateTime());
            EXPECT_TRUE(suggested.startsWith(QStringLiteral("Study Guide - Biology 101 - "))) << suggested.toStdString();
            if (nameField) {
                EXPECT_EQ(nameField->property("text").toString(), suggested);
            }
            // The dialog's preselected file carries the same name as its text field.
            EXPECT_EQ(dialog->property("selectedFile").toUrl().fileName(), suggested);
            // Cancelled: nothing is written or shown.
            QMetaObject::invokeMethod(dialog, "reject");
            ASSERT_TRUE(waitForQueuedEvents()); // what the rejection set off has run
            ASSERT_TRUE(waitForNextFrame(window));
            EXPECT_FALSE(vm.savedPDFURL().has_value());
            EXPECT_EQ(visibleNamed(panel, QStringLiteral("pdfSaved")), nullptr);

            // Answered: the file is written and the header says so.
            QMetaObject::invokeMethod(exportButton, "clicked"); // the button, whatever its layout has settled to
            ASSERT_TRUE(ready.wait(hangTimeoutMs));
            // A file per round, such as "light-900.pdf", so rounds never write to the same path.
            const QUrl target = QUrl::fromLocalFile(folder.filePath(QStringLiteral("%1-%2.pdf").arg(QLatin1String(mode)).arg(size.width())));
            vm.savePDF(target);
            QMetaObject::invokeMethod(dialog, "reject");
            EXPECT_TRUE(QFile::exists(target.toLocalFile()));
            EXPECT_TRUE(QTest::qWaitFor([&] { return visibleNamed(panel, QStringLiteral("pdfSaved")) != nullptr; }, hangTimeoutMs));
            EXPECT_NE(visibleNamed(panel, QStringLiteral("showInFiles")), nullptr);
            keepPicture(window, QStringLiteral("saved-%1-%2x%3").arg(QLatin1String(mode)).arg(size.width()).arg(size.height()));

            // "Open" with no app for PDFs: the sentence and "Show in Folder", inside the panel.
            Workspace::shared().setOpener({[](const QUrl &) { return false; }, [](const QUrl &) { return true; }});
            click(window, visibleNamed(panel, QStringLiteral("openPDF")));
            QQuickItem *problem = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (problem = visibleNamed(panel, QStringLiteral("openProblem"))) != nullptr; }, hangTimeoutMs));
            ASSERT_TRUE(waitForNextFrame(window)); // its row laid out
            EXPECT_EQ(visibleNamed(panel, QStringLiteral("openProblemMessage"))->property("text").toString(),
                      QStringLiteral("No app is set up to open PDF files."));
            for (const char *name : {"openProblemMessage", "problemShowInFolder", "problemDismiss", "exportPDF"})
                expectReachable(panel, visibleNamed(panel, QLatin1String(name)), name);
            keepPicture(window, QStringLiteral("saved-open-problem-%1-%2x%3").arg(QLatin1String(mode)).arg(size.width()).arg(size.height()));
            click(window, visibleNamed(panel, QStringLiteral("problemDismiss")));
            EXPECT_TRUE(QTest::qWaitFor([&] { return visibleNamed(panel, QStringLiteral("openProblem")) == nullptr; }, hangTimeoutMs));
            Workspace::shared().setOpener(Workspace::desktopOpener());
        }
    }
    // Puts the notice delays back to 10,000 and 5,000 ms for later tests.
    StudyToolPdf::setNoticeDelaysForTesting({10'000, 5'000});
}

// Both study-tool exports save over a file that is there only when the student says so: the tools
// panel's result and a history entry's. "Cancel" keeps the file and goes back to the dialog;
// "Replace" writes the PDF.
TEST_F(StudyToolsScreensTest, EachExportAsksBeforeReplacingAFile)
{
    QTemporaryDir folder;
    CourseCacheFixture cache(5);
    cache.page(QStringLiteral("week-1"), QStringLiteral("Week 1: Cells"), QStringLiteral("<p>Cells divide.</p>"));
    const QString guide = QStringLiteral("## Cell theory\nAll living things are made of cells.");
    StudyToolsViewModel vm(answering(guide));
    generateGuide(vm);
    ASSERT_FALSE(HasFatalFailure());
    QQmlPropertyMap panelHub;
    panelHub.insert(QStringLiteral("studyToolsVM"), QVariant::fromValue<QObject *>(&vm));
    // One Chemistry guide in history, so the history path has an entry to export.
    StudyToolHistoryStore::shared().setEntries({saved(QStringLiteral("Chemistry"), AIStudyTool::studyGuide, guide)});
    Theme theme;
    // Light mode is set explicitly so the run does not depend on the system appearance.
    theme.setThemeMode(QStringLiteral("light")); // the system's appearance is not asked for
    // The remembered PDF folder is `folder`. The test relies on the dialog opening there when it
    // writes a file under the name the dialog fills in.
    SaveLocation::rememberFolder(QStringLiteral("pdf"), QUrl::fromLocalFile(folder.filePath(QStringLiteral("earlier.pdf"))));

    // Both export paths. The tools panel gets the property-map hub after it is shown. History uses
    // the fixture's hub.
    const struct
    {
        const char *path;
        const char *qml;
        bool withHub;
    } paths[] = {
        {"tools panel", "ToolsPanelView {}", false},
        {"history detail", "HistoryView {}", true},
    };
    for (const auto &path : paths) {
        SCOPED_TRACE(path.path);
        QQuickWindow window;
        QQuickItem *view = show(window, QSize(1440, 900), path.qml, path.withHub);
        ASSERT_NE(view, nullptr);
        if (!path.withHub)
            view->setProperty("hub", QVariant::fromValue<QObject *>(&panelHub));
        ASSERT_TRUE(waitForNextFrame(window));
        QObject *dialog = view->findChild<QObject *>(QStringLiteral("pdfSaveDialog"));
        ASSERT_NE(dialog, nullptr);
        // The replace question shows as the visible confirmationMessage item.
        const auto question = [&window] { return visibleNamed(window.contentItem(), QStringLiteral("confirmationMessage")); };
        // Clicks the visible "Save" button (the last one found, if there are several). It then
        // expects the replace question, since the file is already there. Assertions inside the
        // lambda end only the lambda, so HasFatalFailure is checked after each call.
        const auto pressSave = [&] {
            QQuickItem *save = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                for (QQuickItem *item : allItemsBelow(window.contentItem()))
                    if (item->isVisible() && item->inherits("QQuickAbstractButton") && item->property("text").toString() == u"Save")
                        save = item;
                return save != nullptr;
            }, hangTimeoutMs));
            QMetaObject::invokeMethod(save, "clicked");
            ASSERT_TRUE(QTest::qWaitFor([&] { return question() != nullptr; }, hangTimeoutMs)) << "replaced without asking";
        };
        QQuickItem *exportButton = visibleNamed(view, QStringLiteral("exportPDF"));
        ASSERT_NE(exportButton, nullptr);
        QMetaObject::invokeMethod(exportButton, "clicked");
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("visible").toBool(); }, hangTimeoutMs));
        // A file of that name is there already.
        const QString name = SaveDialogs::filledInName(dialog);
        ASSERT_FALSE(name.isEmpty());
        const QString target = folder.filePath(name);
        {
            // Written in its own scope, so the file is closed before the dialog looks at it.
            QFile earlier(target);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("an earlier guide");
        }
        pressSave();
        ASSERT_FALSE(HasFatalFailure());
        // Cancel must close the question, return to the still-visible dialog with the same name,
        // and leave the earlier content untouched.
        QMetaObject::invokeMethod(visibleNamed(window.contentItem(), QStringLiteral("cancelButton")), "clicked");
        ASSERT_TRUE(QTest::qWaitFor([&] { return question() == nullptr && dialog->property("visible").toBool(); }, hangTimeoutMs))
            << "back in the dialog";
        EXPECT_EQ(SaveDialogs::filledInName(dialog), name);
        {
            QFile kept(target);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), "an earlier guide") << "kept on Cancel";
        }

        pressSave();
        ASSERT_FALSE(HasFatalFailure());
        // After Replace, the file is polled until it starts with the "%PDF-" header. That is proof
        // the PDF replaced the earlier text.
        QMetaObject::invokeMethod(visibleNamed(window.contentItem(), QStringLiteral("confirmButton")), "clicked");
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QFile written(target);
            return written.open(QIODevice::ReadOnly) && written.read(5) == "%PDF-";
        }, hangTimeoutMs)) << "not replaced";
    }
}

// The tools panel at the smallest window, with the card-size picker open: every control can be
// scrolled to, the size caption stays inside its preview, the sparkle beside "Generate with AI"
// covers none of it, and a generated card's header (Export PDF, Copy, Close) comes into view
// without the student having to look for it.
TEST_F(StudyToolsScreensTest, EveryPanelControlAndTheCardResultAreReachableInTheSmallestWindow)
{
    CourseCacheFixture cache(7);
    cache.page(QStringLiteral("week-1"), QStringLiteral("Week 1: Cells"), QStringLiteral("<p>Cells divide.</p>"));
    // The reply has a FRONT and a BACK section, so the card result has a back face to scroll to.
    StudyToolsViewModel vm(answering(QStringLiteral("## FRONT\nmitosis: one cell becomes two\n## BACK\n"
                                                    "✗ mitosis halves the chromosomes → ✓ it keeps them")));
    QCoro::waitFor(vm.loadMaterials(7, {course(7, QStringLiteral("Biology 101"))}));
    QQmlPropertyMap panelHub;
    panelHub.insert(QStringLiteral("studyToolsVM"), QVariant::fromValue<QObject *>(&vm));

    for (const char *mode : {"light", "dark"}) {
        Theme theme;
        theme.setThemeMode(QString::fromLatin1(mode));
        for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
            SCOPED_TRACE(std::string(mode) + " " + std::to_string(size.width()));
            // The result, selection and tool are reset each round, so the hint starts at its first
            // text.
            vm.dismissResult();
            vm.deselectAll();
            vm.setSelectedTool(std::nullopt);
            QQuickWindow window;
            // Sized as the panel is in the main window: 339×534 for 900×600, and 440×834 for
            // 1440×900.
            QQuickItem *panel = show(window, panelAreaIn(size), "ToolsPanelView {}", false);
            ASSERT_NE(panel, nullptr);
            panel->setProperty("hub", QVariant::fromValue<QObject *>(&panelHub));
            ASSERT_TRUE(waitForNextFrame(window));
            // Nothing chosen yet: the empty state says so; then it says what is still missing.
            QQuickItem *hint = visibleNamed(panel, QStringLiteral("emptyStateTitle"));
            ASSERT_NE(hint, nullptr);
            EXPECT_EQ(hint->property("text").toString(), QStringLiteral("Select materials and choose a tool"));
            vm.setSelectedTool(AIStudyTool::indexCard);
            // Polls until the hint reads `text` or hangTimeoutMs passes.
            const auto hintReads = [&](const QString &text) {
                return QTest::qWaitFor([&] { return hint->property("text").toString() == text; }, hangTimeoutMs);
            };
            EXPECT_TRUE(hintReads(QStringLiteral("Select materials from the list"))) << hint->property("text").toString().toStdString();
            vm.toggleSelection(QStringLiteral("page_week-1"));
            EXPECT_TRUE(hintReads(QString::fromUtf8("Press \u201cGenerate with AI\u201d when you\u2019re ready")))
                << hint->property("text").toString().toStdString();
            // Every control in place, the card-size picker's included.
            ASSERT_TRUE(waitForSceneAtRest(window));

            // Every control of the panel and the card-size picker, which shows because the card
            // tool is chosen.
            for (const char *name : {"tool0", "tool1", "tool2", "cardPreview", "field_W (in)", "field_H (in)",
                                     "preset_3×5", "preset_A4", "doubleSided", "familiaritySlider", "generateButton",
                                     "emptyStateTitle"})
                expectReachable(panel, visibleNamed(panel, QString::fromUtf8(name)), name);
            expectApart(visibleNamed(panel, QStringLiteral("generateSymbol")),
                        visibleNamed(panel, QStringLiteral("generateTitle")), "the sparkle and Generate with AI");
            // The empty state keeps to its region: its large sparkle once lay over the button.
            expectInsideArea(visibleNamed(panel, QStringLiteral("lowerRegion")), visibleNamed(panel, QStringLiteral("emptyState")),
                             "emptyState");
            expectApart(visibleNamed(panel, QStringLiteral("emptyState")), visibleNamed(panel, QStringLiteral("generateButton")),
                        "the empty state and the generate button");
            expectTextFits(visibleNamed(panel, QStringLiteral("generateTitle")), "generateTitle");
            // The size caption stays inside the preview, for narrow, wide and large cards.
            for (const auto &[width, height] : {std::pair{3.0, 5.0}, {1.0, 8.0}, {8.0, 1.0}, {8.27, 11.69}}) {
                panel->setProperty("cardWidth", width);
                panel->setProperty("cardHeight", height);
                ASSERT_TRUE(waitForSceneAtRest(window)); // the preview's resize animation has ended
                QQuickItem *preview = visibleNamed(panel, QStringLiteral("cardPreview"));
                QQuickItem *caption = visibleNamed(panel, QStringLiteral("cardSizeCaption"));
                expectInsideArea(preview, caption, "cardSizeCaption");
                // Wholly on the drawn card or wholly off it, never across its edge.
                QQuickItem *card = visibleNamed(panel, QStringLiteral("cardShape"));
                ASSERT_NE(card, nullptr);
                const QRectF cardBox = card->mapRectToScene(card->boundingRect());
                // The caption's box is taken from its drawn content size rather than its item
                // size, so only the text itself is tested against the card's edge.
                const QRectF captionBox = caption->mapRectToScene(QRectF(0, 0, caption->property("contentWidth").toDouble(),
                                                                         caption->property("contentHeight").toDouble()));
                EXPECT_TRUE(cardBox.contains(captionBox) || !cardBox.intersects(captionBox))
                    << width << " x " << height << ": the caption runs across the card's edge";
            }
            panel->setProperty("cardWidth", 3.0);
            panel->setProperty("cardHeight", 5.0);
            // The card is generated at 3×5 double-sided, so a back face is awaited below.
            panel->setProperty("cardDoubleSided", true);
            keepPicture(window, QStringLiteral("panel-card-%1-%2x%3").arg(QLatin1String(mode)).arg(size.width()).arg(size.height()));

            QSignalSpy finished(&vm, &StudyToolsViewModel::generationFinished);
            click(window, visibleNamed(panel, QStringLiteral("generateButton")));
            if (finished.isEmpty()) {
                ASSERT_TRUE(finished.wait(hangTimeoutMs));
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return visibleNamed(panel, QStringLiteral("backFace")) != nullptr; }, hangTimeoutMs));
            ASSERT_TRUE(waitForSceneAtRest(window)); // the result laid out and scrolled to
            // The tool's symbol beside its name, not over it (the row was laid out while hidden).
            expectApart(visibleNamed(panel, QStringLiteral("resultSymbol")), visibleNamed(panel, QStringLiteral("resultTitle")),
                        "the result's symbol and title");
            expectApart(visibleNamed(panel, QStringLiteral("generateSymbol")),
                        visibleNamed(panel, QStringLiteral("generateTitle")), "the sparkle and Generate with AI");
            // In view as it arrives.
            for (const char *name : {"exportPDF", "copyResult", "closeResult"})
                expectInsideArea(panel, visibleNamed(panel, QLatin1String(name)), name);
            // The frame's top must sit more than 120 px above the panel's bottom, so part of the
            // card shows without scrolling.
            EXPECT_LT(visibleNamed(panel, QStringLiteral("indexCardFrame"))->mapToItem(panel, QPointF(0, 0)).y(),
                      panel->height() - 120) << "the card itself shows";
            keepPicture(window, QStringLiteral("panel-card-result-%1-%2x%3").arg(QLatin1String(mode)).arg(size.width()).arg(size.height()));
            for (const char *name : {"generateButton", "tool0"})
                expectReachable(panel, visibleNamed(panel, QLatin1String(name)), name);
            // The card may be taller than the panel: its end can be scrolled to.
            QQuickItem *back = visibleNamed(panel, QStringLiteral("backFace"));
            // After scrolling, the back face's bottom must lie within the panel, with half a pixel
            // of slack.
            scrollIntoView(back);
            const QRectF backBox = back->mapRectToItem(panel, back->boundingRect());
            EXPECT_GT(backBox.bottom(), 0);
            EXPECT_LE(backBox.bottom(), panel->height() + 0.5);

            // A study guide's own controls too.
            vm.setSelectedTool(AIStudyTool::studyGuide);
            finished.clear();
            click(window, visibleNamed(panel, QStringLiteral("generateButton")));
            if (finished.isEmpty()) {
                ASSERT_TRUE(finished.wait(hangTimeoutMs));
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return visibleNamed(panel, QStringLiteral("guideSummary")) != nullptr; }, hangTimeoutMs));
            ASSERT_TRUE(waitForSceneAtRest(window)); // the result laid out and scrolled to
            for (const char *name : {"exportPDF", "copyResult", "closeResult", "copyAll", "expandAll"})
                expectInsideArea(panel, visibleNamed(panel, QLatin1String(name)), name);
            keepPicture(window, QStringLiteral("panel-guide-result-%1-%2x%3").arg(QLatin1String(mode)).arg(size.width()).arg(size.height()));
        }
    }
}
