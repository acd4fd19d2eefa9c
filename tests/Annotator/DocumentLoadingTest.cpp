// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Opening, dropping and reading documents: the text of real fixtures (a scan read by Tesseract
// among them) and the files that are not PDFs a student can open.
#include "AnnotatorTestSupport.h"
#include "Annotator/AnnotationChunking.h"
#include "Annotator/PdfTextExtraction.h"
#include "Platform/AtomicFile.h"
#include "Platform/TextRecognition.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DocumentLoadingTest : public ::testing::Test
{
protected:
    TestEnvironment environment;
    QTemporaryDir history;
    QStringList events;
    // Members are initialised in declaration order, so `history` and `events` already exist when
    // this initialiser reads `history.path()` and when the lambda starts appending; each tracked
    // event name lands in `events`, letting a test count what a load reported.
    std::unique_ptr<PDFAnnotatorViewModel> viewModel = makeViewModel(
        history.path(), {.trackEvent = [this](const QString &event) { events.append(event); }});
};

} // namespace

TEST(PdfTextExtraction, RecognitionImageKeepsThePageProportions)
{
    // Each case pairs a page box in points with the expected image in pixels: the longer side
    // becomes 2800 and the shorter one keeps the ratio, rounded, so 612 by 792 gives 612 / 792 ×
    // 2800 ≈ 2163.6, hence 2164, and 595.44 by 842.4 gives ≈ 1979.1, hence 1979; a square box,
    // even a zero one, gives 2800 by 2800.
    const std::pair<QSizeF, QSize> cases[] = {
        {{612, 792}, {2164, 2800}},   // US letter, upright
        {{792, 612}, {2800, 2164}},   // landscape, or letter turned by /Rotate 90
        {{595.44, 842.4}, {1979, 2800}},
        {{100, 100}, {2800, 2800}},
        {{0, 0}, {2800, 2800}},       // a degenerate box still gives an image
    };
    // Streaming the box size into the failure message names the case that failed, since the loop
    // otherwise reports every case the same way.
    for (const auto &[points, pixels] : cases)
        EXPECT_EQ(PdfTextExtraction::recognitionImageSize(points), pixels) << points.width() << "x" << points.height();
}

TEST_F(DocumentLoadingTest, TextPdfGivesOneMarkerPerPageWithThePagesText)
{
    // `loadAndExtract` returns only once extraction has ended or the hang timeout has passed, so
    // the text read below is complete.
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
    EXPECT_EQ(viewModel->fileName(), "reading");
    EXPECT_EQ(viewModel->pageCount(), 5);
    // A single successful open reports exactly one event.
    EXPECT_EQ(events, QStringList{"pdf_opened"});
    const QString text = viewModel->extractedText();
    // The text starts with a newline before the first marker, which is why the loop below can
    // search for every marker, page 1 included, wrapped in newlines on both sides.
    EXPECT_TRUE(text.startsWith("\n--- Page 1 ---\nThe Water Cycle\nEvaporation is the process"));
    const char *firstWords[] = {"Evaporation", "Condensation", "Precipitation", "Collection", "Human activity"};
    qsizetype previous = -1;
    for (int page = 1; page <= 5; ++page) {
        // Requiring each marker to lie after the previous one proves the pages come in order; each
        // page's first words are then searched from its own marker onwards.
        const qsizetype at = text.indexOf(u'\n' + AnnotationChunking::pageMarker(page) + u'\n');
        ASSERT_GT(at, previous) << page;
        EXPECT_NE(text.indexOf(QString::fromUtf8(firstWords[page - 1]), at), -1) << page;
        previous = at;
    }
    EXPECT_FALSE(text.contains(u'\r'));
    EXPECT_FALSE(text.contains("--- Page 6 ---"));
    // Chunking this five-page text gives five chunks, one per page marker.
    EXPECT_EQ(AnnotationChunking::chunkText(text).size(), 5);
    // Progress is cleared once extraction ends, so progress shown during the read has to be
    // recorded through the signal, as the next test does.
    EXPECT_EQ(viewModel->extractionProgress(), QString());
}

