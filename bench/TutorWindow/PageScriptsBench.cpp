// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The page-text and link scripts on a Canvas-shaped page of 5,000 elements with 200 links, as the
// study browser runs them after a load (in the application's script world). Each round reloads the
// page, so the page text script's expansion of collapsed content is measured every time.
//   xvfb-run -a pagescripts_bench [rounds]   (30 without an argument)
// Prints the time inside the page and the time from the request to the result, p50 and p95.
#include "Tutor/Window/PageScripts.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// 5,000 elements in all: chrome, a description with 200 links, and many paragraphs of text.
QString bigPage()
{
    // The counter starts at 12 for this opening markup. The 200 link paragraphs add 2 each
    // (paragraph and link), giving 412, and Read more adds 1, giving 413. The sections then add 3
    // each: (5,000 − 413) / 3 = 1,529 sections, ending at exactly 5,000.
    QString html = QStringLiteral("<!DOCTYPE html><html><head><title>Week 5: Biology</title></head><body>"
                                  "<header class=\"ic-app-header\"><nav><a href=\"/\">Dashboard</a></nav></header>"
                                  "<div id=\"content\"><h1 class=\"page-title\">Week 5</h1>"
                                  "<div class=\"description user_content is-truncated\" style=\"max-height: 80px\">");
    int elements = 12;
    for (int i = 0; i < 200; ++i) {
        html += QStringLiteral("<p>Reading %1: <a href=\"/courses/1/pages/reading-%1\">Chapter %1 notes</a></p>").arg(i);
        elements += 2;
    }
    html += QStringLiteral("<a class=\"read_more_link\" href=\"#\">Read more</a></div>");
    ++elements;
    while (elements < 5000) {
        html += QStringLiteral("<div class=\"section\"><p>Cells divide by mitosis; each step is checked before the next "
                               "one starts, and <span>errors</span> stop the cycle.</p></div>");
        elements += 3;
    }
    html += QStringLiteral("<iframe src=\"about:blank\"></iframe></div></body></html>");
    return html;
}

// Nearest-rank with rounding on a copy: index = round(p·(n−1)), capped at the last element. With
// 30 samples, p = 0.95 gives 28.05, so index 28, and p = 0.5 gives index 15.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// Wraps a script so the page reports its own running time with the result's size.
QString timed(const QString &script)
{
    // The trailing semicolon is dropped so the script can stand as the expression after `var
    // result =`. The script must therefore be a single expression.
    QString call = script.trimmed();
    if (call.endsWith(QLatin1Char(';')))
        call.chop(1);
    return QStringLiteral("(function () { var start = performance.now(); var result = ") + call
           + QStringLiteral("; return [performance.now() - start, JSON.stringify(result).length]; })()");
}

} // namespace

int main(int argc, char **argv)
{
    // Sets these flags only when the caller has not set their own.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox --disable-background-networking");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Must run before the QGuiApplication is constructed.
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;

    QQmlEngine engine;
    QQmlComponent component(&engine);
    // show clears `loaded` and run clears `result` before starting, so each wait below sees this
    // round's load or reply, not the previous one.
    component.setData(R"qml(
import QtQuick
import QtQuick.Window
import QtWebEngine
Window {
    id: window
    width: 1000; height: 800; visible: true
    property var result
    property bool loaded: false
    function show(html) { loaded = false; view.loadHtml(html, "http://127.0.0.1:8742/courses/1/pages/week-5") }
    function run(script) {
        result = undefined
        view.runJavaScript(script, WebEngineScript.ApplicationWorld, function (value) { window.result = value })
    }
    WebEngineView {
        id: view
        anchors.fill: parent
        onLoadingChanged: (info) => { if (info.status === WebEngineView.LoadSucceededStatus) window.loaded = true }
    }
}
)qml", QUrl());
    // Null when the QML fails to compile; the error is printed and the run stops.
    std::unique_ptr<QObject> window(component.create());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // Polls events in slices of up to 5 ms for at most 30 s, then returns the condition's final
    // state.
    const auto waitFor = [&](const std::function<bool()> &done) {
        QElapsedTimer limit;
        limit.start();
        while (!done() && limit.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    };

    const QString page = bigPage();
    struct Script
    {
        const char *name;
        QString text;
        std::vector<double> inPage, roundTrip;
        double size = 0;
    };
    Script scripts[] = {{"page text", timed(PageScripts::pageTextScript()), {}, {}},
                        {"links", timed(PageScripts::linkExtractionScript()), {}, {}}};
    // Runs rounds + 1 times; round 0 is a warm-up whose samples are discarded.
    for (int round = 0; round <= rounds; ++round) {
        QMetaObject::invokeMethod(window.get(), "show", Q_ARG(QVariant, page));
        if (!waitFor([&] { return window->property("loaded").toBool(); })) {
            std::fprintf(stderr, "page did not load\n");
            return 1;
        }
        for (Script &script : scripts) {
            QElapsedTimer clock;
            clock.start();
            QMetaObject::invokeMethod(window.get(), "run", Q_ARG(QVariant, script.text));
            // The result is undefined until the callback runs, so this check waits for the reply
            // to arrive.
            if (!waitFor([&] { return window->property("result").isValid() && !window->property("result").isNull(); })) {
                std::fprintf(stderr, "%s gave no result\n", script.name);
                return 1;
            }
            // Taken before the result is converted, so the conversion is left out of the round
            // trip.
            const double total = double(clock.nsecsElapsed()) / 1e6;
            QVariant value = window->property("result");
            // The reply may arrive as a QJSValue. Converting it gives a list of the in-page
            // milliseconds and the result's JSON length.
            if (value.metaType() == QMetaType::fromType<QJSValue>())
                value = value.value<QJSValue>().toVariant();
            const QVariantList pair = value.toList();
            if (round == 0)
                continue; // the first run also compiles the script
            script.inPage.push_back(pair.value(0).toDouble());
            script.roundTrip.push_back(total);
            // Overwritten every round, so the printed size is the last round's.
            script.size = pair.value(1).toDouble();
        }
    }
    std::printf("page: 5,000 elements, 200 links; %d rounds\n", rounds);
    for (const Script &script : scripts) {
        std::printf("%-9s in page p50 %.1f ms, p95 %.1f ms; request to result p50 %.1f ms, p95 %.1f ms "
                    "(result %.0f characters)\n",
                    script.name, percentile(script.inPage, 0.5), percentile(script.inPage, 0.95),
                    percentile(script.roundTrip, 0.5), percentile(script.roundTrip, 0.95), script.size);
    }
    return 0;
}
