// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The annotator's window and its parts, offscreen: they load without a single QML warning (a
// warning is a binding that broke on screen) through every state a student can reach.
#include "AnnotatorTestSupport.h"
#include "Annotator/PDFAnnotatorLauncher.h"
#include "Platform/DefaultsStore.h"
#include "Platform/TimeText.h"
#include "Ui/Theme.h"
#include "support/QuickFrames.h"
#include "support/HangTimeout.h"
#include "support/Sentinels.h"
#include "support/TestEnvironment.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// The import macro registers each QML plugin with the application, so the Vemparisto module URLs
// loaded below resolve.
Q_IMPORT_QML_PLUGIN(Vemparisto_AnnotatorPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)

namespace {

// Builds on AnnotatorQmlTest, which supplies the engine and the makeViewModel, loadAndExtract and
// fixture helpers used below. The history folder's path is what each test hands to makeViewModel.
class WindowScreenTest : public AnnotatorQmlTest
{
protected:
    // findChild searches QObject children recursively and returns null when no name matches.
    // Callers dereference the result directly, so every name they pass must exist in the loaded
    // QML.
    template <typename T = QQuickItem>
    T *find(QObject *root, const char *name)
    {
        // The search follows QObject parentage, not the visual item tree, which is why the
        // history-sheet test walks childItems itself.
        return root->findChild<T *>(QString::fromUtf8(name));
    }

    TestEnvironment environment;
    // QTemporaryDir makes a unique folder and removes it when the fixture is destroyed, so each
    // test starts with an empty history.
    QTemporaryDir history;
};

} // namespace

// Walks one window through each stage in turn: empty, loaded, restored with a selection, a failed
// load, the history sheet opened and closed, then both theme modes. It checks visibility and
// enabled state along the way.
TEST_F(WindowScreenTest, WindowLoadsAndShowsEachState)
{
    auto viewModel = makeViewModel(history.path());
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Vemparisto/Annotator/PDFAnnotatorWindow.qml"));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // The view model goes in as an initial property, so the first binding evaluation already sees
    // it. object is declared after viewModel, so it is destroyed first and the QML never outlives
    // the model it binds to.
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{"viewModel", QVariant::fromValue(viewModel.get())}}));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "PDF Annotator");
    EXPECT_EQ(window->minimumSize(), QSize(900, 600));
    // Sizing to exactly the declared minimum exercises the tightest layout.
    window->resize(900, 600);
    window->show();
    // Exposure only means the window is mapped; nothing is rendered yet, hence the frame wait that
    // follows.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Each state is drawn before the next: what it shows is bound and laid out, its warnings given.
    const auto drawn = [window] { ASSERT_TRUE(waitForNextFrame(*window)) << "no frame drawn"; };
    drawn();

    // With no document loaded, only the empty state shows and annotating is disabled.
    EXPECT_TRUE(find(window, "emptyState")->isVisible());
    EXPECT_FALSE(find(window, "annotateButton")->isEnabled());
    EXPECT_FALSE(find(window, "errorBanner")->isVisible());

    // A document, then notes restored onto it, one of them chosen.
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
    drawn();
    EXPECT_FALSE(find(window, "emptyState")->isVisible());
    EXPECT_TRUE(find(window, "annotateButton")->isEnabled());
    EXPECT_TRUE(find<QObject>(window, "pdfView"));
    AnnotationHistoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.fileName = "reading";
    entry.provider = "Claude";
    entry.style = "student";
    // The entry's bookmark points back at the same fixture, so restoring it can reopen that
    // document.
    entry.pdfBookmark = AnnotationHistoryEntry::bookmarkFor(fixture("reading.pdf"));
    entry.annotations = {{QUuid::createUuid(), "vocab", "condensation nuclei", "Particles that droplets gather on.", "Page 2", 0},
                         {QUuid::createUuid(), "question", "thousands of years", "How is that measured?", "", 0}};
    // waitFor drives the event loop until the restore coroutine returns. Extraction can still be
    // running after that, so the next line waits for it before the list rows are counted.
    QCoro::waitFor(viewModel->restoreFromHistory(entry));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewModel->isExtracting(); }, hangTimeoutMs));
    // The count is polled because the list follows the view model through bindings. The last count
    // read is printed on failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return find(window, "notesList")->property("count").toInt() == 2; }, hangTimeoutMs))
        << find(window, "notesList")->property("count").toInt();
    drawn();
    // Drawing after a selection checks that the selected-card bindings evaluate without warnings.
    viewModel->setSelectedIndex(0);
    drawn();

    // A failure, the history sheet and the clear-all confirmation.
    QCoro::waitFor(viewModel->loadPDF(QUrl::fromLocalFile(fixture("truncated.pdf"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return find(window, "errorBanner")->isVisible(); }, hangTimeoutMs));
    drawn();
    EXPECT_EQ(find(window, "errorText")->property("text").toString(), PDFAnnotatorViewModel::couldNotOpenText);
    viewModel->setShowHistorySheet(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return find<QObject>(window, "historyPopup")->property("visible").toBool(); },
                                hangTimeoutMs));
    // Letting the scene come to rest before closing means both the opening and the closing of the
    // popup are drawn.
    ASSERT_TRUE(waitForSceneAtRest(*window));
    viewModel->setShowHistorySheet(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !find<QObject>(window, "historyPopup")->property("visible").toBool(); },
                                hangTimeoutMs));

    // The same screen dark.
    DefaultsStore::standard().setString(Theme::themeModeKey, "dark");
    drawn();
    DefaultsStore::standard().setString(Theme::themeModeKey, "light");
    drawn();
    window->close();
}

