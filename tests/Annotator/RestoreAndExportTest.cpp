// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Restoring runs from the history, and the two exports.
#include "AnnotatorTestSupport.h"
#include "Annotator/AnnotationExport.h"
#include "Platform/AtomicFile.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QPdfDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

// This must be defined before any qpdf header is included, because those headers read it.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

AIAnnotation note(AnnotationType type, const QString &highlight, const QString &text, const QString &page, int order)
{
    // Each call gets a fresh random id, so notes with the same text stay distinct.
    return {QUuid::createUuid(), type, highlight, text, page, order};
}

// Runs a tool to completion and returns standard output followed by standard error; a tool that
// outlives the hang timeout records a non-fatal failure, and `exitCode` is filled in only when it
// is asked for.
QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(hangTimeoutMs)) << program.toStdString();
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

QStringList words(const QString &text)
{
    // Splitting on runs of whitespace and dropping empty parts lets word lists be compared
    // regardless of line breaks and spacing.
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Each page's annotations as qpdf reads them: (subtype, contents, rect).
struct ReadAnnotation
{
    std::string subtype;
    std::string contents;
    // The four numbers of `/Rect` in PDF user space, measured from the page's bottom-left corner;
    // the tests read index 0 and 2 as x and 1 and 3 as y.
    std::vector<double> rect;
};

// Reads the written file back with qpdf, independently of the code under test, and returns one
// list per page in page order; qpdf's warnings are silenced.
std::vector<std::vector<ReadAnnotation>> annotationsPerPage(const QString &path)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(path.toLocal8Bit().constData());
    std::vector<std::vector<ReadAnnotation>> pages;
    for (auto &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        std::vector<ReadAnnotation> list;
        for (auto &annot : page.getAnnotations()) {
            auto handle = annot.getObjectHandle();
            // `/Contents` is read as UTF-8, so a note containing an em dash compares equal to the
            // source string.
            ReadAnnotation read{handle.getKey("/Subtype").getName(), handle.getKey("/Contents").getUTF8Value(), {}};
            for (auto &value : handle.getKey("/Rect").getArrayAsVector())
                read.rect.push_back(value.getNumericValue());
            list.push_back(read);
        }
        pages.push_back(list);
    }
    return pages;
}

// A run over the fixture "reading.pdf" with one note, as the history keeps it.
AnnotationHistoryEntry readingRun(const QString &provider, const QString &style, const QString &type,
                                  const QString &highlight, const QString &note)
{
    AnnotationHistoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.fileName = "reading";
    entry.provider = provider;
    entry.style = style;
    entry.date = QDateTime::currentDateTimeUtc();
    // The bookmark points at the real fixture, so restoring this entry can reopen the PDF.
    entry.pdfBookmark = AnnotationHistoryEntry::bookmarkFor(fixture("reading.pdf"));
    entry.annotations = {{QUuid::createUuid(), type, highlight, note, QStringLiteral("Page 2"), 0}};
    // The count is kept equal to the single annotation above.
    entry.annotationCount = 1;
    return entry;
}

class RestoreAndExportTest : public ::testing::Test
{
protected:
    TestEnvironment environment;
    QTemporaryDir history;
    QTemporaryDir out;
    // `viewModel` is declared after `history`, whose path its initialiser reads.
    std::unique_ptr<PDFAnnotatorViewModel> viewModel = makeViewModel(history.path());
};

} // namespace

TEST_F(RestoreAndExportTest, RestoringReopensThePdfThroughItsBookmark)
{
    const AnnotationHistoryEntry entry = readingRun("OpenAI", "vocab", "vocab", "condensation nuclei", "Particles droplets form on.");
    ASSERT_TRUE(AnnotationHistoryStore::writeEntry(history.path(), entry));
    // A new view model reads the history directory when it is built, which is how it sees the
    // entry written just above.
    auto fresh = makeViewModel(history.path());
    ASSERT_EQ(fresh->historyStore()->count(), 1);

    // The PDF is read off the main thread, with "opening" shown meanwhile; a small file may be read
    // before the call returns, so the shown states are counted rather than caught.
    QSignalSpy opening(fresh.get(), &PDFAnnotatorViewModel::isOpeningChanged);
    // The call is not awaited, so the wait loop below is what lets the opening finish.
    fresh->restoreFromHistoryAt(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fresh->isOpening(); }, hangTimeoutMs));
    // Two changes means opening went true and then false.
    EXPECT_EQ(opening.count(), 2) << "opening was not shown, then ended";
    EXPECT_TRUE(fresh->hasDocument());
    EXPECT_EQ(fresh->pdfSourceURL(), QUrl::fromLocalFile(fixture("reading.pdf")));
    EXPECT_EQ(fresh->selectedProvider(), AIProvider::openai);
    EXPECT_EQ(fresh->annotationStyle(), AnnotationStyle::vocab);
    ASSERT_EQ(fresh->annotationCount(), 1);
    EXPECT_EQ(fresh->annotations().first().type, AnnotationType::vocab);
    EXPECT_TRUE(fresh->nativeAnnotationsApplied());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fresh->isExtracting(); }, hangTimeoutMs));
    EXPECT_TRUE(fresh->extractedText().contains("--- Page 5 ---"));

    // Choosing the note finds its passage on its page.
    fresh->setSelectedIndex(0);
    const QVariantMap location = fresh->selectedLocation();
    // A note hinted as "Page 2" is located at page 1, so this location counts pages from zero.
    EXPECT_EQ(location.value("page").toInt(), 1);
    EXPECT_TRUE(location.value("found").toBool());
}

