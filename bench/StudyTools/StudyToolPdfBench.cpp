// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Time to export a study guide of about 50 Letter pages (headings, lists, bold text and formulas)
// to a PDF in memory, from the text to the finished bytes, as the Export PDF button does. The
// first export of the process (which also starts the web engine's renderer) is reported apart.
// Alongside, the longest gap of the main thread's event loop while exports run.
//   xvfb-run -a studytools_pdf_bench [rounds]   (10 without an argument)
// $STUDYTOOLS_PDF_BENCH_OUT writes the last document there. $STUDYTOOLS_PDF_BENCH_HTML names a
// folder that gets the same page as "page.html", with the renderer's bundled scripts, styles and
// fonts beside it, for another browser to print:
//   chromium --headless --disable-gpu --no-sandbox --print-to-pdf=out.pdf --no-pdf-header-footer page.html

#include "StudyTools/StudyToolPdf.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QTimer>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <QCoro/QCoroTask>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString guide(int round)
{
    QString text = QStringLiteral("# Cell Biology: Complete Study Guide (%1)\n\n").arg(round);
    const QString prose = QStringLiteral(
        "Cells are the basic unit of life; every organism is made of one or more of them, and every cell "
        "comes from an earlier cell by division. The membrane controls what enters and leaves, while the "
        "nucleus keeps the genetic material that directs the work of the whole cell. ");
    for (int section = 1; section <= 60; ++section) {
        text += QStringLiteral("## %1. Topic %1\n\n").arg(section);
        for (int paragraph = 0; paragraph < 4; ++paragraph)
            text += prose + prose + QStringLiteral("\n\n");
        text += QStringLiteral("- **Key term %1**: a short definition to remember\n- *Example*: a worked case\n"
                               "- Formula: $c = \\frac{n}{V}$ with $n = %1$\n\n").arg(section);
    }
    return text;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// The printable page of `text` with its bundled files copied out of the resources, addressed
// relative to the page.
void writeStandalonePage(const QString &folder, const QString &text)
{
    const QString root = QStringLiteral(":/vemparisto/render");
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = folder + QStringLiteral("/render") + from.mid(root.size());
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::remove(to);
        QFile::copy(from, to);
    }
    QString html = StudyToolPdf::printablePage(text);
    html.replace(QStringLiteral("qrc:/vemparisto/render/"), QStringLiteral("render/"));
    html.replace(QStringLiteral("qrc:"), QStringLiteral("file:"));
    QFile page(folder + QStringLiteral("/page.html"));
    if (page.open(QIODevice::WriteOnly | QIODevice::Truncate))
        page.write(html.toUtf8());
}

int pageCount(const QByteArray &pdf)
{
    QByteArray copy = pdf;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    return document.pageCount();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox --disable-background-networking");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    // The main thread's longest stretch without running its event loop.
    QElapsedTimer sinceTick;
    double longestGap = 0;
    bool measuring = false;
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (measuring)
            longestGap = std::max(longestGap, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    sinceTick.start();
    ticker.start();

    QObject owner;
    QByteArray last;
    const auto exportOnce = [&](int round) {
        QElapsedTimer clock;
        clock.start();
        const std::optional<QByteArray> pdf = QCoro::waitFor(renderStudyToolPDF(guide(round), &owner));
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!pdf)
            return -1.0;
        last = *pdf;
        return ms;
    };

    const double first = exportOnce(0);
    if (first < 0) {
        std::fprintf(stderr, "the first export gave no document\n");
        return 1;
    }
    std::vector<double> times;
    measuring = true;
    sinceTick.restart();
    for (int round = 1; round <= rounds; ++round) {
        const double ms = exportOnce(round);
        if (ms < 0) {
            std::fprintf(stderr, "round %d gave no document\n", round);
            return 1;
        }
        times.push_back(ms);
    }
    measuring = false;

    std::printf("guide: %lld characters, %d pages, %lld bytes of PDF\n", qint64(guide(1).size()), pageCount(last),
                qint64(last.size()));
    std::printf("first export (starts the renderer): %.1f ms\n", first);
    std::printf("export, %d rounds: median %.1f ms, p90 %.1f ms, max %.1f ms\n", rounds, percentile(times, 0.5),
                percentile(times, 0.9), *std::max_element(times.begin(), times.end()));
    std::printf("longest main-thread gap while exporting: %.1f ms\n", longestGap);
    const QString htmlFolder = qEnvironmentVariable("STUDYTOOLS_PDF_BENCH_HTML");
    if (!htmlFolder.isEmpty())
        writeStandalonePage(htmlFolder, guide(rounds));
    const QString out = qEnvironmentVariable("STUDYTOOLS_PDF_BENCH_OUT");
    if (!out.isEmpty()) {
        QFile file(out);
        if (file.open(QIODevice::WriteOnly))
            file.write(last);
    }
    return 0;
}