TEST_F(DocumentLoadingTest, ScanIsReadUprightSkipsTheBlankPageAndKeepsPageNumbers)
{
    QStringList progress;
    // Every progress string is captured as it is set, because the final value is empty.
    QObject::connect(viewModel.get(), &PDFAnnotatorViewModel::extractionProgressChanged,
                     [&] { progress.append(viewModel->extractionProgress()); });
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("scan-rotated.pdf")));
    const QString text = viewModel->extractedText();
    const qsizetype page1 = text.indexOf("\n--- Page 1 ---\n");
    const qsizetype page3 = text.indexOf("\n--- Page 3 ---\n");
    // Page 1's marker must sit at the very start, with no text before it.
    ASSERT_EQ(page1, 0) << text.toStdString();
    ASSERT_GT(page3, page1) << text.toStdString();
    EXPECT_FALSE(text.contains("--- Page 2 ---")) << "the blank page contributes nothing";
    // Page 2 has no marker, so the first slice runs from page 1's marker up to page 3's.
    const QString first = text.mid(page1, page3 - page1);
    const QString third = text.mid(page3);
    for (const char *word : {"Photosynthesis", "light", "energy", "oxygen"})
        EXPECT_TRUE(first.contains(QString::fromUtf8(word))) << word << "\n" << first.toStdString();
    // The page stored a quarter turn to the left and marked /Rotate 90 reads upright.
    for (const char *word : {"Mitochondria", "glucose", "respiration", "Chapter", "7"})
        EXPECT_TRUE(third.contains(QString::fromUtf8(word))) << word << "\n" << third.toStdString();
    // Progress counts all three pages, the blank one included, even though page 2 adds no text.
    EXPECT_TRUE(progress.contains("Page 3 of 3..."));
}

// Letters drawn as outlines have no text layer; QtPdf leaves the paper transparent, and it must
// reach recognition as white paper, not black.
TEST_F(DocumentLoadingTest, VectorTextWithoutATextLayerIsRecognised)
{
    // This fixture has no text layer, so any words found here come from recognition of the
    // rendered page.
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("outlined.pdf")));
    const QString text = viewModel->extractedText();
    EXPECT_TRUE(text.startsWith("\n--- Page 1 ---\n")) << text.toStdString();
    for (const char *word : {"Photosynthesis", "carbon", "oxygen"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word << "\n" << text.toStdString();
}

TEST(TextRecognition, ReadsWordsWithNormalisedBoxesFromATransparentImage)
{
    // A fully transparent 900 × 300 image with black text on it checks how recognition handles
    // paper that has no fill.
    QImage image(900, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(48);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(40, 40, 820, 80), Qt::AlignLeft, QStringLiteral("Glaciers store water"));
    painter.drawText(QRect(40, 160, 820, 80), Qt::AlignLeft, QStringLiteral("for centuries"));
    painter.end();

    auto recognizer = TextRecognizer::create();
    ASSERT_TRUE(recognizer);
    const auto result = (*recognizer)->recognize(image);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->lines.size(), 2) << result->text().toStdString();
    EXPECT_EQ(result->text(), "Glaciers store water\nfor centuries");
    const TextRecognition::Word &first = result->lines.first().words.first();
    EXPECT_EQ(first.text, "Glaciers");
    // Word boxes are fractions of the image size: "Glaciers" drawn at x 40 and y 40 gives about 40
    // / 900 ≈ 0.044 and 40 / 300 ≈ 0.133, with a looser vertical tolerance.
    EXPECT_NEAR(first.box.left(), 40.0 / 900, 0.02);
    EXPECT_NEAR(first.box.top(), 40.0 / 300, 0.08);
    EXPECT_LT(first.box.right(), 0.5);
    // The second line is drawn at y 160 of 300, about 0.53, so its box's top must lie past 0.45.
    EXPECT_GT(result->lines.last().box.top(), 0.45);

    // A null image is reported as an `invalidImage` error rather than as an empty result.
    EXPECT_EQ(recognizer.value()->recognize(QImage()).error(), TextRecognition::Error::invalidImage);
    QImage blank(400, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // A plain white page succeeds with an empty result, so finding no text is not treated as an
    // error.
    const auto nothing = QCoro::waitFor(TextRecognition::recognizeText(blank));
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->isEmpty());
}

TEST_F(DocumentLoadingTest, FilesThatAreNotOpenablePdfsKeepThePreviousDocument)
{
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
    const QString text = viewModel->extractedText();
    const QUrl source = viewModel->pdfSourceURL();
    for (const char *name : {"encrypted.pdf", "truncated.pdf", "word-document.pdf", "no-such-file.pdf"}) {
        SCOPED_TRACE(name);
        // The error is dismissed before each attempt, so the message checked afterwards can only
        // come from that attempt.
        viewModel->dismissError();
        EXPECT_FALSE(QCoro::waitFor(viewModel->loadPDF(QUrl::fromLocalFile(fixture(QString::fromUtf8(name))))));
        EXPECT_EQ(viewModel->errorMessage(), PDFAnnotatorViewModel::couldNotOpenText);
        EXPECT_TRUE(viewModel->hasDocument());
        EXPECT_EQ(viewModel->pdfSourceURL(), source);
        EXPECT_EQ(viewModel->fileName(), "reading");
        EXPECT_EQ(viewModel->extractedText(), text);
        EXPECT_FALSE(viewModel->isBusy());
    }
    // Only the first, successful open is reported; none of the four failures adds an event.
    EXPECT_EQ(events.size(), 1);
}