TEST_F(RestoreAndExportTest, AForeignBookmarkRestoresTheNotesAlone)
{
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
    const QByteArray foreign = readAll(dataFile("foreign-bookmark.json"));
    const auto entry = AnnotationHistoryEntry::decoded(foreign);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->pdfBookmark);

    // Unlike a failed open, restoring an entry whose bookmark does not resolve closes the open
    // document and keeps only the notes.
    QCoro::waitFor(viewModel->restoreFromHistory(*entry));
    EXPECT_FALSE(viewModel->hasDocument());
    EXPECT_EQ(viewModel->pdfSourceURL(), QUrl());
    EXPECT_EQ(viewModel->extractedText(), QString());
    EXPECT_FALSE(viewModel->errorMessage());
    EXPECT_EQ(viewModel->fileName(), "Lecture 4");
    EXPECT_EQ(viewModel->selectedProvider(), AIProvider::claude); // "openai" is not the raw value
    EXPECT_EQ(viewModel->annotationStyle(), AnnotationStyle::student); // neither is "Exam"
    ASSERT_EQ(viewModel->annotationCount(), 1);
    EXPECT_EQ(viewModel->annotations().first().type, AnnotationType::keyIdea); // "summary" is no type
    EXPECT_TRUE(viewModel->nativeAnnotationsApplied());
}

TEST_F(RestoreAndExportTest, MarkdownReportMatchesTheGoldenFile)
{
    const QList<AIAnnotation> notes{
        note(AnnotationType::newInfo, "Roughly ninety percent of the moisture", "I didn't realize plants added that much.", "Page 1", 0),
        note(AnnotationType::question, "line one\n\"quoted\"", "Why here?", "", 1),
    };
    const QString report = AnnotationExport::markdownReport("reading", "claude-sonnet-4-6", AnnotationStyle::critical,
                                                            notes, "14/03/2026, 15:09");
    // The report is compared byte for byte with the golden file, line endings and quoting
    // included.
    EXPECT_EQ(report.toUtf8(), readAll(dataFile("report-golden.md")));
    // With no name and no notes the report is the header alone, and the exam style is shown as
    // "Exam Prep".
    EXPECT_EQ(AnnotationExport::markdownReport("", "offline-standard", AnnotationStyle::exam, {}, "d"),
              "# Annotations: \n\nNotes written by AI model: offline-standard\nStyle: Exam Prep\nGenerated: d\n\n---\n\n");
    // An empty name still yields a file name carrying the suffix.
    EXPECT_EQ(AnnotationExport::markdownFileName(""), "_annotations.md");
    EXPECT_EQ(AnnotationExport::annotatedPdfFileName("reading"), "reading_annotated.pdf");
}

// Without notes there is nothing to report: the Markdown export is off, and writes nothing.
TEST_F(RestoreAndExportTest, NoNotesNoMarkdownReport)
{
    const QString markdown = out.filePath("nothing.md");
    // The same path is checked with no document and then with a document that has no notes; in
    // neither case may a file appear or a notice be set.
    for (const bool withDocument : {false, true}) {
        SCOPED_TRACE(withDocument ? "a document without notes" : "no document");
        if (withDocument)
            ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
        EXPECT_FALSE(viewModel->canExportNotes());
        EXPECT_FALSE(QCoro::waitFor(viewModel->exportMarkdown(QUrl::fromLocalFile(markdown))));
        EXPECT_FALSE(QFile::exists(markdown));
        EXPECT_EQ(viewModel->exportNotice(), QString());
    }
}

