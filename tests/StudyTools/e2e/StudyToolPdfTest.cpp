// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Study-tool PDFs on the real web engine, read back with QtPdf: the page size, the frame every
// glyph stays in, the words in order across pages, and the two export flows with a save dialog
// answered by the test.

#include "Platform/AtomicFile.h"
#include "Platform/Workspace.h"
#include "StudyTools/DetailPdfExporter.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "StudyTools/StudyToolPdf.h"
#include "StudyTools/StudyToolPrintJob.h"
#include "StudyTools/StudyToolsViewModel.h"
#include "StudyTools/StudyToolsFixtures.h"
#include "WebWait.h"
#include "support/Sentinels.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPointer>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <numeric>

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

// A document read back: page sizes and each page's text and glyph boxes, in points from the top
// left corner.
struct ReadBack
{
    QList<QSizeF> pageSizes;
    QStringList pageTexts;
    QList<QList<QPolygonF>> pageBounds;
    QString title;
};

ReadBack readBack(const QByteArray &pdf)
{
    ReadBack result;
    QByteArray copy = pdf;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    EXPECT_EQ(document.status(), QPdfDocument::Status::Ready);
    result.title = document.metaData(QPdfDocument::MetaDataField::Title).toString();
    for (int page = 0; page < document.pageCount(); ++page) {
        result.pageSizes.append(document.pagePointSize(page));
        const QPdfSelection text = document.getAllText(page);
        result.pageTexts.append(text.text());
        result.pageBounds.append(text.bounds());
    }
    return result;
}

std::optional<QByteArray> render(const QString &text)
{
    QObject owner;
    return QCoro::waitFor(renderStudyToolPDF(text, &owner));
}

// Numbered words w0001 … in sections and paragraphs: enough for `words` to fill many pages.
QString longGuide(int words)
{
    QString text = QStringLiteral("# Cell Biology Study Guide\n\n");
    for (int i = 1; i <= words; ++i) {
        if (i % 120 == 1)
            text += QStringLiteral("\n\n## Section %1\n\n").arg(i / 120 + 1);
        else if (i % 40 == 1)
            text += QStringLiteral("\n\n");
        text += QStringLiteral("w%1 ").arg(i, 4, 10, QLatin1Char('0'));
    }
    return text;
}

QList<int> numberedWords(const QString &text)
{
    QList<int> numbers;
    static const QRegularExpression word(QStringLiteral("\\bw(\\d{4})\\b"));
    for (auto it = word.globalMatch(text); it.hasNext();)
        numbers.append(it.next().captured(1).toInt());
    return numbers;
}

void expectLetterPages(const ReadBack &pdf)
{
    for (const QSizeF &size : pdf.pageSizes) {
        EXPECT_NEAR(size.width(), 612, 0.5);
        EXPECT_NEAR(size.height(), 792, 0.5);
    }
}

void expectInsideFrame(const ReadBack &pdf)
{
    const QRectF frame(54 - 1, 54 - 1, 504 + 2, 684 + 2);
    for (qsizetype page = 0; page < pdf.pageBounds.size(); ++page) {
        for (const QPolygonF &box : pdf.pageBounds[page]) {
            EXPECT_TRUE(frame.contains(box.boundingRect()))
                << "page " << page << " text at " << box.boundingRect().x() << "," << box.boundingRect().y()
                << " size " << box.boundingRect().width() << "x" << box.boundingRect().height();
        }
    }
}

// Every page's text carries nothing but the guide: no page number, header or footer line.
void expectNoPageNumbers(const ReadBack &pdf)
{
    static const QRegularExpression bareNumber(QStringLiteral("(^|\\s)\\d+(\\s|$)"));
    for (const QString &text : pdf.pageTexts) {
        QString withoutHeadings = text;
        withoutHeadings.remove(QRegularExpression(QStringLiteral("Section \\d+")));
        EXPECT_FALSE(bareNumber.match(withoutHeadings).hasMatch()) << text.left(200).toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Page "), Qt::CaseInsensitive));
    }
}

} // namespace

TEST(StudyToolPdfTest, ShortAndEmptyTextsGiveOneLetterPage)
{
    for (const QString &text : {QStringLiteral("## Mitosis\n\nCells **divide** into two: $2n \\to 2 \\cdot n$."),
                                QString(), QStringLiteral("   \n\t \n")}) {
        const std::optional<QByteArray> pdf = render(text);
        ASSERT_TRUE(pdf.has_value()) << text.toStdString();
        const ReadBack back = readBack(*pdf);
        EXPECT_EQ(back.pageSizes.size(), 1) << text.toStdString();
        expectLetterPages(back);
        expectInsideFrame(back);
    }
}