// Shows the card alone in a plain window at width 260 to check label casing, page-hint visibility
// and line clamping.
TEST_F(WindowScreenTest, AnnotationCardShowsWhatItHas)
{
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Vemparisto/Annotator/AnnotationCard.qml"));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // Six repetitions are far more than two lines at width 260. So the passage must stop at two
    // lines and report truncation, while the equally long note must wrap past two lines.
    const QString longPassage = QStringLiteral("A passage long enough to need several lines on a narrow card. ").repeated(6);
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{"typeLabel", "Question"}, {"typeIcon", "bubble.left.fill"}, {"typeColor", QColor(0xff, 0x95, 0x00)},
         {"highlight", longPassage}, {"note", QStringLiteral("A note that is not cut short. ").repeated(8)},
         {"pageHint", ""}, {"isSelected", true}, {"width", 260}}));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    QQuickWindow window;
    auto *card = qobject_cast<QQuickItem *>(object.get());
    // Parenting the card to the contentItem puts it into the scene, so it is laid out and drawn.
    card->setParentItem(window.contentItem());
    window.resize(300, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitForNextFrame(window)); // laid out at the card's width

    // "Question" was passed in, yet the label must read upper case.
    EXPECT_EQ(find(card, "typeLabel")->property("text").toString(), "QUESTION");
    EXPECT_FALSE(find(card, "pageHint")->isVisible());
    EXPECT_EQ(find(card, "passage")->property("lineCount").toInt(), 2);
    EXPECT_TRUE(find(card, "passage")->property("truncated").toBool());
    EXPECT_GT(find(card, "note")->property("lineCount").toInt(), 2);
    // No frame wait follows, so the hint's visibility must follow the property immediately.
    card->setProperty("pageHint", "Page 4");
    EXPECT_TRUE(find(card, "pageHint")->isVisible());
}

TEST_F(WindowScreenTest, LauncherOpensOneWindow)
{
    QQuickWindow *first = PDFAnnotatorLauncher::open(engine);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    // A second open returns the window already shown instead of making another.
    EXPECT_EQ(PDFAnnotatorLauncher::open(engine), first);
    first->close();
    // The launcher lets go of a closed window on a later turn (its deferred delete).
    EXPECT_TRUE(QTest::qWaitFor([] { return !PDFAnnotatorLauncher::currentWindow(); }, hangTimeoutMs));
}

// The history sheet at the smallest window: each run's date is whole in the one date style (it
// was cut to "Dec …" beside the notes' details), and every control lies inside the window.
TEST_F(WindowScreenTest, HistorySheetShowsWholeDatesAndEveryControlAtTheSmallestWindow)
{
    auto viewModel = makeViewModel(history.path());
    AnnotationHistoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.fileName = QStringLiteral("Chapter 12 - Atmospheric Circulation and Precipitation Patterns (annotated reading)");
    entry.provider = "Claude";
    entry.style = "critical";
    entry.model = QStringLiteral("claude-3-5-sonnet-20241022");
    // The overlong file name and model name test the narrowest row. The entry is both written to
    // the store's folder and inserted into the loaded list, so the sheet has a row to show.
    entry.annotationCount = 14;
    // The date is given in UTC, and the expected text converts it to local time first, so the
    // check holds in any time zone.
    entry.date = QDateTime(QDate(2026, 12, 14), QTime(18, 33), Qt::UTC);
    entry.pdfBookmark = QByteArrayLiteral("/nowhere/reading.pdf");
    ASSERT_TRUE(AnnotationHistoryStore::writeEntry(viewModel->historyStore()->directory(), entry));
    viewModel->historyStore()->insertSaved(entry);

    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Vemparisto/Annotator/PDFAnnotatorWindow.qml"));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{"viewModel", QVariant::fromValue(viewModel.get())}}));
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    ASSERT_TRUE(window);
    // The window's own minimum is the tightest size it allows.
    window->resize(window->minimumSize());
    window->show();
    viewModel->setShowHistorySheet(true);
    // By the item tree: list rows and the popup's content are no object children of the window.
    const auto shown = [window](const char *name) -> QQuickItem * {
        // Starting one level above contentItem, when there is such a parent, also reaches items
        // beside it, such as popup content.
        QQuickItem *root = window->contentItem();
        if (root->parentItem())
            root = root->parentItem();
        // Breadth-first, skipping hidden subtrees. A name matches only when the item and all its
        // ancestors are visible, and the first match in breadth order wins.
        QList<QQuickItem *> pending{root};
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeFirst();
            if (!item->isVisible())
                continue;
            if (item->objectName() == QLatin1String(name))
                return item;
            pending += item->childItems();
        }
        return nullptr;
    };
    QQuickItem *date = nullptr;
    // Assigning inside the predicate keeps the found item for the checks that follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (date = shown("historyRunDate")) != nullptr; }, hangTimeoutMs));
    ASSERT_TRUE(waitForSceneAtRest(*window)); // the popup's entrance has ended, its rows laid out

    EXPECT_EQ(date->property("text").toString(), TimeText::dateAndTime(entry.date.toLocalTime()));
    EXPECT_FALSE(date->property("truncated").toBool());
    // The half-pixel allowance absorbs rounding between the implicit and the laid-out width.
    EXPECT_LE(date->implicitWidth(), date->width() + 0.5) << "the date runs out of its line";
    const QRectF windowBox(0, 0, window->width(), window->height());
    for (const char *name : {"historyRunDate", "historyRunDetails", "restoreButton", "deleteButton",
                             "closeHistoryButton", "clearAllButton"}) {
        QQuickItem *item = shown(name);
        ASSERT_TRUE(item) << name;
        // mapRectToScene gives the box in window coordinates, which are compared with a rectangle
        // at the origin sized like the window.
        const QRectF box = item->mapRectToScene(item->boundingRect());
        EXPECT_TRUE(windowBox.contains(box)) << name;
    }
    window->close();
}