TEST_F(RestoreAndExportTest, ExportsAreWrittenAndAFailedWriteIsShown)
{
    // The restored entry names no model, so the provider's model is the one the report is expected
    // to name.
    QCoro::waitFor(viewModel->restoreFromHistory(
        readingRun("Claude", "student", "keyIdea", "The energy that drives it", "The sun drives the cycle.")));
    // The document reopens asynchronously, so the export waits until it is open and no longer
    // opening.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewModel->hasDocument() && !viewModel->isOpening(); }, hangTimeoutMs));
    EXPECT_TRUE(viewModel->canExportNotes());
    const QString markdown = out.filePath(viewModel->suggestedMarkdownName());
    EXPECT_EQ(QFileInfo(markdown).fileName(), "reading_annotations.md");
    ASSERT_TRUE(QCoro::waitFor(viewModel->exportMarkdown(QUrl::fromLocalFile(markdown))));
    // No model named by the run: the one its provider stands for.
    EXPECT_TRUE(readAll(markdown).startsWith("# Annotations: reading\n\nNotes written by AI model: claude-sonnet-4-6\n"))
        << readAll(markdown).constData();
    EXPECT_EQ(viewModel->exportNotice(), QString::fromUtf8("Saved \u201creading_annotations.md\u201d"));
    // Qt's own save dialog answers with a bare path: written all the same.
    const QString bare = out.filePath("bare.md");
    // A URL with no scheme whose path is a plain file path must be treated as a local file.
    ASSERT_TRUE(QCoro::waitFor(viewModel->exportMarkdown(QUrl(bare))));
    EXPECT_TRUE(QFile::exists(bare));

    for (const bool pdf : {false, true}) {
        // EACCES is injected for one export at a time and cleared straight after the call, before
        // any check runs.
        AtomicFile::setFailureInjectorForTesting([](const QString &) { return EACCES; });
        const QString target = out.filePath(pdf ? "locked.pdf" : "locked.md");
        const bool written = pdf ? QCoro::waitFor(viewModel->exportAnnotatedPDF(QUrl::fromLocalFile(target)))
                                 : QCoro::waitFor(viewModel->exportMarkdown(QUrl::fromLocalFile(target)));
        AtomicFile::setFailureInjectorForTesting({});
        EXPECT_FALSE(written);
        // EACCES is reported as this message, which names only the target file.
        EXPECT_EQ(viewModel->errorMessage(), QString::fromUtf8("Could not save \u201c%1\u201d: you are not allowed to write to that folder.")
                                                 .arg(QFileInfo(target).fileName()));
        // The failed write leaves no file at the target.
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_FALSE(viewModel->isExporting());
        // The error is dismissed so that the next pass checks a fresh message.
        viewModel->dismissError();
    }
}