TEST(StudyToolPdfTest, TheRenderedMarkdownIsPrintedNotItsSource)
{
    const ReadBack back = readBack(*render(QStringLiteral("## Mitosis\n\nCells **divide** in `prophase`.")));
    ASSERT_EQ(back.pageTexts.size(), 1);
    EXPECT_TRUE(back.pageTexts[0].contains(QStringLiteral("Mitosis")));
    EXPECT_TRUE(back.pageTexts[0].contains(QStringLiteral("divide")));
    EXPECT_FALSE(back.pageTexts[0].contains(QStringLiteral("**")));
    EXPECT_FALSE(back.pageTexts[0].contains(QStringLiteral("##")));
}

// The engine brings the program down when a page goes while it prints that page. A job dropped
// the moment its print starts (its window closed) keeps the page until the print has answered,
// and then the page goes too.
TEST(StudyToolPdfTest, AJobDroppedMidPrintCrashesNothingAndItsPageGoesAfterThePrint)
{
    auto *owner = new QObject;
    auto *job = new StudyToolPrintJob(QStringLiteral("## Mitosis\n\nCells **divide**."), owner);
    QPointer<QWebEnginePage> page;
    bool printing = false;
    QObject::connect(job, &StudyToolPrintJob::printStarted, job, [&] {
        printing = true;
        page = job->findChild<QWebEnginePage *>();
        delete owner;
    });
    job->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return printing; }, hangTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.isNull(); }, hangTimeoutMs));
}

TEST(StudyToolPdfTest, ALongGuideRunsOverPagesWithEveryWordInOrderInsideTheFrame)
{
    const int words = 3000;
    const std::optional<QByteArray> pdf = render(longGuide(words));
    ASSERT_TRUE(pdf.has_value());
    const ReadBack back = readBack(*pdf);
    EXPECT_GE(back.pageSizes.size(), 3);
    expectLetterPages(back);
    expectInsideFrame(back);
    expectNoPageNumbers(back);
    EXPECT_EQ(back.title, QString());

    QList<int> expected(words);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(numberedWords(back.pageTexts.join(QLatin1Char('\n'))), expected);
}

TEST(StudyToolPdfTest, ThePlainTextFallbackKeepsTheSameFrameAndOrder)
{
    QString text;
    for (int i = 1; i <= 2500; ++i)
        text += QStringLiteral("w%1%2").arg(i, 4, 10, QLatin1Char('0')).arg(i % 15 == 0 ? QStringLiteral("\n") : QStringLiteral(" "));
    const ReadBack back = readBack(StudyToolPdf::renderPlainText(text));
    EXPECT_GE(back.pageSizes.size(), 2);
    expectLetterPages(back);
    expectInsideFrame(back);
    QList<int> expected(2500);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(numberedWords(back.pageTexts.join(QLatin1Char('\n'))), expected);

    const ReadBack empty = readBack(StudyToolPdf::renderPlainText(QString()));
    EXPECT_EQ(empty.pageSizes.size(), 1);
}

