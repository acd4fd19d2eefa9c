// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Parser throughput on real documents.
//   ingestion_bench                      run the benchmarks
//   ingestion_bench --file=<path> ...    also time these documents (PDF, DOCX or PPTX)
//   ingestion_bench --extract <file>     print the parser's text of one file (for compare.py)
#include "Ingestion/Parsers/DOCXParser.h"
#include "Ingestion/Parsers/HTMLParser.h"
#include "Ingestion/Parsers/PDFParser.h"
#include "Ingestion/Parsers/PPTXParser.h"
#include "Ingestion/Zip/ZipReader.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <benchmark/benchmark.h>
#include <cstdio>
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

void BM_PdfText(benchmark::State &state, const char *name)
{
    const QByteArray data = fixture(name);
    const int pages = PDFParser::pageCount(data).value_or(0);
    const PDFParser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.parse(data, QString()));
    state.counters["pages/s"] = benchmark::Counter(double(pages) * double(state.iterations()), benchmark::Counter::kIsRate);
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
BENCHMARK_CAPTURE(BM_Office, docx_streamed, &docx, "lecture-streamed.docx")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Office, pptx, &pptx, "thermodynamics.pptx")->Unit(benchmark::kMicrosecond);

void BM_HtmlExtract(benchmark::State &state)
{
    QString html;
    for (int i = 0; i < 200; ++i)
        html += QStringLiteral("<h2>Week %1</h2><p>Read <b>chapter</b> %1 &amp; answer the questions&#x27; parts.</p>"
                               "<ul><li>One</li><li>Two &ndash; three</li></ul>")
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false"));
    if (argc == 3 && QByteArray(argv[1]) == "--extract")
        return extract(QString::fromLocal8Bit(argv[2]));
    // Extra documents named on the command line get a benchmark of their own.
    std::vector<char *> rest;
    static std::vector<std::string> names;
    for (int i = 0; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (!arg.startsWith("--file=")) {
            rest.push_back(argv[i]);
            continue;
        }
        const QString path = QString::fromLocal8Bit(arg.mid(7));
        const QByteArray data = readFile(path);
        names.push_back(QFileInfo(path).fileName().toStdString());
        if (path.endsWith(u".pdf")) {
            benchmark::RegisterBenchmark(("BM_PdfFile/" + names.back()).c_str(), [data](benchmark::State &state) {
                const int pages = PDFParser::pageCount(data).value_or(0);
                const PDFParser parser;
                for (auto _ : state)
                    benchmark::DoNotOptimize(parser.parse(data, QString()));
                state.counters["pages/s"] =
                    benchmark::Counter(double(pages) * double(state.iterations()), benchmark::Counter::kIsRate);
            })->Unit(benchmark::kMillisecond);
        } else {
            const ContentParser *parser = path.endsWith(u".pptx") ? static_cast<const ContentParser *>(&pptx) : &docx;
            benchmark::RegisterBenchmark(("BM_OfficeFile/" + names.back()).c_str(), [data, parser](benchmark::State &state) {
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