TEST_F(RestoreAndExportTest, AnnotatedPdfCarriesEachNoteOnItsPageAndLeavesTheContentAlone)
{
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
    const QList<AIAnnotation> notes{
        note(AnnotationType::keyIdea, "The energy that drives it comes from the sun", "The sun drives the cycle.", "Page 1", 0),
        note(AnnotationType::vocab, "condensation nuclei", "Tiny particles droplets form on.", "Page 1-Page 2", 1),
        note(AnnotationType::question, "A passage the model made up", "Where is this?", "Page 3", 0),
        note(AnnotationType::newInfo, "thousands of years", QString::fromUtf8("Groundwater is old — who knew?"), "Page 4", 0),
    };
    // The model name given here is the one the first page's notice must show.
    const auto pdf = AnnotationExport::annotatedPdf(readAll(fixture("reading.pdf")), notes, "offline-standard",
                                                    QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(pdf);
    const QString path = out.filePath("reading_annotated.pdf");
    ASSERT_TRUE(AtomicFile::write(path, *pdf));

    QPdfDocument document;
    ASSERT_EQ(document.load(path), QPdfDocument::Error::None);
    EXPECT_EQ(document.pageCount(), 5);

    int exitCode = -1;
    const QString check = run("qpdf", {"--check", path}, &exitCode);
    // An exit code of 0 from `qpdf --check` means qpdf found the output structurally sound.
    EXPECT_EQ(exitCode, 0) << check.toStdString();
    // The pages' words are all there, and the first page adds only the line naming the AI model.
    QStringList expected = words(run("pdftotext", {fixture("reading.pdf"), "-"})) + words(AnnotationExport::aiNotice("offline-standard"));
    QStringList annotated = words(run("pdftotext", {path, "-"}));
    // Sorting both lists compares them as word multisets: every original word must survive and
    // only the notice's words may be added, wherever they are placed.
    std::sort(expected.begin(), expected.end());
    std::sort(annotated.begin(), annotated.end());
    EXPECT_EQ(annotated, expected);
    // `simplified()` collapses whitespace, so the notice matches even if the page text breaks it
    // across lines.
    EXPECT_TRUE(document.getAllText(0).text().simplified().contains(AnnotationExport::aiNotice("offline-standard")))
        << document.getAllText(0).text().toStdString();
    // The notice phrase must not appear on page 2.
    EXPECT_FALSE(document.getAllText(1).text().contains("AI-written"));

    const auto pages = annotationsPerPage(path);
    ASSERT_EQ(pages.size(), 5u);
    ASSERT_EQ(pages[0].size(), 1u);
    EXPECT_EQ(pages[0][0].subtype, "/Highlight");
    EXPECT_EQ(pages[0][0].contents, "The sun drives the cycle.");
    // The vocab note hinted "Page 1-Page 2" is expected on page 2 only.
    ASSERT_EQ(pages[1].size(), 1u) << "found on the second of its hinted pages";
    EXPECT_EQ(pages[1][0].subtype, "/Highlight");
    ASSERT_EQ(pages[2].size(), 1u);
    EXPECT_EQ(pages[2][0].subtype, "/Text") << "a passage not found becomes a note at the top";
    EXPECT_EQ(pages[2][0].contents, "Where is this?");
    // `rect[1]` is the box's lower y, so being above height − 40 puts the whole note in the top 40
    // points of page 3.
    EXPECT_GT(pages[2][0].rect[1], document.pagePointSize(2).height() - 40);
    ASSERT_EQ(pages[3].size(), 1u);
    EXPECT_EQ(pages[3][0].contents, "Groundwater is old — who knew?");
    // No note targets page 5, so it has no annotations.
    EXPECT_TRUE(pages[4].empty());

    // The highlight lies over the words: poppler's box of "sun" (from the page's top) falls
    // inside the highlight's rectangle (from the bottom).
    const QString boxes = run("pdftotext", {"-bbox", "-f", "1", "-l", "1", fixture("reading.pdf"), "-"});
    // Captures poppler's box of the word "sun," on the original page 1, to check it against the
    // highlight's rectangle.
    const auto match = QRegularExpression(R"re(xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">sun,</word>)re").match(boxes);
    ASSERT_TRUE(match.hasMatch());
    const double height = document.pagePointSize(0).height();
    const auto &rect = pages[0][0].rect;
    const double xMid = (match.captured(1).toDouble() + match.captured(3).toDouble()) / 2;
    // Poppler measures y from the top, so the midpoint is flipped; on a 792-point page, a word
    // with yMin 100 and yMax 112 has its middle 106 from the top, which is 686 from the bottom.
    const double yMid = height - (match.captured(2).toDouble() + match.captured(4).toDouble()) / 2;
    EXPECT_GT(xMid, rect[0]);
    EXPECT_LT(xMid, rect[2]);
    EXPECT_GT(yMid, rect[1]);
    EXPECT_LT(yMid, rect[3]);
}

TEST_F(RestoreAndExportTest, AnnotatedPdfOfAScanPutsNotesAtThePageTopEvenWhenTurned)
{
    const QList<AIAnnotation> notes{note(AnnotationType::keyIdea, "Mitochondria release energy", "Cells burn glucose.", "Page 3", 0)};
    const auto pdf = AnnotationExport::annotatedPdf(readAll(fixture("scan-rotated.pdf")), notes, "gpt-4.1-nano",
                                                    QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(pdf);
    const QString path = out.filePath("scan_annotated.pdf");
    ASSERT_TRUE(AtomicFile::write(path, *pdf));
    const auto pages = annotationsPerPage(path);
    ASSERT_EQ(pages.size(), 3u);
    ASSERT_EQ(pages[2].size(), 1u);
    // The note's passage is not in a text layer, so a note icon is placed instead of a highlight.
    EXPECT_EQ(pages[2][0].subtype, "/Text");
    // /Rotate 90 shows the box's left edge at the top: the note sits by that edge.
    EXPECT_LT(pages[2][0].rect[0], 40);
    // Both coordinates below 40 points put the note near the box's lower-left corner.
    EXPECT_LT(pages[2][0].rect[1], 40);
    int exitCode = -1;
    run("qpdf", {"--check", path}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    // The AI notice reads along the edge the turned page shows on top.
    QPdfDocument document;
    ASSERT_EQ(document.load(path), QPdfDocument::Error::None);
    EXPECT_TRUE(document.getAllText(0).text().simplified().contains(AnnotationExport::aiNotice("gpt-4.1-nano")));
}