TEST(StudyToolPdfTest, SuggestedNamesMakeNoFolders)
{
    const QDateTime when(QDate(2026, 12, 13), QTime(15, 0), Qt::LocalTime);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Two results of two courses are not offered the same name; without a course, the tool alone.
    EXPECT_EQ(StudyToolPdf::panelFileName(AIStudyTool::studyGuide, QStringLiteral("Statistics"), when, us),
              QStringLiteral("Study Guide - Statistics - Dec 13, 2026.pdf"));
    EXPECT_EQ(StudyToolPdf::panelFileName(AIStudyTool::studyGuide, QStringLiteral("Biology"), when, us),
              QStringLiteral("Study Guide - Biology - Dec 13, 2026.pdf"));
    EXPECT_EQ(StudyToolPdf::panelFileName(AIStudyTool::indexCard, QString(), when, us), QStringLiteral("Index Card.pdf"));
    EXPECT_EQ(StudyToolPdf::panelFileName(std::nullopt, QString(), QDateTime(), us), QStringLiteral("Study Material.pdf"));
    EXPECT_EQ(StudyToolPdf::historyDate(when, us), QStringLiteral("Dec 13, 2026"));
    EXPECT_EQ(StudyToolPdf::historyFileName(QStringLiteral("Index Card"), QStringLiteral("BIO 101/102"), when, us),
              QStringLiteral("Index Card - BIO 101_102 - Dec 13, 2026.pdf"));
    EXPECT_EQ(StudyToolPdf::historyFileName(QStringLiteral("Study Guide"), QString(), when, us),
              QStringLiteral("Study Guide -  - Dec 13, 2026.pdf"));
    const QString german = StudyToolPdf::historyDate(when, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(german.startsWith(QStringLiteral("13."))) << german.toStdString();
    EXPECT_TRUE(german.endsWith(QStringLiteral("2026"))) << german.toStdString();
}

namespace {

QCoro::Task<QList<RetrievalResult>> noPassages(QString, qint64)
{
    co_return QList<RetrievalResult>{};
}

QCoro::Task<AIService::StudyToolOutcome> answer(QString text)
{
    co_return AIService::StudyToolOutcome{text, true};
}

class StudyToolExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        StudyToolPdf::setNoticeDelaysForTesting({300, 300});
        history = std::make_unique<StudyToolHistoryStore>(folder.filePath(QStringLiteral("history.json")));
        history->waitForPendingWork();
        vm = makeViewModel();
    }

    std::unique_ptr<StudyToolsViewModel> makeViewModel()
    {
        StudyToolsViewModel::Collaborators c;
        c.retrieve = &noPassages;
        c.studyTool = [this](QString, QString, AIRequestConfig) { return answer(reply); };
        c.refreshQuota = [] {};
        c.history = [this]() -> StudyToolHistoryStore & { return *history; };
        return std::make_unique<StudyToolsViewModel>(c);
    }

    void TearDown() override
    {
        StudyToolPdf::setNoticeDelaysForTesting({10'000, 5'000});
        AtomicFile::setFailureInjectorForTesting({});
        vm.reset();
        history->waitForPendingWork();
        history.reset();
    }

    void generate()
    {
        cache.page(QStringLiteral("w1"), QStringLiteral("Week 1"), QStringLiteral("<p>Cells divide.</p>"));
        CanvasCourse statistics;
        statistics.id = cache.courseId();
        statistics.name = QStringLiteral("Statistics");
        QCoro::waitFor(vm->loadMaterials(cache.courseId(), {statistics}));
        ASSERT_FALSE(vm->allMaterials().isEmpty());
        vm->toggleSelection(vm->allMaterials().first().id);
        QSignalSpy finished(vm.get(), &StudyToolsViewModel::generationFinished);
        vm->generate(AIStudyTool::studyGuide, false, 3.0, 5.0);
        if (finished.isEmpty()) {
            ASSERT_TRUE(finished.wait(hangTimeoutMs));
        }
        ASSERT_EQ(vm->generatedContent(), reply);
    }

    // Exports and waits for the dialog's question; the suggested name, or nothing.
    std::optional<QString> exportAndWaitForDialog()
    {
        QSignalSpy ready(vm.get(), &StudyToolsViewModel::pdfReadyToSave);
        vm->exportPDF();
        EXPECT_TRUE(vm->isExporting());
        if (!ready.wait(hangTimeoutMs))
            return std::nullopt;
        EXPECT_FALSE(vm->isExporting());
        return ready.first().first().toString();
    }

    TestEnvironment env;
    QTemporaryDir folder;
    CourseCacheFixture cache{77};
    QString reply = QStringLiteral("## Mitosis\n\nProphase, metaphase.\n\n## Meiosis\n\nTwo divisions.");
    std::unique_ptr<StudyToolHistoryStore> history;
    std::unique_ptr<StudyToolsViewModel> vm;
};

} // namespace

TEST_F(StudyToolExportTest, AnEmptyResultExportsNothing)
{
    QSignalSpy ready(vm.get(), &StudyToolsViewModel::pdfReadyToSave);
    QSignalSpy exporting(vm.get(), &StudyToolsViewModel::isExportingChanged);
    vm->exportPDF();
    EXPECT_TRUE(exporting.isEmpty()) << "an export started";
    // A result exported after it: the one question to save, and the one export, are its own.
    generate();
    ASSERT_TRUE(exportAndWaitForDialog().has_value());
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(exporting.count(), 2); // on and off once
}

