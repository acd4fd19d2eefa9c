// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The chat pane (420 × 860) on a session that talks to the backend stand-in on 127.0.0.1:
//   1. question to answer bubble rendered: from sendMessage until the answer's page has its height,
//      beside the stand-in's reply time for the same request (sendMessage until the answer is in
//      the session); the pane is idle for 2 s before each question, as while the student types;
//   2. the longest main-thread stall (gap of a 1-ms timer) while a 20,000-character answer renders,
//      and while the list scrolls through 20, 50 and 100 answers: once as they render for the first
//      time, then again through the rendered answers;
//   3. resident memory of the app and its web-engine processes, and the renderer processes, at 20,
//      50 and 100 answers, against the same 100 answers in one page (run as a second process).
//   xvfb-run -a chat_bench [questions]   (20 without an argument)
// $CHAT_BENCH_STALLS prints each main-thread gap over 40 ms with its monotonic start and end.
#include "Backend/AIService.h"
#include "Backend/BackendTestEnvironment.h"
#include "Backend/QuotaService.h"
#include "Platform/DefaultsStore.h"
#include "Tutor/Session/StudySessionViewModel.h"
#include "Tutor/Window/ChatMessageList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_RenderPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_WindowPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)

namespace {

// Reading an answer and typing the next question takes a student at least this long.
constexpr int idleBetweenQuestionsMs = 2000;

QString longAnswer(int round)
{
    QString text = QStringLiteral("## Answer %1\n\n").arg(round);
    const QString prose = QStringLiteral(
        "The derivative measures how fast a quantity changes; we apply the rules step by step and check "
        "each result against the definition before moving on to the next part of the problem. ");
    for (int i = 0; i < 20; ++i) {
        text += prose;
        text += QStringLiteral("With $f_{%1}(x) = x^{%1} + \\frac{%1}{x}$ we get ").arg(i + round);
        text += QStringLiteral("\n\n$$\\int_0^{%1} x^2 dx = \\frac{%1^3}{3}$$\n\n").arg(i + 1);
        text += QStringLiteral("- step %1: **simplify** the terms\n- check the *units*\n\n").arg(i);
    }
    while (text.size() < 20000)
        text += prose;
    text.truncate(20000);
    return text;
}

// A usual answer: a few paragraphs, two formulas and a sources block.
QString chatAnswer(int index)
{
    QString text = QStringLiteral("Answer %1. Energy is **conserved**: $E_k + E_p = %1$.\n\n").arg(index);
    for (int i = 0; i < 4; ++i)
        text += QStringLiteral("Start from the definition of work and check each step against the units; the "
                               "kinetic and potential terms trade places as the ball rises and falls. ");
    text += QStringLiteral("\n\n$$W = \\int_0^{%1} F\\,dx$$\n\nSources:\n- [Lecture] Week %1 \u2192 "
                           "https://school.test/courses/3/pages/week-%1\n").arg(index);
    return text;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename Condition>
bool waitFor(Condition condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

// The longest gap between ticks of a 1-ms timer on the main thread while it runs.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_longest = std::max(m_longest, now - m_last);
            // For matching with a profile taken with `perf record -k CLOCK_MONOTONIC`.
            if (now - m_last > 40 && qEnvironmentVariableIsSet("CHAT_BENCH_STALLS")) {
                timespec clock{};
                clock_gettime(CLOCK_MONOTONIC, &clock);
                const double end = double(clock.tv_sec) + double(clock.tv_nsec) / 1e9;
                std::fprintf(stderr, "stall %.6f %.6f\n", end - (now - m_last) / 1e3, end);
            }
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
};

long rssKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

bool isZygote(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--type=zygote");
}

struct Memory
{
    long totalKiB = 0;
    long appKiB = 0;
    int processes = 0;
    int renderers = 0;
};

// This process and every process below it (the web engine's zygote and renderers).
Memory memory()
{
    QHash<qint64, qint64> parents;
    const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const auto fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parents.insert(pid, fields.at(1).toLongLong());
    }
    const qint64 self = QCoreApplication::applicationPid();
    Memory result;
    result.appKiB = rssKiB(self);
    result.totalKiB = result.appKiB;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        qint64 ancestor = it.value();
        while (ancestor > 1 && ancestor != self)
            ancestor = parents.value(ancestor, 0);
        if (ancestor != self)
            continue;
        ++result.processes;
        result.totalKiB += rssKiB(it.key());
        // Renderers are forked from the zygote without a new command line: a zygote-typed process
        // whose parent is the zygote.
        if (isZygote(it.key()) && isZygote(it.value()))
            ++result.renderers;
    }
    return result;
}