TEST_F(DocumentLoadingTest, LoadingIsRefusedWhileADocumentIsRead)
{
    // `loadPDF` returns once the document is open while recognition of the scan goes on, so it is
    // still extracting at the next check.
    ASSERT_TRUE(QCoro::waitFor(viewModel->loadPDF(QUrl::fromLocalFile(fixture("scan-rotated.pdf")))));
    ASSERT_TRUE(viewModel->isExtracting());
    // A second load during extraction is refused and leaves the first document in place.
    EXPECT_FALSE(QCoro::waitFor(viewModel->loadPDF(QUrl::fromLocalFile(fixture("reading.pdf")))));
    EXPECT_EQ(viewModel->fileName(), "scan-rotated");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewModel->isExtracting(); }, hangTimeoutMs));
    EXPECT_TRUE(viewModel->extractedText().contains("Mitochondria"));
}

TEST_F(DocumentLoadingTest, DropsOpenPdfsInPlaceAndCopyPdfBytesIntoAPrivateFolder)
{
    QTemporaryDir folder;
    // An upper-case ".PDF" extension still counts as a PDF, and the shown name drops the extension
    // but keeps the case.
    const QString upper = folder.filePath("Chapter ONE.PDF");
    ASSERT_TRUE(QFile::copy(fixture("reading.pdf"), upper));
    const QString notPdf = folder.filePath("notes.txt");
    ASSERT_TRUE(AtomicFile::write(notPdf, "text"));

    // Anything but a PDF is ignored without a word.
    EXPECT_FALSE(QCoro::waitFor(viewModel->handleDrop({QUrl::fromLocalFile(notPdf), QUrl("https://example.edu/a.pdf")})));
    EXPECT_FALSE(viewModel->hasDocument());
    EXPECT_FALSE(viewModel->errorMessage());

    // Non-PDF entries are skipped and the first local PDF in the list is opened in place, with no
    // copy made.
    EXPECT_TRUE(QCoro::waitFor(viewModel->handleDrop({QUrl::fromLocalFile(notPdf), QUrl::fromLocalFile(upper)})));
    EXPECT_EQ(viewModel->pdfSourceURL(), QUrl::fromLocalFile(upper));
    EXPECT_EQ(viewModel->fileName(), "Chapter ONE");
    // Extraction must end before the next drop, since loading is refused while a document is being
    // read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewModel->isExtracting(); }, hangTimeoutMs));

    // A PDF dropped as its bytes: a copy in a folder of its own, owner-only, under its name.
    const QByteArray bytes = readAll(fixture("scan-rotated.pdf"));
    // When bytes come with the drop, the URL only supplies the file name; its folder need not
    // exist.
    ASSERT_TRUE(QCoro::waitFor(viewModel->handleDrop({QUrl("file:///elsewhere/Lab Sheet.pdf")}, bytes)));
    const QString copy = viewModel->pdfSourceURL().toLocalFile();
    EXPECT_EQ(QFileInfo(copy).fileName(), "Lab Sheet.pdf");
    EXPECT_NE(QFileInfo(copy).absolutePath(), QDir::tempPath());
    // 0x0077 covers the group and other read, write and execute bits of
    // `QFileDevice::Permissions`, so an empty result means only the owner has access to the copy's
    // folder.
    EXPECT_EQ(QFileInfo(QFileInfo(copy).absolutePath()).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(readAll(copy), bytes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewModel->isExtracting(); }, hangTimeoutMs));

    // A copy that cannot be written opens nothing and says so; the open document stays.
    AtomicFile::setFailureInjectorForTesting([](const QString &) { return ENOSPC; });
    EXPECT_FALSE(QCoro::waitFor(viewModel->handleDrop({}, readAll(fixture("reading.pdf")))));
    AtomicFile::setFailureInjectorForTesting({});
    EXPECT_EQ(viewModel->errorMessage(), PDFAnnotatorViewModel::couldNotOpenText);
    // The failed drop leaves the earlier copy open as the document.
    EXPECT_EQ(viewModel->pdfSourceURL().toLocalFile(), copy);
}
