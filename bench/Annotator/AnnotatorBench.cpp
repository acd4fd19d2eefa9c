// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Timings of the annotator's PDF work, each repeated and reported as a range:
//   render    every page of the fixtures at 150 dpi, written as PPM, against `pdftoppm -r 150` on
//             the same files into the same kind of folder (like with like: both decode, draw and
//             write every page)
//   extract   a 400-page text PDF opened in the view model: pages per second and the longest
//             stall of the main thread (a 1 ms timer measures the gaps between its ticks)
//   ocr       a 30-page scan (pages drawn as pictures, no text layer) the same way
//   busy      the same scan with recognition replaced by a plain loop on the worker (1 s a page):
//             the stalls any busy worker thread of this process causes on this machine
//   annotator_bench [render|extract|ocr|busy]...   (all four without arguments)
// $ANNOTATOR_BENCH_VERBOSE prints each round and every main-thread gap over 50 ms;
// $ANNOTATOR_BENCH_SCAN_PAGES and $ANNOTATOR_BENCH_OCR_ROUNDS shrink the recognition run (30, 2).
#include "Annotator/PDFAnnotatorViewModel.h"
#include "Annotator/AnnotationChunking.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>

namespace {

QCoro::Task<void> noWait(std::chrono::milliseconds)
{
    co_return;
}

QString fixture(const char *name)
{
    return QStringLiteral(ANNOTATOR_FIXTURES_DIR "/") + QString::fromLatin1(name);
}

QString paragraph(int page)
{
    return QStringLiteral("Page %1. ").arg(page)
        + QStringLiteral("Rivers carry water from the mountains to the sea, shaping valleys as they go. Over "
                         "thousands of years the water cuts through rock, carries sand and silt downstream and "
                         "builds deltas where it meets the ocean. ")
              .repeated(4);
}

// A text PDF of `pages` pages, one paragraph each.
void writeTextPdf(const QString &path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPointSize(11);
    painter.setFont(font);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            writer.newPage();
        painter.drawText(QRectF(56, 56, 480, 700), Qt::TextWordWrap, paragraph(page));
    }
}

// A scan: each page of `source` drawn as a 150 dpi picture into a new PDF without text.
void writeScanPdf(const QString &source, const QString &path, int pages)
{
    QPdfDocument document;
    document.load(source);
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(150);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        const QSizeF points = document.pagePointSize(page);
        // QtPdf leaves the paper transparent: a scanner sees it white.
        QImage image((points * 150.0 / 72.0).toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter paper(&image);
        paper.drawImage(0, 0, document.render(page, image.size()));
        paper.end();
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(writer.width(), writer.height())), image);
    }
}

QString range(const QList<double> &values, const char *unit)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return QStringLiteral("%1–%2 %3").arg(*low, 0, 'f', 1).arg(*high, 0, 'f', 1).arg(QString::fromLatin1(unit));
}

void render(int repeats)
{
    const QList<QString> files{fixture("reading.pdf"), fixture("scan-rotated.pdf")};
    QTemporaryDir out;
    QList<double> ours, theirs, ratios;
    int pages = 0;
    for (int round = 0; round < repeats; ++round) {
        QElapsedTimer timer;
        timer.start();
        pages = 0;
        for (const QString &file : files) {
            QPdfDocument document;
            document.load(file);
            for (int page = 0; page < document.pageCount(); ++page) {
                const QSize size = (document.pagePointSize(page) * 150.0 / 72.0).toSize();
                document.render(page, size).save(out.filePath(QStringLiteral("ours-%1.ppm").arg(page)), "PPM");
                ++pages;
            }
        }
        const double oursMs = double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        for (const QString &file : files)
            QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), file, out.filePath("poppler")});
        const double theirsMs = double(timer.nsecsElapsed()) / 1e6;
        ours.append(oursMs / pages);
        theirs.append(theirsMs / pages);
        ratios.append(oursMs / theirsMs);
    }
    std::printf("render 150 dpi, %d pages: QtPdf %s/page, pdftoppm %s/page, ratio QtPdf/pdftoppm %s\n", pages,
                qPrintable(range(ours, "ms")), qPrintable(range(theirs, "ms")), qPrintable(range(ratios, "x")));
}

