// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Parser throughput on real documents.
//   ingestion_bench                      run the benchmarks on the committed fixtures
//   ingestion_bench --file=<path> ...    also time these documents (PDF, DOCX or PPTX)
//   ingestion_bench --extract <file>     print the parser's text of one file (for compare.py);
//                                        a process as lean as the app's parse: no GUI set-up
//
// For a PDF named with --file= there are these figures:
//   BM_PdfApp          the app's PDF text parser as shipped (pages shared among threads)
//   BM_PdfRegistry     the app's real path: the registry's PDF parser (the text parser, then the
//                      math-corruption check over the whole text), for a PDF that needs no
//                      transcription
//   BM_PdfAppOneThread the app's parser on one thread
//   BM_PdfPdftotext    pdftotext's own code path, in-process (the in-process baseline): poppler's
//                      PDFDoc and one TextOutputDev over all pages, UTF-8 text gathered in
//                      memory instead of written to a file; built where Debian's
//                      libpoppler-private-dev is installed
//   BM_PdfPopplerCpp   poppler's C++ API on one thread, page by page (what the app builds on)
//   BM_PdfQtPdf        QtPdf's text call page by page (the library the app used before)
// and the same single-document parses on four threads at once (one document each), which
// shows how each library scales when a course's files are parsed side by side.
#include "Ingestion/MathCorruption.h"
#include "Ingestion/Parsers/DOCXParser.h"
#include "Ingestion/Parsers/DefaultParserRegistry.h"
#include "Ingestion/Parsers/HTMLParser.h"
#include "Ingestion/Parsers/PDFParser.h"
#include "Ingestion/Parsers/PPTXParser.h"
#include "Ingestion/Zip/ZipReader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPdfDocument>
#include <QPdfSelection>
#include <benchmark/benchmark.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#ifdef HAVE_POPPLER_PRIVATE
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>
#endif
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray fixture(const char *name)
{
    return readFile(QStringLiteral(INGESTION_FIXTURES_DIR "/") + QString::fromLatin1(name));
}

const DOCXParser docx({QStringLiteral("docx")}, {});
const PPTXParser pptx({QStringLiteral("pptx")}, {});

// poppler's C++ API on one thread: every page's reading-order text in turn, as UTF-8.
std::string popplerCppText(const QByteArray &data)
{
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(data.constData(), int(data.size())));
    std::string text;
    if (!document)
        return text;
    for (int i = 0; i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page)
            continue;
        const auto utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        text.append(utf8.data(), utf8.size());
    }
    return text;
}

#ifdef HAVE_POPPLER_PRIVATE
// pdftotext's main loop, reading from memory and writing into a string.
std::string pdftotextInProcess(const QByteArray &data)
{
    static GlobalParamsIniter globals([](ErrorCategory, Goffset, const char *) {});
    static const bool utf8 = [] {
        globalParams->setTextEncoding("UTF-8");
        return true;
    }();
    (void)utf8;
    std::string text;
    PDFDoc document(new MemStream(data.constData(), 0, data.size(), Object(objNull)));
    if (!document.isOk())
        return text;
    TextOutputDev output([](void *stream, const char *bytes, int length) { static_cast<std::string *>(stream)->append(bytes, size_t(length)); },
                         &text, false, 0, false);
    document.displayPages(&output, 1, document.getNumPages(), 72, 72, 0, true, false, false);
    return text;
}
#endif

// The previous parser's way: QtPdf, page by page.
QString qtPdfText(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    QString text;
    for (int page = 0; page < document.pageCount(); ++page)
        text += document.getAllText(page).text();
    return text;
}