const char *paneQml = R"qml(
import QtQuick
import QtQuick.Window
import Vemparisto.Ui
import Vemparisto.Tutor.Window
Window {
    id: window
    required property StudySessionViewModel session
    width: 420; height: 860; visible: true
    color: Theme.windowBackground
    property alias pane: pane
    ChatPane { id: pane; anchors.fill: parent; session: window.session }
}
)qml";

const char *onePageQml = R"qml(
import QtQuick
import QtQuick.Window
import Vemparisto.Tutor.Render
Window {
    width: 420; height: 860; visible: true
    property alias message: message
    Flickable {
        anchors.fill: parent
        contentHeight: message.height
        SizedRichMessage { id: message; width: 396; x: 12 }
    }
}
)qml";

// The same 100 answers as one message in one page.
int runOnePage()
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(onePageQml, QUrl());
    std::unique_ptr<QObject> window(component.create());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto *message = window->property("message").value<QQuickItem *>();
    QString all;
    for (int i = 0; i < 100; ++i)
        all += chatAnswer(i).section(QStringLiteral("\nSources:\n"), 0, 0) + QStringLiteral("\n\n---\n\n");
    QElapsedTimer clock;
    wait(1000);
    message->setProperty("content", all);
    clock.start();
    if (!waitFor([&] { return !message->property("loading").toBool() && message->height() > 1000; }, 60000))
        return 1;
    wait(2000);
    const Memory m = memory();
    std::printf("%ld %d %d\n", m.totalKiB, m.processes, m.renderers);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox --disable-background-networking");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    if (argc > 1 && QByteArray(argv[1]) == "onepage")
        return runOnePage();
    const int questions = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    BackendTestEnvironment env;
    if (!env.signIn())
        return 1;
    DefaultsStore::standard().setBoolean(StudySessionViewModel::dismissedAutoAnalysisKey, true);
    StudySessionViewModel session;
    session.retrieve = [](QString, qint64) -> QCoro::Task<QList<RetrievalResult>> { co_return {}; };
    CanvasAssignment essay;
    essay.id = 5;
    essay.courseId = 3;
    essay.name = QStringLiteral("Energy Essay");
    essay.htmlUrl = QStringLiteral("https://school.test/courses/3/assignments/5");
    session.beginSession(essay, QStringLiteral("Physics"), QStringLiteral("Lecture notes on energy."));
    session.updatePageContent(QStringLiteral("Energy Essay"),
                              QStringLiteral("Write an essay on the conservation of energy. ").repeated(40),
                              std::nullopt);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(paneQml, QUrl());
    std::unique_ptr<QObject> window(
        component.createWithInitialProperties({{QStringLiteral("session"), QVariant::fromValue(&session)}}));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto *list = window->findChild<ChatMessageList *>();
    auto *messageList = window->property("pane").value<QQuickItem *>()->property("messageList").value<QQuickItem *>();
    const auto renderedHeight = [&](int row) {
        return list->data(list->index(row), ChatMessageList::CachedHeightRole).toDouble();
    };
    wait(1500);

    // 1. Question to rendered answer. Between two questions the student reads the answer and types
    // the next one: the pane is idle for a moment, as it is in use.
    std::vector<double> total, reply, overhead;
    for (int round = 0; round < questions; ++round) {
        wait(idleBetweenQuestionsMs);
        bool answered = false;
        double replied = 0;
        QElapsedTimer clock;
        const auto connection = QObject::connect(&session, &StudySessionViewModel::answerFinished, [&] {
            answered = true;
            replied = double(clock.nsecsElapsed()) / 1e6;
        });
        session.setInputText(QStringLiteral("Question %1: how do I start the essay on energy?").arg(round));
        clock.start();
        session.sendMessage();
        const bool ok = waitFor([&] { return answered && renderedHeight(list->count() - 1) > 0; }, 30000);
        QObject::disconnect(connection);
        if (!ok) {
            std::fprintf(stderr, "question %d: no rendered answer\n", round);
            return 1;
        }
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        total.push_back(ms);
        reply.push_back(replied);
        overhead.push_back(ms - replied);
    }
    std::printf("question to rendered answer, %d questions, %d ms idle before each: p50 %.1f ms, p95 %.1f ms (target p95 <= 400 ms)\n",
                questions, idleBetweenQuestionsMs, percentile(total, 0.5), percentile(total, 0.95));
    std::printf("stand-in reply (send to answer in the session): p50 %.1f ms, p95 %.1f ms\n",
                percentile(reply, 0.5), percentile(reply, 0.95));
    std::printf("rendering beyond the reply: p50 %.1f ms, p95 %.1f ms, max %.1f ms (target <= 300 ms)\n",
                percentile(overhead, 0.5), percentile(overhead, 0.95),
                *std::max_element(overhead.begin(), overhead.end()));

    // 2a. Idle, then a 20,000-character answer rendering.
    StallMeter meter;
    meter.start();
    wait(1000);
    std::printf("longest main-thread stall, idle 1 s (the pane makes its next spare page): %.1f ms\n", meter.stop());
    // As with questions, an answer comes after the student has typed: the pane was idle before.
    for (int round = 0; round < 3; ++round) {
        wait(idleBetweenQuestionsMs);
        QList<ChatMessage> messages = session.messages();
        messages.append(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Explain it all")));
        messages.append(ChatMessage::make(ChatMessage::Role::assistant, longAnswer(round)));
        meter.start();
        session.setMessages(messages);
        QMetaObject::invokeMethod(messageList, "positionViewAtEnd");
        const bool ok = waitFor([&] { return renderedHeight(list->count() - 1) > 0; }, 30000);
        wait(300);
        const double stall = meter.stop();
        std::printf("longest main-thread stall, 20,000-character answer rendering (round %d): %.1f ms%s "
                    "(target <= 50 ms)\n", round + 1, stall, ok ? "" : " [not rendered]");
    }

    // 2b and 3. Memory at 20, 50 and 100 answers; scrolling through them.
    for (int count : {20, 50, 100}) {
        QList<ChatMessage> messages;
        for (int i = 0; i < count; ++i)
            messages.append(ChatMessage::make(ChatMessage::Role::assistant, chatAnswer(i)));
        session.setMessages(messages);
        wait(500);
        // Scroll from top to bottom, 60 px a frame: the first pass renders every answer once (their
        // heights are not known yet, so the list lays them out at 40 px and corrects each as it
        // renders); the second scrolls through rendered answers, as a student scrolls back
        // through a conversation whose answers each rendered when they arrived.
        const auto scrollThrough = [&] {
            QMetaObject::invokeMethod(messageList, "positionViewAtBeginning");
            wait(1000);
            meter.start();
            double previous = -1;
            for (int step = 0; step < 5000; ++step) {
                const double contentY = messageList->property("contentY").toDouble();
                QMetaObject::invokeMethod(messageList, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, 0));
                messageList->setProperty("contentY", contentY + 60);
                wait(16);
                if (messageList->property("atYEnd").toBool() && contentY == previous)
                    break;
                previous = contentY;
            }
            return meter.stop();
        };
        const double firstStall = scrollThrough();
        const double scrollStall = scrollThrough();
        wait(1500);
        const Memory m = memory();
        std::printf("%d answers: longest stall while scrolling through them rendered %.1f ms (target <= 50 ms), "
                    "first time (not yet rendered) %.1f ms; RSS app + web engine %.0f MiB (app %.0f MiB), %d processes, "
                    "%d renderers\n",
                    count, scrollStall, firstStall, m.totalKiB / 1024.0, m.appKiB / 1024.0, m.processes, m.renderers);
        if (count == 100) {
            QProcess onePage;
            onePage.start(QCoreApplication::applicationFilePath(), {QStringLiteral("onepage")});
            onePage.waitForFinished(120000);
            const auto fields = QString::fromUtf8(onePage.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
            if (fields.size() == 3) {
                const double single = fields.at(0).toDouble() / 1024.0;
                std::printf("the same 100 answers in one page: RSS %.0f MiB, %s processes, %s renderers; chat / one "
                            "page = %.2f (target <= 3)\n", single, qPrintable(fields.at(1)), qPrintable(fields.at(2)),
                            (m.totalKiB / 1024.0) / single);
            } else {
                std::printf("one page: no figure (%s)\n", qPrintable(onePage.readAllStandardError().right(300)));
            }
        }
    }
    return 0;
}
