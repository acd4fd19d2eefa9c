// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Reading a 20-page scan (no text layer) for the tutor, against recognising the same page
// renders one after another:
// - BM_RecognitionPageByPage: one Tesseract engine in this process reading the 20 renders in
//   turn (what running `tesseract` page by page does, without its process start-ups);
// - BM_TutorPdfReader: the tutor's reader on the PDF bytes: text layer, renders and recognition,
//   pages spread over worker threads, awaited from the main thread. Its counter
//   `main_stall_ms` is the longest the main thread's event loop went without running a 1-ms
//   timer meanwhile;
// - BM_TesseractCommandPageByPage: the `tesseract` command run on each render saved as PNG, for
//   reference (whole processes);
// - BM_MainThreadIdleStall: the same stall measure with nothing running, the scheduler's share.

#include "PdfFixtures.h"
#include "Platform/TextRecognition.h"
#include "Tutor/Session/PdfTextReader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <QCoro/QCoroTask>
#include <algorithm>

namespace {

constexpr int pageCount = 20;

const char *const sentences[] = {
    "The derivative measures how fast a function changes at a point.",
    "Apply the chain rule to composite functions from the outside in.",
    "A limit describes the value a function approaches near a point.",
    "The product rule differentiates a product of two functions.",
    "Integration by parts reverses the product rule for integrals.",
    "Check each answer by substituting it back into the equation.",
};

struct Scan
{
    QByteArray pdf;
    QList<QImage> renders;
    QTemporaryDir pngDir;

    Scan()
    {
        QList<QStringList> pages;
        for (int page = 0; page < pageCount; ++page) {
            QStringList lines{QStringLiteral("Lesson %1: review notes").arg(page + 1)};
            for (int line = 0; line < 18; ++line)
                lines.append(QString::fromLatin1(sentences[(page + line) % 6]));
            pages.append(lines);
        }
        pdf = PdfFixtures::scannedPdf(pages);

        QBuffer buffer(&pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        QPdfDocumentRenderOptions options;
        options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Grayscale);
        for (int page = 0; page < document.pageCount(); ++page) {
            const QImage image = document.render(page, PdfTextReader::renderSize(document.pagePointSize(page)), options);
            renders.append(image);
            image.save(pngDir.filePath(QStringLiteral("page-%1.png").arg(page)));
        }
    }
};

Scan &scan()
{
    static Scan made;
    return made;
}

void BM_RecognitionPageByPage(benchmark::State &state)
{
    const QList<QImage> &renders = scan().renders;
    qsizetype characters = 0;
    for (auto _ : state) {
        auto recognizer = TextRecognizer::create();
        if (!recognizer) {
            state.SkipWithError("no Tesseract English data");
            return;
        }
        characters = 0;
        for (const QImage &image : renders) {
            const auto result = (*recognizer)->recognize(image);
            characters += result ? result->text().size() : 0;
        }
    }
    state.counters["pages"] = double(renders.size());
    state.counters["characters"] = double(characters);
}

void BM_TutorPdfReader(benchmark::State &state)
{
    const QByteArray &pdf = scan().pdf;
    double longestStall = 0;
    qsizetype characters = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - lastTick);
            lastTick = now;
        });
        clock.start();
        ticker.start();
        const auto readings = QCoro::waitFor(PdfTextReader::readPages(pdf, QStringLiteral("scan.pdf")));
        ticker.stop();
        longestStall = std::max(longestStall, double(longest) / 1e6);
        characters = 0;
        if (readings)
            for (const QString &page : readings->recognition)
                characters += page.size();
    }
    state.counters["pages"] = double(pageCount);
    state.counters["characters"] = double(characters);
    state.counters["main_stall_ms"] = longestStall;
}

// The same 1-ms timer with nothing else to do for five seconds: how long the main thread waits for
// the scheduler alone, at the machine's load.
void BM_MainThreadIdleStall(benchmark::State &state)
{
    double longestStall = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - lastTick);
            lastTick = now;
        });
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        clock.start();
        ticker.start();
        loop.exec();
        longestStall = std::max(longestStall, double(longest) / 1e6);
    }
    state.counters["main_stall_ms"] = longestStall;
}

void BM_TesseractCommandPageByPage(benchmark::State &state)
{
    const QString command = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (command.isEmpty()) {
        state.SkipWithError("no tesseract command");
        return;
    }
    for (auto _ : state) {
        for (int page = 0; page < pageCount; ++page) {
            QProcess process;
            process.start(command, {scan().pngDir.filePath(QStringLiteral("page-%1.png").arg(page)),
                                    QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng")});
            process.waitForFinished(-1);
            benchmark::DoNotOptimize(process.readAllStandardOutput());
        }
    }
    state.counters["pages"] = double(pageCount);
}

} // namespace

BENCHMARK(BM_RecognitionPageByPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TutorPdfReader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MainThreadIdleStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TesseractCommandPageByPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false"));
    scan(); // the fixture and its renders before any timing
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