TEST_F(StudyToolExportTest, SavedThenClearedAfterItsDelay)
{
    generate();
    const std::optional<QString> name = exportAndWaitForDialog();
    ASSERT_TRUE(name.has_value());
    EXPECT_TRUE(name->startsWith(QStringLiteral("Study Guide - Statistics - "))) << name->toStdString();

    const QUrl target = QUrl::fromLocalFile(folder.filePath(*name));
    vm->savePDF(target);
    EXPECT_EQ(vm->savedPDFURL(), target);
    EXPECT_FALSE(vm->pdfExportError().has_value());
    QFile saved(target.toLocalFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const ReadBack back = readBack(saved.readAll());
    EXPECT_EQ(back.pageSizes.size(), 1);
    EXPECT_TRUE(back.pageTexts.value(0).contains(QStringLiteral("Meiosis")));

    EXPECT_TRUE(waitUntil([&] { return !vm->savedPDFURL().has_value(); }));

    // Qt's own save dialog answers with a bare path: it is saved there all the same.
    ASSERT_TRUE(exportAndWaitForDialog().has_value());
    const QString bare = folder.filePath(QStringLiteral("bare.pdf"));
    vm->savePDF(QUrl(bare));
    EXPECT_TRUE(QFile::exists(bare));
    EXPECT_EQ(vm->savedPDFURL(), QUrl::fromLocalFile(bare));
    EXPECT_FALSE(vm->pdfExportError().has_value());
}

// One clock per notice: "Saved" (or the failure) of a second export within the delay stays for the
// whole delay; the first export's clock no longer clears it early.
TEST_F(StudyToolExportTest, ASecondOutcomeKeepsItsNoticeForTheWholeDelay)
{
    constexpr int delay = 4000;
    StudyToolPdf::setNoticeDelaysForTesting({delay, delay});
    generate();
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failure" : "saved");
        if (failing)
            AtomicFile::setFailureInjectorForTesting([](const QString &) { return ENOSPC; });
        const auto shown = [&] { return failing ? vm->pdfExportError().has_value() : vm->savedPDFURL().has_value(); };
        ASSERT_TRUE(exportAndWaitForDialog().has_value());
        vm->savePDF(QUrl::fromLocalFile(folder.filePath(QStringLiteral("first.pdf"))));
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        ASSERT_TRUE(shown());
        // The second outcome a quarter into the first one's delay: the notice's time on screen is
        // what is checked here, so this waits for the clock itself, not for any work to finish.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sinceFirst.elapsed() >= delay / 4; }, hangTimeoutMs));
        ASSERT_TRUE(exportAndWaitForDialog().has_value());
        vm->savePDF(QUrl::fromLocalFile(folder.filePath(QStringLiteral("second.pdf"))));
        QElapsedTimer since;
        since.start();
        ASSERT_TRUE(shown());
        ASSERT_TRUE(waitUntil([&] { return !shown(); }));
        // Timers may fire a little early; the first export's would have ended it a quarter sooner.
        EXPECT_GE(since.elapsed(), qint64(delay * 0.9));
    }
}

TEST_F(StudyToolExportTest, ACancelledDialogChangesNothing)
{
    generate();
    ASSERT_TRUE(exportAndWaitForDialog().has_value());
    QSignalSpy saved(vm.get(), &StudyToolsViewModel::savedPDFURLChanged);
    QSignalSpy failed(vm.get(), &StudyToolsViewModel::pdfExportErrorChanged);
    vm->discardPDF();
    vm->savePDF(QUrl::fromLocalFile(folder.filePath(QStringLiteral("late.pdf")))); // the document is gone
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("late.pdf"))));
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*.pdf")}), QStringList());
}

TEST_F(StudyToolExportTest, AFailedWriteIsShownThenCleared)
{
    generate();
    ASSERT_TRUE(exportAndWaitForDialog().has_value());
    AtomicFile::setFailureInjectorForTesting([](const QString &) { return ENOSPC; });
    vm->savePDF(QUrl::fromLocalFile(folder.filePath(QStringLiteral("full.pdf"))));
    ASSERT_TRUE(vm->pdfExportError().has_value());
    EXPECT_TRUE(vm->pdfExportError()->startsWith(QStringLiteral("Failed to save: ")));
    EXPECT_FALSE(vm->savedPDFURL().has_value());
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("full.pdf"))));
    EXPECT_TRUE(waitUntil([&] { return !vm->pdfExportError().has_value(); }));
}

TEST_F(StudyToolExportTest, TheViewModelGoingAwayMidExportCrashesNothing)
{
    generate();
    vm->exportPDF();
    ASSERT_TRUE(vm->isExporting());
    vm.reset();
    ASSERT_TRUE(waitForQueuedEvents()); // what the print job left behind has run
    // A print after it: the web engine has handled the first one's page by the time it answers.
    vm = makeViewModel();
    generate();
    ASSERT_TRUE(exportAndWaitForDialog().has_value());
}