// Opens `file` in a view model and waits for its text; pages per second and the longest gap
// between ticks of a 1 ms timer on the main thread.
std::pair<double, double> extractInViewModel(const QString &file, int pages,
                                             std::function<QString(const QImage &)> recognize)
{
    QTemporaryDir history;
    PDFAnnotatorViewModel::Collaborators collaborators;
    collaborators.wait = noWait;
    collaborators.trackEvent = [](const QString &) {};
    collaborators.recognize = std::move(recognize);
    PDFAnnotatorViewModel viewModel(history.path(), std::move(collaborators));
    QElapsedTimer sinceTick;
    double longestStall = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QElapsedTimer timer;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double gap = double(sinceTick.nsecsElapsed()) / 1e6;
        if (gap > 50 && qEnvironmentVariableIsSet("ANNOTATOR_BENCH_VERBOSE"))
            std::printf("    gap %.1f ms at %.1f s, %s\n", gap, double(timer.nsecsElapsed()) / 1e9,
                        qPrintable(viewModel.extractionProgress()));
        longestStall = std::max(longestStall, gap);
        sinceTick.restart();
    });
    timer.start();
    sinceTick.start();
    ticker.start();
    viewModel.openPDF(QUrl::fromLocalFile(file));
    // Opening starts the extraction before it reports done; the text arrives once, at its end.
    if (!QTest::qWaitFor([&] { return viewModel.hasDocument() && !viewModel.isExtracting(); }, 30 * 60 * 1000))
        std::fprintf(stderr, "the text did not arrive within 30 minutes\n");
    if (viewModel.errorMessage())
        std::fprintf(stderr, "%s\n", qPrintable(viewModel.errorMessageText()));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    ticker.stop();
    const int found = int(AnnotationChunking::chunkText(viewModel.extractedText()).size());
    if (found < pages * 9 / 10)
        std::fprintf(stderr, "only %d of %d pages gave text\n", found, pages);
    return {pages / seconds, longestStall};
}

// The same timer on an idle main thread: the machine's own scheduling noise, for comparison.
double idleStall(int milliseconds)
{
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    sinceTick.start();
    ticker.start();
    QTest::qWait(milliseconds);
    return longest;
}

// Stands in for recognition: a second of arithmetic on the worker, a distinct text per page.
QString busySecond(const QImage &)
{
    static std::atomic_int calls = 0;
    QElapsedTimer timer;
    timer.start();
    volatile double sum = 0;
    while (timer.elapsed() < 1000)
        for (int i = 0; i < 10000; ++i)
            sum = sum + i;
    return paragraph(++calls);
}

void extraction(const char *name, const QString &file, int pages, int repeats,
                std::function<QString(const QImage &)> recognize = {})
{
    QList<double> rates, stalls;
    for (int round = 0; round < repeats; ++round) {
        const auto [rate, stall] = extractInViewModel(file, pages, recognize);
        rates.append(rate);
        stalls.append(stall);
        if (qEnvironmentVariableIsSet("ANNOTATOR_BENCH_VERBOSE"))
            std::printf("  round %d: %.1f pages/s, stall %.1f ms\n", round + 1, rate, stall);
    }
    QList<double> idle;
    for (int round = 0; round < repeats; ++round)
        idle.append(idleStall(1000));
    std::printf("%s, %d pages: %s, longest main-thread stall %s (idle main thread: %s)\n", name, pages,
                qPrintable(range(rates, "pages/s")), qPrintable(range(stalls, "ms")), qPrintable(range(idle, "ms")));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false\nqt.pdf.*=false"));
    QStringList what = app.arguments().mid(1);
    if (what.isEmpty())
        what = {QStringLiteral("render"), QStringLiteral("extract"), QStringLiteral("ocr"), QStringLiteral("busy")};

    const int scanPages = qEnvironmentVariableIntValue("ANNOTATOR_BENCH_SCAN_PAGES") > 0
        ? qEnvironmentVariableIntValue("ANNOTATOR_BENCH_SCAN_PAGES") : 30;
    const int ocrRounds = qEnvironmentVariableIntValue("ANNOTATOR_BENCH_OCR_ROUNDS") > 0
        ? qEnvironmentVariableIntValue("ANNOTATOR_BENCH_OCR_ROUNDS") : 2;
    QTemporaryDir work;
    const QString text = work.filePath("reading-400.pdf");
    const QString scan = work.filePath("scan-30.pdf");
    writeTextPdf(text, 400);
    if (what.contains(QStringLiteral("ocr")) || what.contains(QStringLiteral("busy")))
        writeScanPdf(text, scan, scanPages);

    if (what.contains(QStringLiteral("render")))
        render(5);
    if (what.contains(QStringLiteral("extract")))
        extraction("text extraction", text, 400, 5);
    if (what.contains(QStringLiteral("ocr")))
        extraction("recognition of a scan", scan, scanPages, ocrRounds);
    if (what.contains(QStringLiteral("busy")))
        extraction("a busy worker instead of recognition", scan, scanPages, ocrRounds, busySecond);
    return 0;
}