void setPages(benchmark::State &state, int pages)
{
    state.counters["pages/s"] = benchmark::Counter(double(pages) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void registerPdf(const std::string &name, const QByteArray &data)
{
    const int pages = PDFParser::pageCount(data).value_or(0);
    const auto add = [&](const std::string &kind, auto parse) {
        benchmark::RegisterBenchmark(("BM_Pdf" + kind + "/" + name).c_str(), [data, pages, parse](benchmark::State &state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(parse(data));
            setPages(state, pages);
        })->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
    };
    add("App", [](const QByteArray &bytes) { return PDFParser().parse(bytes, QString()); });
    add("Registry", [](const QByteArray &bytes) {
        static const DefaultParserRegistry registry;
        return registry.parser(QStringLiteral("document.pdf"), std::nullopt)->parse(bytes, QString());
    });
    add("AppOneThread", [](const QByteArray &bytes) { return PDFParser(1).parse(bytes, QString()); });
#ifdef HAVE_POPPLER_PRIVATE
    add("Pdftotext", pdftotextInProcess);
#endif
    add("PopplerCpp", popplerCppText);
    add("QtPdf", qtPdfText);
    // Four documents at once, one per thread, each parsed on its own thread.
    const auto addParallel = [&](const std::string &kind, auto parse) {
        benchmark::RegisterBenchmark(("BM_Pdf" + kind + "FourAtOnce/" + name).c_str(), [data, pages, parse](benchmark::State &state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(parse(data));
            setPages(state, pages);
        })->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(4);
    };
    addParallel("AppOneThread", [](const QByteArray &bytes) { return PDFParser(1).parse(bytes, QString()); });
    addParallel("QtPdf", qtPdfText);

    // The math-corruption check alone, over the document's text as the parser gives it.
    const QString text = PDFParser().parse(data, QString()).value_or(QString());
    benchmark::RegisterBenchmark(("BM_MathCheck/" + name).c_str(), [text, size = data.size()](benchmark::State &state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(MathCorruption::needsOCR(text, size));
        state.SetBytesProcessed(qint64(state.iterations()) * text.size() * 2);
    })->Unit(benchmark::kMillisecond);
}

void BM_PdfText(benchmark::State &state, const char *name)
{
    const QByteArray data = fixture(name);
    const int pages = PDFParser::pageCount(data).value_or(0);
    const PDFParser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.parse(data, QString()));
    setPages(state, pages);
}
BENCHMARK_CAPTURE(BM_PdfText, lecture, "lecture.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PdfText, ligatures, "ligatures.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PdfText, eigenvalues, "eigenvalues.pdf")->Unit(benchmark::kMillisecond);

void BM_Office(benchmark::State &state, const ContentParser *parser, const char *name)
{
    const QByteArray data = fixture(name);
    for (auto _ : state)
        benchmark::DoNotOptimize(parser->parse(data, QString()));
    state.SetBytesProcessed(qint64(state.iterations()) * data.size());
}
BENCHMARK_CAPTURE(BM_Office, docx, &docx, "lecture.docx")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Office, docx_notes, &docx, "study-guide.docx")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Office, docx_zip64, &docx, "study-guide-zip64.docx")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Office, pptx, &pptx, "thermodynamics.pptx")->Unit(benchmark::kMicrosecond);

void BM_HtmlExtract(benchmark::State &state)
{
    QString html;
    for (int i = 0; i < 200; ++i)
        html += QStringLiteral("<h2>Week %1</h2><p>Read <b>chapter</b> %1 &amp; answer the questions&#x27; parts.</p>"
                               "<ul><li>One</li><li>Two &ndash; three</li></ul>"
                               "<p>Equation <img class=\"equation_image\" alt=\"LaTeX: x^2\" data-equation-content=\"x^2\"></p>")
                    .arg(i);
    for (auto _ : state)
        benchmark::DoNotOptimize(HTMLParser::extractText(html));
    state.SetBytesProcessed(qint64(state.iterations()) * html.size() * 2);
}
BENCHMARK(BM_HtmlExtract)->Unit(benchmark::kMicrosecond);

int extract(const QString &path)
{
    const QByteArray data = readFile(path);
    const QString lower = path.toLower();
    ParseResult result = std::unexpected(ParserError::unsupportedFormat(path));
    if (lower.endsWith(u".pdf"))
        result = PDFParser().parse(data, path);
    else if (lower.endsWith(u".docx"))
        result = docx.parse(data, path);
    else if (lower.endsWith(u".pptx"))
        result = pptx.parse(data, path);
    if (!result) {
        std::fprintf(stderr, "%s\n", qPrintable(result.error().message()));
        return 1;
    }
    std::fputs(result->toUtf8().constData(), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--extract") {
        QCoreApplication app(argc, argv);
        QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false"));
        return extract(QString::fromLocal8Bit(argv[2]));
    }
    // QtPdf (the comparison) wants a GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false"));
    // Extra documents named on the command line get benchmarks of their own.
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (!arg.startsWith("--file=")) {
            rest.push_back(argv[i]);
            continue;
        }
        const QString path = QString::fromLocal8Bit(arg.mid(7));
        const QByteArray data = readFile(path);
        const std::string name = QFileInfo(path).fileName().toStdString();
        if (path.endsWith(u".pdf")) {
            registerPdf(name, data);
        } else {
            const ContentParser *parser = path.endsWith(u".pptx") ? static_cast<const ContentParser *>(&pptx) : &docx;
            benchmark::RegisterBenchmark(("BM_OfficeFile/" + name).c_str(), [data, parser](benchmark::State &state) {
                for (auto _ : state)
                    benchmark::DoNotOptimize(parser->parse(data, QString()));
            })->Unit(benchmark::kMicrosecond);
        }
    }
    argc = int(rest.size());
    argv = rest.data();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