TEST(DetailPdfExporterTest, AnEntryIsSavedUnderItsSuggestedNameAndAnEmptyOneGivesABlankPage)
{
    QTemporaryDir folder;
    DetailPdfExporter exporter;
    exporter.setProperty("content", QString());
    exporter.setProperty("tool", QStringLiteral("Index Card"));
    exporter.setProperty("courseName", QStringLiteral("Bio/Chem"));
    exporter.setProperty("timestamp", QDateTime(QDate(2026, 3, 4), QTime(9, 0)));
    QSignalSpy ready(&exporter, &DetailPdfExporter::readyToSave);
    exporter.exportPDF();
    EXPECT_TRUE(exporter.isExporting());
    ASSERT_TRUE(ready.wait(hangTimeoutMs));
    EXPECT_FALSE(exporter.isExporting());
    const QString name = ready.first().first().toString();
    EXPECT_TRUE(name.startsWith(QStringLiteral("Index Card - Bio_Chem - "))) << name.toStdString();
    EXPECT_FALSE(name.contains(QLatin1Char('/')));

    const QUrl target = QUrl::fromLocalFile(folder.filePath(name));
    exporter.save(target);
    EXPECT_TRUE(exporter.showSavedBanner());
    EXPECT_EQ(exporter.savedURL(), target);
    QFile saved(target.toLocalFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const ReadBack back = readBack(saved.readAll());
    EXPECT_EQ(back.pageSizes.size(), 1);
    expectLetterPages(back);

    // A new export hides the banner at once; cancelling it leaves the saved address.
    exporter.exportPDF();
    EXPECT_FALSE(exporter.showSavedBanner());
    ASSERT_TRUE(ready.wait(hangTimeoutMs));
    exporter.discard();
    EXPECT_EQ(exporter.savedURL(), target);
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*.pdf")}), QStringList{name});
}

// "Open" on a saved PDF with no app set up for PDFs, and "Show in Files" with no file manager, say
// so beside the Saved row with the way out, for the panel's export and a history entry's alike; a
// new export starts clean.
TEST_F(StudyToolExportTest, OpeningTheSavedFileSaysWhenTheDesktopCannot)
{
    StudyToolPdf::setNoticeDelaysForTesting({120'000, 120'000}); // "Saved" and its buttons stay up
    struct Desktop
    {
        bool opens = false;
        bool showsItems = true;
        QList<QUrl> shown;
    } desktop;
    Workspace::shared().setOpener({[&desktop](const QUrl &) { return desktop.opens; },
                                   [&desktop](const QUrl &url) {
                                       if (desktop.showsItems)
                                           desktop.shown << url;
                                       return desktop.showsItems;
                                   }});
    generate();
    ASSERT_TRUE(exportAndWaitForDialog().has_value());
    const QString panelFile = folder.filePath(QStringLiteral("panel.pdf"));
    vm->savePDF(QUrl::fromLocalFile(panelFile));

    DetailPdfExporter exporter;
    exporter.setProperty("content", reply);
    exporter.setProperty("tool", QStringLiteral("Study Guide"));
    QSignalSpy ready(&exporter, &DetailPdfExporter::readyToSave);
    exporter.exportPDF();
    ASSERT_TRUE(ready.wait(hangTimeoutMs));
    const QString detailFile = folder.filePath(QStringLiteral("detail.pdf"));
    exporter.save(QUrl::fromLocalFile(detailFile));

    const struct
    {
        const char *name;
        QString file;
        std::function<void()> open;
        std::function<void()> reveal;
        OpenProblem &problem;
    } paths[] = {
        {"tools panel", panelFile, [this] { vm->openSavedPDF(); }, [this] { vm->revealSavedPDF(); }, vm->openProblem()},
        {"history detail", detailFile, [&] { exporter.openSaved(); }, [&] { exporter.revealSaved(); }, exporter.openProblem()},
    };
    for (const auto &path : paths) {
        SCOPED_TRACE(path.name);
        desktop.shown.clear();
        desktop.showsItems = true;
        path.open();
        EXPECT_EQ(path.problem.message(), QStringLiteral("No app is set up to open PDF files."));
        ASSERT_TRUE(path.problem.canShowInFolder());
        path.problem.showInFolder();
        EXPECT_EQ(desktop.shown, QList<QUrl>{QUrl::fromLocalFile(path.file)});
        EXPECT_FALSE(path.problem.isShown());

        desktop.showsItems = false;
        path.reveal();
        EXPECT_EQ(path.problem.message(), QStringLiteral("No file manager is set up."));
        EXPECT_EQ(path.problem.copyTitle(), QStringLiteral("Copy Path"));
    }

    // The next export starts without the old sentence.
    vm->exportPDF();
    EXPECT_FALSE(vm->openProblem().isShown());
    exporter.exportPDF();
    EXPECT_FALSE(exporter.openProblem().isShown());
    ASSERT_TRUE(ready.wait(hangTimeoutMs));
    exporter.discard();
    Workspace::shared().setOpener(Workspace::desktopOpener());
}
