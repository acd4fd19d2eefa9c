// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Time from a new 20,000-character answer with 40 formulas (20 inline, 20 display) to its rendered
// page with a known height, in a SizedRichMessage 700 px wide. The first message of the process
// (which also starts the web engine's renderer) is reported apart. Two kinds of rounds: a fresh
// page (the palette flips, so the view loads a new page with its libraries) and a warm page (the
// same palette, so the new text is rendered into the loaded page, as the chat's bubbles do).
//   xvfb-run -a render_bench [rounds]   (30 without an argument)
// $RENDER_BENCH_VERBOSE prints each round with the page's own navigation and resource timings.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_RenderPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)

namespace {

QString answer(int round)
{
    QString text = QStringLiteral("## Answer %1\n\n").arg(round);
    const QString prose = QStringLiteral(
        "The derivative measures how fast a quantity changes; we apply the rules step by step and check "
        "each result against the definition before moving on to the next part of the problem. ");
    for (int i = 0; i < 20; ++i) {
        text += prose;
        text += QStringLiteral("With $f_{%1}(x) = x^{%1} + \\frac{%1}{x}$ we get ").arg(i + round);
        text += QStringLiteral("\n\n$$\\int_0^{%1} \\left( x^2 + \\sqrt{x + %1} \\right) dx = \\frac{%1^3}{3} + "
                               "\\frac{2}{3}\\left((%1 + %1)^{3/2} - %1^{3/2}\\right)$$\n\n").arg(i + 1);
        text += QStringLiteral("- step %1: **simplify** the terms\n- check the *units*\n\n").arg(i);
    }
    text += QStringLiteral("```python\nfor k in range(10):\n    print(k ** 2)\n```\n\n");
    while (text.size() < 20000)
        text += prose;
    text.truncate(20000);
    return text;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox --disable-background-networking");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"qml(
import QtQuick
import QtQuick.Window
import Vemparisto.Tutor.Render
Window {
    width: 760; height: 800; visible: true
    id: window
    property alias message: message
    property string timing
    function readTiming() {
        message.webView.runJavaScript(
            "(function () { var n = performance.getEntriesByType('navigation')[0];"
            + " var r = performance.getEntriesByType('resource').map(function (e) {"
            + " return e.name.split('/').pop() + ' ' + Math.round(e.duration); });"
            + " return 'interactive ' + Math.round(n.domInteractive) + ', content loaded '"
            + " + Math.round(n.domContentLoadedEventEnd) + ', load ' + Math.round(n.loadEventEnd)"
            + " + ' | ' + r.join(', '); })()", function (value) { window.timing = value })
    }
    SizedRichMessage { id: message; x: 30; width: 700; dark: false }
})qml", QUrl());
    std::unique_ptr<QObject> window(component.create());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto *message = window->property("message").value<QQuickItem *>();

    // Shows `text` and returns the milliseconds until its height is known (-1 after 10 s).
    const auto render = [&](const QString &text, bool dark = false) {
        QEventLoop loop;
        QElapsedTimer clock;
        const auto connection = QObject::connect(message, SIGNAL(heightMeasured(double)), &loop, SLOT(quit()));
        QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
        clock.start();
        message->setProperty("dark", dark);
        message->setProperty("content", text);
        const int result = loop.exec();
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        QObject::disconnect(connection);
        return result == 0 ? elapsed : -1.0;
    };

    // Let the empty first page settle.
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();

    const double first = render(answer(0));
    const auto run = [&](bool fresh, const char *label) {
        std::vector<double> times;
        for (int round = 1; round <= rounds; ++round) {
            const double ms = render(answer(round), fresh && round % 2 == 1);
            if (ms < 0) {
                std::fprintf(stderr, "%s: round %d timed out\n", label, round);
                return false;
            }
            times.push_back(ms);
            if (qEnvironmentVariableIsSet("RENDER_BENCH_VERBOSE")) {
                QMetaObject::invokeMethod(window.get(), "readTiming");
                QEventLoop wait;
                QTimer::singleShot(200, &wait, &QEventLoop::quit);
                wait.exec();
                std::printf("%s round %d: %.1f ms; page: %s\n", label, round, ms,
                            qPrintable(window->property("timing").toString()));
            }
        }
        std::printf("%s, %d rounds: p50 %.1f ms, p95 %.1f ms, max %.1f ms (target 300 ms)\n", label, rounds,
                    percentile(times, 0.5), percentile(times, 0.95), *std::max_element(times.begin(), times.end()));
        return true;
    };
    std::printf("answer: 20,000 characters, 40 formulas; height %.0f px\n",
                message->property("measuredHeight").toDouble());
    std::printf("first message of the process: %.1f ms\n", first);
    if (!run(true, "fresh page: load") || !run(false, "warm page: update"))
        return 1;
    return 0;
}
