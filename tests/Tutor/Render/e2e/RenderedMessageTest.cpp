// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// SizedRichMessage on the real web engine: what a message renders to, what it may load and where
// its links go, its height, wheel and find bar. Set VEMPARISTO_SCREENSHOT_DIR to keep its pictures.

#include "KeyboardFocus.h"
#include "Platform/Workspace.h"
#include "Tutor/Render/RichMessageView.h"
#include "WebTestSupport.h"
#include "WebWait.h"
#include "support/QuickFrames.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_RenderPlugin)

// Readable failures for lists of texts.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const char *windowQml = R"(
import QtQuick
import QtQuick.Window
import Vemparisto.Tutor.Render

Window {
    id: window
    width: 640
    height: 480
    visible: true
    color: message.dark ? "#1e1e1e" : "#ffffff"

    property alias message: message
    property alias list: list
    property var result
    property bool pending: false

    function evaluate(script) {
        pending = true
        message.webView.runJavaScript(script, function (value) {
            window.result = value
            window.pending = false
        })
    }

    Flickable {
        id: list
        anchors.fill: parent
        contentHeight: column.height
        Column {
            id: column
            width: list.width
            spacing: 0
            Item { width: 1; height: 24 }
            SizedRichMessage {
                id: message
                x: 16
                width: column.width - 32
                dark: false
            }
            Item { width: 1; height: 3000 }
        }
    }
}
)";

// Everything the tests look at in the rendered page, in one evaluation.
const char *probeScript = R"(JSON.stringify((function () {
    var content = document.getElementById('content');
    var all = function (selector) { return Array.prototype.slice.call(content.querySelectorAll(selector)); };
    return {
        text: content.innerText,
        katex: all('.katex').length,
        display: all('.katex-display').length,
        errors: all('.katex-error').length,
        tex: all('annotation').map(function (a) { return a.textContent; }),
        code: all('code').map(function (c) { return c.textContent; }),
        tables: all('table').length,
        headers: all('th').map(function (c) { return c.textContent; }),
        links: all('a').map(function (a) { return a.getAttribute('href'); }),
        images: all('img').map(function (i) { return i.naturalWidth; }),
        markup: all('b, script, iframe, style, meta').length,
        pwned: window.pwned === true,
        address: location.href
    };
})()))";

class MessageWindow : public QmlTextWindow
{
public:
    MessageWindow() : QmlTextWindow(windowQml, QStringLiteral("qrc:/tests/RenderedMessageWindow.qml")) {}

    QQuickItem *message() { return m_window->property("message").value<QQuickItem *>(); }

    // Shows `content` and waits until its page has loaded and its height is known.
    bool show(const QString &content, bool dark = false)
    {
        QSignalSpy measured(message(), SIGNAL(heightMeasured(double)));
        message()->setProperty("dark", dark);
        message()->setProperty("content", content);
        return waitUntil([&] { return measured.count() > 0; });
    }

    QVariant evaluate(const QString &script)
    {
        m_window->setProperty("pending", true);
        QMetaObject::invokeMethod(m_window.get(), "evaluate", Q_ARG(QVariant, script));
        if (!waitUntil([&] { return !m_window->property("pending").toBool(); }))
            return {};
        return m_window->property("result");
    }

    QJsonObject probe()
    {
        return QJsonDocument::fromJson(evaluate(QString::fromUtf8(probeScript)).toString().toUtf8()).object();
    }

    // The centre of the first element matching `selector`, in window coordinates.
    QPoint centreOf(const QString &selector)
    {
        const QString script = QStringLiteral(
            "(function () { var r = document.querySelector('%1').getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; })()").arg(selector);
        const QVariantList point = evaluate(script).toList();
        if (point.size() != 2)
            return {};
        const QQuickItem *view = message()->property("webView").value<QQuickItem *>();
        return view->mapToScene(QPointF(point[0].toDouble(), point[1].toDouble())).toPoint();
    }

    // Clicks at `point` of the window and waits until the page has handled the click: its
    // listeners and its default action (a link's navigation request) have run.
    bool click(const QPoint &point)
    {
        if (!QRect(QPoint(0, 0), m_window->size()).contains(point)) {
            ADD_FAILURE() << "a click at (" << point.x() << ", " << point.y() << ") would land outside the window";
            return false;
        }
        const int before = evaluate(QStringLiteral(
            "if (!window.vpClicksCounted) { window.vpClicksCounted = true; window.vpClicks = 0;"
            " document.addEventListener('click', function () { window.vpClicks += 1; }, true); }"
            " window.vpClicks")).toInt();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, point);
        return waitUntil([&] { return evaluate(QStringLiteral("window.vpClicks")).toInt() > before; });
    }

    // Waits until every image of the page has ended its load, shown or refused: a connection one
    // made (none should) has been counted by then.
    bool imagesEnded()
    {
        return waitUntil([&] {
            return evaluate(QStringLiteral("Array.prototype.every.call(document.images, function (i) { return i.complete; })"))
                .toBool();
        });
    }

    // Waits until the page has painted what it holds now and the window has drawn a frame since.
    bool painted()
    {
        evaluate(QStringLiteral("window.vpPainted = false; requestAnimationFrame(function () {"
                                " requestAnimationFrame(function () { window.vpPainted = true; }); }); true"));
        return waitUntil([&] { return evaluate(QStringLiteral("window.vpPainted === true")).toBool(); })
               && waitForNextFrame(*m_window);
    }
};

// Into $VEMPARISTO_SCREENSHOT_DIR, or screenshots/ in the test's folder.
void saveScreenshot(QQuickWindow &window, const QString &name)
{
    QString folder = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    const QImage picture = window.grabWindow();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(folder + u'/' + name + QStringLiteral(".png")));
}

void typeText(QWindow &window, const char *text)
{
    ASSERT_TRUE(takeKeyboard(&window));
    for (const char *c = text; *c; ++c)
        QTest::keyClick(&window, *c);
}

QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list.append(item.isString() ? item.toString() : QString::number(item.toDouble()));
    return list;
}

// Records what the app would hand to the desktop, for as long as it lives.
class RecordingOpener
{
public:
    RecordingOpener()
    {
        Workspace::shared().setOpener({[this](const QUrl &url) { opened.append(url); return true; },
                                       [](const QUrl &) { return true; }});
    }
    ~RecordingOpener() { Workspace::shared().setOpener(Workspace::desktopOpener()); }
    QList<QUrl> opened;
};

// A web server on 127.0.0.1 that only counts who calls it.
class CountingServer
{
public:
    CountingServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                socket->close();
                socket->deleteLater();
            }
        });
    }
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path));
    }
    int connections = 0;

private:
    QTcpServer m_server;
};

const QString mathAndCodeMessage = QStringLiteral(
    "Display: $$\\frac{a}{b}$$\n"
    "\n"
    "Bracket: \\[x^2 + 1\\]\n"
    "\n"
    "Inline \\(y_1\\) and $z < w$ then $$\\begin{aligned} p &= 1 \\\\ q &> 2 \\end{aligned}$$\n"
    "\n"
    "Code `if (a < b && c > d)` and\n"
    "\n"
    "```html\n<div class=\"x\">&amp; $HOME</div>\n```\n"
    "\n"
    "| Symbol | Meaning |\n|---|---|\n| `<` | less than |\n| & | and |\n"
    "\n"
    "See [the notes](https://example.org/notes?a=1&b=2) or mail <teacher@example.org>.\n"
    "\n"
    "Prices $5 and $10 today; not math: \\$3, $$ alone, $a\nb$.");

} // namespace

TEST(RenderedMessage, MathCodeTablesAndLinksRenderWithTheirCharactersIntact)
{
    MessageWindow harness;
    ASSERT_TRUE(harness.ready());
    ASSERT_TRUE(harness.show(mathAndCodeMessage));
    const QJsonObject page = harness.probe();

    EXPECT_EQ(page[u"errors"].toInt(), 0);
    EXPECT_EQ(page[u"display"].toInt(), 3); // $$…$$ twice and \[…\]
    EXPECT_EQ(strings(page[u"tex"]), (QStringList{
        QStringLiteral("\\frac{a}{b}"), QStringLiteral("x^2 + 1"), QStringLiteral("y_1"), QStringLiteral("z < w"),
        QStringLiteral("\\begin{aligned} p &= 1 \\\\ q &> 2 \\end{aligned}"),
        // Two prices on a line: the text between them, trimmed, is a formula.
        QStringLiteral("5 and")}));
    EXPECT_EQ(strings(page[u"code"]), (QStringList{
        QStringLiteral("if (a < b && c > d)"), QStringLiteral("<div class=\"x\">&amp; $HOME</div>\n"),
        QStringLiteral("<")}));
    EXPECT_EQ(page[u"tables"].toInt(), 1);
    EXPECT_EQ(strings(page[u"headers"]), (QStringList{QStringLiteral("Symbol"), QStringLiteral("Meaning")}));
    EXPECT_EQ(strings(page[u"links"]), (QStringList{QStringLiteral("https://example.org/notes?a=1&b=2"),
                                                     QStringLiteral("mailto:teacher@example.org")}));
    const QString text = page[u"text"].toString();
    for (const char *entity : {"&lt;", "&gt;", "&amp;amp;", "&quot;", "%%MATH_BLOCK"})
        EXPECT_FALSE(text.contains(QLatin1String(entity))) << entity;
    EXPECT_TRUE(text.contains(QStringLiteral("not math: $3, $$ alone, $a\nb$")));

    // Twelve spans: span 1 is not mistaken for the start of span 10 or 11.
    QString twelve;
    QStringList expected;
    for (int i = 0; i < 12; ++i) {
        twelve += QStringLiteral("$v_{%1}$ ").arg(i);
        expected.append(QStringLiteral("v_{%1}").arg(i));
    }
    ASSERT_TRUE(harness.show(twelve));
    EXPECT_EQ(strings(harness.probe()[u"tex"]), expected);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
}

TEST(RenderedMessage, HostileMessageLoadsNothingRunsNothingAndShowsTagsAsText)
{
    CountingServer server;
    RecordingOpener opener;
    MessageWindow harness;
    ASSERT_TRUE(harness.ready());
    const QString message = QStringLiteral(
        "![pixel](%1)\n\n<img src=\"%2\" onerror=\"window.pwned = true\">\n\n"
        "<b>bold?</b> <script>window.pwned = true</script> <iframe src=\"%3\"></iframe>\n\n"
        "<meta http-equiv=\"refresh\" content=\"0;url=%3\"><style>body { display: none }</style>\n\n"
        "[run me](javascript:window.pwned=true) and $\\href{javascript:window.pwned=true}{x}$ "
        "and $\\includegraphics{%1}$")
        .arg(server.url("/markdown.png"), server.url("/raw.png"), server.url("/frame"));
    ASSERT_TRUE(harness.show(message));
    ASSERT_TRUE(harness.imagesEnded());
    const QJsonObject page = harness.probe();

    EXPECT_EQ(server.connections, 0);
    EXPECT_FALSE(page[u"pwned"].toBool());
    EXPECT_EQ(page[u"markup"].toInt(), 0);
    EXPECT_TRUE(page[u"text"].toString().contains(QStringLiteral("<b>bold?</b>")));
    EXPECT_TRUE(page[u"text"].toString().contains(QStringLiteral("<script>window.pwned = true</script>")));
    EXPECT_EQ(page[u"address"].toString(), RichMessageView::pageBaseUrl().toString());

    // Behind the cleaning, the page's policy stops what a script of the page itself would try. The
    // script's own listeners come after the page's handler and hear when each attempt has ended.
    harness.evaluate(QStringLiteral(
        "window.vpEnded = 0; var ended = function () { window.vpEnded += 1; };"
        " var i = document.createElement('img'); i.setAttribute('onerror', 'window.pwned = true');"
        " i.addEventListener('error', ended); i.src = 'data:,broken'; document.body.appendChild(i);"
        " var s = document.createElement('script'); s.textContent = 'window.pwned = true'; document.body.appendChild(s);"
        " var r = document.createElement('img'); r.addEventListener('error', ended); r.addEventListener('load', ended);"
        " r.src = '%1'; document.body.appendChild(r);"
        " fetch('%2').then(ended, ended); true").arg(server.url("/remote.png"), server.url("/fetch")));
    ASSERT_TRUE(waitUntil([&] { return harness.evaluate(QStringLiteral("window.vpEnded")).toInt() == 3; }));
    EXPECT_FALSE(harness.probe()[u"pwned"].toBool());
    EXPECT_EQ(server.connections, 0);

    // The javascript: link is no link; clicking its text does nothing.
    EXPECT_TRUE(strings(page[u"links"]).filter(QStringLiteral("javascript"), Qt::CaseInsensitive).isEmpty());
    ASSERT_TRUE(harness.click(harness.centreOf(QStringLiteral("#content p:last-child"))));
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_FALSE(harness.probe()[u"pwned"].toBool());
    EXPECT_EQ(server.connections, 0);
}

TEST(RenderedMessage, ClickedLinksGoToTheDesktopAndThePageStays)
{
    RecordingOpener opener;
    MessageWindow harness;
    ASSERT_TRUE(harness.ready());
    ASSERT_TRUE(harness.show(QStringLiteral("Read [the notes](https://example.org/notes?a=1&b=2) first.\n\n"
                                            "Then [a file](file:///etc/passwd).")));
    ASSERT_TRUE(harness.click(harness.centreOf(QStringLiteral("a[href^=https]"))));
    ASSERT_TRUE(waitUntil([&] { return !opener.opened.isEmpty(); }));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/notes?a=1&b=2"))});

    // A file address is no link: its text stays, clicking it opens nothing.
    EXPECT_EQ(harness.evaluate(QStringLiteral("document.querySelectorAll('a[href]').length")).toInt(), 1);
    ASSERT_TRUE(harness.click(harness.centreOf(QStringLiteral("p:last-child a"))));
    EXPECT_EQ(opener.opened.size(), 1);
    const QJsonObject after = harness.probe();
    EXPECT_EQ(after[u"address"].toString(), RichMessageView::pageBaseUrl().toString());
    EXPECT_TRUE(after[u"text"].toString().startsWith(QStringLiteral("Read the notes first.")));
}

TEST(RenderedMessage, HeightFollowsTheContentAndTheWheelScrollsTheList)
{
    MessageWindow harness;
    ASSERT_TRUE(harness.ready());
    QQuickItem *message = harness.message();

    ASSERT_TRUE(harness.show(QString()));
    EXPECT_EQ(message->property("measuredHeight").toDouble(), 20.0);
    EXPECT_EQ(harness.probe()[u"text"].toString(), QString());

    ASSERT_TRUE(harness.show(QStringLiteral("One line.")));
    const double oneLine = message->property("measuredHeight").toDouble();
    EXPECT_GT(oneLine, 15.0);
    EXPECT_LT(oneLine, 40.0);

    QString longer;
    for (int i = 0; i < 30; ++i)
        longer += QStringLiteral("Paragraph %1 with $x_%1^2$ in it, long enough to wrap once the message is narrow.\n\n").arg(i);
    ASSERT_TRUE(harness.show(longer));
    const double tall = message->property("measuredHeight").toDouble();
    EXPECT_GT(tall, 30 * oneLine);
    EXPECT_EQ(message->height(), tall);
    // The page shows all of itself: nothing is left to scroll inside it.
    // (Once the view's new size has reached the engine: the height is known before that.)
    EXPECT_TRUE(waitUntil([&] {
        return harness.evaluate(QStringLiteral("document.body.scrollHeight - window.innerHeight")).toDouble() <= 0.0;
    }));

    // A narrower message wraps into more lines and is measured again.
    QSignalSpy measured(message, SIGNAL(heightMeasured(double)));
    message->setWidth(message->width() / 3);
    ASSERT_TRUE(waitUntil([&] { return message->property("measuredHeight").toDouble() > 1.5 * tall; }));

    // The wheel over the message scrolls the list around it.
    QObject *list = harness.window().property("list").value<QObject *>();
    const QPoint over = message->mapToScene(QPointF(20, 60)).toPoint();
    QWheelEvent wheel(over, harness.window().mapToGlobal(over), QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&harness.window(), &wheel);
    EXPECT_TRUE(waitUntil([&] { return list->property("contentY").toDouble() > 0; }));
    EXPECT_EQ(harness.evaluate(QStringLiteral("window.scrollY")).toDouble(), 0.0);
}

namespace {

// A message many screens tall, one numbered paragraph after another; "zebra" only in the last.
QString longMessage()
{
    QString text;
    for (int i = 0; i < 160; ++i)
        text += QStringLiteral("Paragraph %1: the work done by a force along a path is the integral of the force, "
                               "with $W_{%1} = F \\cdot d$ for a constant one.\n\n").arg(i);
    return text + QStringLiteral("The last paragraph names a zebra.");
}

// What the window around a long message looks like in the list, in the message's coordinates.
struct MessageWindowState
{
    double viewTop = 0;      // the web view's place in the message
    double viewHeight = 0;
    double pageScroll = 0;   // where the page is scrolled to
    double spanTop = 0;      // the part of the message the list shows
    double spanBottom = 0;
};

class LongMessageWindow : public MessageWindow
{
public:
    QQuickItem *view() { return message()->property("webView").value<QQuickItem *>(); }
    QQuickItem *list() { return m_window->property("list").value<QQuickItem *>(); }

    MessageWindowState state()
    {
        MessageWindowState state;
        state.viewTop = view()->y();
        state.viewHeight = view()->height();
        state.pageScroll = evaluate(QStringLiteral("window.scrollY")).toDouble();
        state.spanTop = message()->mapFromItem(list(), QPointF(0, 0)).y();
        state.spanBottom = state.spanTop + list()->height();
        return state;
    }

    // The page's scroll has caught up with the list and the view covers what the list shows.
    bool settled()
    {
        const MessageWindowState s = state();
        return std::abs(s.pageScroll - s.viewTop) < 1 && s.viewTop <= std::max(0.0, s.spanTop) + 1
            && s.viewTop + s.viewHeight >= std::min(message()->height(), s.spanBottom) - 1;
    }

    // The paragraph at a height of the window (window coordinates), as the page lays it out there.
    QString paragraphAt(double windowY)
    {
        const double clientY = message()->mapFromScene(QPointF(0, windowY)).y() - view()->y();
        return evaluate(QStringLiteral("(function () { var e = document.elementFromPoint(40, %1);"
                                       " while (e && e.tagName !== 'P') e = e.parentElement;"
                                       " return e ? e.textContent.split(':')[0] : ''; })()").arg(clientY)).toString();
    }

    // The paragraph the page's layout puts at a height of the message, whatever the view shows.
    QString paragraphLaidOutAt(double messageY)
    {
        return evaluate(QStringLiteral("(function () { var found = '';"
                                       " document.querySelectorAll('#content p').forEach(function (p) {"
                                       "  var top = p.getBoundingClientRect().top + window.scrollY;"
                                       "  if (top <= %1 && %1 < top + p.offsetHeight) found = p.textContent.split(':')[0]; });"
                                       " return found; })()").arg(messageY)).toString();
    }
};

} // namespace

// A long message in a list: the web view covers only what the list shows (plus a margin), its page
// scrolled to match, while the message keeps the page's full height for the list's layout.
TEST(RenderedMessage, ALongMessageShowsThePartTheListShowsThroughAWindowOfTheScreensHeight)
{
    LongMessageWindow harness;
    ASSERT_TRUE(harness.ready());
    ASSERT_TRUE(harness.show(longMessage()));
    QQuickItem *message = harness.message();
    QQuickItem *list = harness.list();
    const double full = message->property("measuredHeight").toDouble();
    ASSERT_GT(full, 8 * list->height());
    EXPECT_EQ(message->height(), full);
    EXPECT_LE(harness.view()->height(), 2 * list->height());
    ASSERT_TRUE(waitUntil([&] { return harness.settled(); }));

    // Scrolled 60 px a frame to the middle and on to the end: the list's layout never moves (the
    // message keeps its full height) and the view never grows past its window.
    const double contentHeight = list->property("contentHeight").toDouble();
    double tallestView = 0;
    for (double y = 0; y < full / 2; y += 60) {
        list->setProperty("contentY", y);
        ASSERT_TRUE(waitForNextFrame(harness.window()));
        EXPECT_EQ(message->height(), full);
        EXPECT_EQ(list->property("contentHeight").toDouble(), contentHeight);
        tallestView = std::max(tallestView, harness.view()->height());
    }
    EXPECT_LE(tallestView, 2 * list->height());
    ASSERT_TRUE(waitUntil([&] { return harness.settled(); }));
    // The middle of the list shows the paragraph the page lays out there.
    const double middle = harness.window().height() / 2.0;
    const QString expected = harness.paragraphLaidOutAt(message->mapFromScene(QPointF(0, middle)).y());
    ASSERT_TRUE(expected.startsWith(QStringLiteral("Paragraph "))) << expected.toStdString();
    EXPECT_GT(expected.mid(10).toInt(), 40);
    EXPECT_EQ(harness.paragraphAt(middle), expected);
    // ... and it is drawn: the middle row of the window is not empty, once the page has painted
    // there and the window has drawn that.
    ASSERT_TRUE(harness.painted());
    const auto inkedAcrossTheMiddle = [&] {
        const QImage picture = harness.window().grabWindow();
        int inked = 0;
        for (int x = 0; x < picture.width(); ++x)
            for (int dy = -10; dy <= 10; ++dy)
                inked += qGray(picture.pixel(x, int(middle) + dy)) < 128 ? 1 : 0;
        return inked;
    };
    EXPECT_TRUE(waitUntil([&] { return inkedAcrossTheMiddle() > 50; })) << inkedAcrossTheMiddle();

    // The end of the message, and back to its top.
    list->setProperty("contentY", message->y() + full - list->height());
    ASSERT_TRUE(waitUntil([&] { return harness.settled(); }));
    EXPECT_EQ(harness.paragraphAt(harness.window().height() - 10.0), QStringLiteral("The last paragraph names a zebra."));
    list->setProperty("contentY", 0);
    ASSERT_TRUE(waitUntil([&] { return harness.settled(); }));
    EXPECT_EQ(harness.state().viewTop, 0.0);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
}

// Text chosen with the mouse in the middle of a long message is what the page holds there, and
// Ctrl+C copies it.
TEST(RenderedMessage, SelectingAndCopyingInTheMiddleOfALongMessage)
{
    LongMessageWindow harness;
    ASSERT_TRUE(harness.ready());
    ASSERT_TRUE(harness.show(longMessage()));
    QQuickItem *message = harness.message();
    harness.list()->setProperty("contentY", message->property("measuredHeight").toDouble() / 2);
    ASSERT_TRUE(waitUntil([&] { return harness.settled(); }));
    ASSERT_TRUE(harness.painted()); // the view drawn where the list put it, for the pointer to find

    const int row = harness.window().height() / 2;
    const QString paragraph = harness.paragraphAt(row);
    ASSERT_TRUE(paragraph.startsWith(QStringLiteral("Paragraph "))) << paragraph.toStdString();
    QQuickWindow &window = harness.window();
    // A double click chooses the word under the pointer.
    const QPoint at(int(message->mapToScene(QPointF(30, 0)).x()), row);
    QTest::mouseDClick(&window, Qt::LeftButton, {}, at);
    QString chosen;
    ASSERT_TRUE(waitUntil([&] {
        chosen = harness.evaluate(QStringLiteral("window.getSelection().toString()")).toString();
        return !chosen.trimmed().isEmpty();
    }));
    const QString around = harness.evaluate(QStringLiteral(
        "(function () { var n = window.getSelection().anchorNode; while (n && n.tagName !== 'P') n = n.parentNode;"
        " return n ? n.textContent.split(':')[0] : ''; })()")).toString();
    EXPECT_EQ(around, paragraph);

    QGuiApplication::clipboard()->clear();
    pressKey(&window, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == chosen; }))
        << QGuiApplication::clipboard()->text().toStdString() << " vs " << chosen.toStdString();
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
}

// The find bar reaches a match far below the first screen: the list scrolls to it, the view's
// window follows and the bar stays at the top of what the list shows.
TEST(RenderedMessage, FindReachesTextBeyondTheFirstScreenOfALongMessage)
{
    LongMessageWindow harness;
    ASSERT_TRUE(harness.ready());
    ASSERT_TRUE(harness.show(longMessage()));
    QQuickItem *message = harness.message();
    QQuickWindow &window = harness.window();
    ASSERT_TRUE(waitUntil([&] { return harness.settled(); }));
    ASSERT_TRUE(harness.click(harness.centreOf(QStringLiteral("#content p"))));
    ASSERT_TRUE(takeKeyboard(&window));
    ASSERT_TRUE(waitUntil([&] { return harness.view()->hasActiveFocus(); }));

    pressKey(&window, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return harness.evaluate(QStringLiteral("document.activeElement.id")).toString() == QStringLiteral("vp-find-input"); }));
    typeText(window, "zebra");
    ASSERT_TRUE(waitUntil([&] {
        return harness.evaluate(QStringLiteral("document.getElementById('vp-find-count').textContent")).toString() == QStringLiteral("1/1");
    }));
    // The match, in the message's coordinates, ends up inside what the list shows.
    const auto matchShown = [&] {
        if (!harness.settled())
            return false;
        const MessageWindowState s = harness.state();
        const double match = s.viewTop + harness.evaluate(QStringLiteral(
            "document.querySelector('.vp-hl').getBoundingClientRect().top")).toDouble();
        return match >= s.spanTop && match <= s.spanBottom - 10;
    };
    EXPECT_TRUE(waitUntil(matchShown));
    EXPECT_GT(harness.list()->property("contentY").toDouble(), message->property("measuredHeight").toDouble() / 2);
    // The bar sits at the top of what the list shows, clear of the match.
    const auto barAtTop = [&] {
        const MessageWindowState s = harness.state();
        const QVariantList rects = harness.evaluate(QStringLiteral(
            "[document.getElementById('vp-find-bar').getBoundingClientRect().top,"
            " document.getElementById('vp-find-bar').getBoundingClientRect().bottom,"
            " document.querySelector('.vp-hl').getBoundingClientRect().top]")).toList();
        if (rects.size() != 3)
            return false;
        const double barTop = s.viewTop + rects[0].toDouble();
        const double barBottom = s.viewTop + rects[1].toDouble();
        const double match = s.viewTop + rects[2].toDouble();
        return std::abs(barTop - std::max(0.0, s.spanTop)) < 2 && barBottom < match;
    };
    EXPECT_TRUE(waitUntil(barAtTop));
    saveScreenshot(window, QStringLiteral("rich-message-find-long"));

    // Escape closes the bar; the list stays where the match was.
    const double contentY = harness.list()->property("contentY").toDouble();
    pressKey(&window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return harness.evaluate(QStringLiteral("document.getElementById('vp-find-bar').style.display")).toString() == QStringLiteral("none"); }));
    // Once the message has heard from the page that the bar closed, and has placed its window.
    ASSERT_TRUE(waitUntil([&] { return !message->property("_findOpen").toBool(); }));
    ASSERT_TRUE(waitForNextFrame(window));
    EXPECT_EQ(harness.list()->property("contentY").toDouble(), contentY);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
}

TEST(RenderedMessage, FindBarCountsStepsAndClosesOnEscape)
{
    MessageWindow harness;
    ASSERT_TRUE(harness.ready());
    ASSERT_TRUE(harness.show(QStringLiteral("Apple pie.\n\nAn APPLE a day.\n\n- apple tree\n- pear")));
    QQuickWindow &window = harness.window();
    ASSERT_TRUE(harness.click(harness.centreOf(QStringLiteral("#content p"))));
    ASSERT_TRUE(takeKeyboard(&window));
    ASSERT_TRUE(waitUntil([&] { return harness.message()->property("webView").value<QQuickItem *>()->hasActiveFocus(); }));

    const auto count = [&] { return harness.evaluate(QStringLiteral("document.getElementById('vp-find-count').textContent")).toString(); };
    const auto highlights = [&] { return harness.evaluate(QStringLiteral("document.querySelectorAll('.vp-hl').length")).toInt(); };

    pressKey(&window, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return harness.evaluate(QStringLiteral("document.activeElement.id")).toString() == QStringLiteral("vp-find-input"); }));
    typeText(window, "apple");
    ASSERT_TRUE(waitUntil([&] { return count() == QStringLiteral("1/3"); }));
    EXPECT_EQ(highlights(), 3);
    pressKey(&window, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(waitUntil([&] { return count() == QStringLiteral("3/3"); }));
    // The bar pushes the text down; the message grows so the last line stays visible.
    EXPECT_TRUE(waitUntil([&] {
        return harness.message()->height() >= harness.evaluate(QStringLiteral("document.body.scrollHeight")).toDouble();
    }));
    saveScreenshot(window, QStringLiteral("rich-message-find-bar"));
    pressKey(&window, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return count() == QStringLiteral("1/3"); }));

    pressKey(&window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return harness.evaluate(QStringLiteral("document.getElementById('vp-find-bar').style.display")).toString() == QStringLiteral("none"); }));
    EXPECT_EQ(highlights(), 0);
    EXPECT_EQ(harness.probe()[u"text"].toString().count(QStringLiteral("pple")), 2);

    // Ctrl+F again reopens the same bar with the term selected; a term with no match says so.
    pressKey(&window, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return harness.evaluate(QStringLiteral("var e = document.activeElement; e.id + ':' + e.selectionStart + '-' + e.selectionEnd")).toString() == QStringLiteral("vp-find-input:0-5"); }));
    EXPECT_EQ(harness.evaluate(QStringLiteral("document.querySelectorAll('#vp-find-bar').length")).toInt(), 1);
    typeText(window, "kiwi");
    EXPECT_TRUE(waitUntil([&] { return count() == QStringLiteral("No results"); }));
    // Escape with the bar closed changes nothing.
    pressKey(&window, Qt::Key_Escape);
    pressKey(&window, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return highlights() == 0; }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
}

// A page fails its test on any warning the web engine writes from its console, but for the one that
// says only that the machine was slow: a preloaded font the page used late (rendering its formulas
// took more than a few seconds).
TEST(RenderedMessage, AWarningOfASlowMachineFailsNoPageButTheOthersDo)
{
    const ScreenHarness harness;
    const QLoggingCategory console("js"); // where the engine writes a page's console
    qCWarning(console).noquote()
        << "The resource qrc:/vemparisto/render/katex/fonts/KaTeX_Main-Regular.woff2 was preloaded using link "
           "preload but not used within a few seconds from the window's load event. Please make sure it has an "
           "appropriate `as` value and it is preloaded intentionally.";
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
    qCWarning(console).noquote() << "Uncaught TypeError: katex.render is not a function";
    EXPECT_EQ(harness.warnings(), QStringList{QStringLiteral("Uncaught TypeError: katex.render is not a function")});
}

TEST(RenderedMessage, ScreenshotsInBothPalettes)
{
    MessageWindow harness;
    ASSERT_TRUE(harness.ready());
    const QString message = QStringLiteral(
        "## Solving a quadratic\n\nFor $ax^2 + bx + c = 0$ with $a \\neq 0$:\n\n"
        "$$x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}$$\n\n"
        "1. **Identify** the coefficients\n2. *Check* the discriminant $\\Delta = b^2 - 4ac$\n\n"
        "> If $\\Delta < 0$ there is no real root.\n\n"
        "| $\\Delta$ | roots |\n|---|---|\n| $> 0$ | two |\n| $= 0$ | one |\n\n"
        "```python\nimport math\nroot = (-b + math.sqrt(b*b - 4*a*c)) / (2*a)\n```\n\n"
        "Inline `code` and a [link](https://example.org).\n\n---\n\nSee the course notes.");
    for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
        for (bool dark : {false, true}) {
            harness.window().resize(size);
            ASSERT_TRUE(harness.show(message + (dark ? QStringLiteral(" ") : QString()), dark));
            ASSERT_TRUE(harness.painted());
            saveScreenshot(harness.window(), QStringLiteral("rich-message-%1-%2x%3")
                                                 .arg(QLatin1String(dark ? "dark" : "light")).arg(size.width()).arg(size.height()));
        }
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
}

// A new text for a loaded page is rendered into that page: no navigation, the height follows it
// both ways, and the text is cleaned exactly as a first load cleans it.
TEST(RenderedMessage, NewTextGoesIntoTheLoadedPageWithoutANavigation)
{
    CountingServer server;
    RecordingOpener opener;
    MessageWindow harness;
    ASSERT_TRUE(harness.ready());
    QQuickItem *message = harness.message();
    auto *view = message->property("webView").value<QQuickItem *>();
    ASSERT_TRUE(harness.show(QStringLiteral("One line.")));
    const double oneLine = message->property("measuredHeight").toDouble();
    // A mark on the loaded page: a navigation would take it away.
    harness.evaluate(QStringLiteral("window.vpSamePage = true; true"));
    QSignalSpy loads(view, SIGNAL(loadingChanged(QWebEngineLoadingInfo)));

    QString longer;
    for (int i = 0; i < 30; ++i)
        longer += QStringLiteral("Paragraph %1 with $x_%1^2$ and `a < b && c > d`, long enough to wrap.\n\n").arg(i);
    ASSERT_TRUE(harness.show(longer));
    const double tall = message->property("measuredHeight").toDouble();
    EXPECT_GT(tall, 20 * oneLine);
    EXPECT_EQ(message->height(), tall);
    QJsonObject page = harness.probe();
    EXPECT_EQ(page[u"katex"].toInt(), 30);
    EXPECT_EQ(page[u"errors"].toInt(), 0);
    EXPECT_EQ(strings(page[u"code"]).first(), QStringLiteral("a < b && c > d"));
    EXPECT_EQ(page[u"tex"].toArray().at(29).toString(), QStringLiteral("x_29^2"));
    // Once the view's new size has reached the engine (the height is known before that). Inside a
    // list the view is no taller than its window onto the page, which a page this tall may exceed:
    // the window is twice the list's height (2 × 480).
    EXPECT_TRUE(waitUntil([&] {
        const double inner = harness.evaluate(QStringLiteral("window.innerHeight")).toDouble();
        return inner > 0 && std::abs(inner - message->property("windowHeight").toDouble()) < 1.0;
    }));
    EXPECT_EQ(message->property("windowHeight").toDouble(), std::min(tall, 960.0));

    // Shorter again: the height shrinks back to one line's.
    ASSERT_TRUE(harness.show(QStringLiteral("Short.")));
    EXPECT_EQ(message->property("measuredHeight").toDouble(), oneLine);
    EXPECT_EQ(harness.probe()[u"text"].toString(), QStringLiteral("Short."));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();

    // A hostile text through the update path stays as inert as on a first load.
    const QString hostile = QStringLiteral(
        "![pixel](%1)\n\n<img src=\"%2\" onerror=\"window.pwned = true\">\n\n"
        "<b>bold?</b> <script>window.pwned = true</script> <iframe src=\"%2\"></iframe>\n\n"
        "</script><script>window.pwned = true</script>\u2028\"); window.pwned = true; (\"\n\n"
        "[run me](javascript:window.pwned=true) and $\\href{javascript:window.pwned=true}{x}$")
        .arg(server.url("/markdown.png"), server.url("/raw.png"));
    ASSERT_TRUE(harness.show(hostile));
    ASSERT_TRUE(harness.imagesEnded());
    page = harness.probe();
    EXPECT_EQ(server.connections, 0);
    EXPECT_FALSE(page[u"pwned"].toBool());
    EXPECT_EQ(page[u"markup"].toInt(), 0);
    EXPECT_TRUE(strings(page[u"links"]).filter(QStringLiteral("javascript"), Qt::CaseInsensitive).isEmpty());
    EXPECT_TRUE(page[u"text"].toString().contains(QStringLiteral("<script>window.pwned = true</script>")));
    EXPECT_TRUE(page[u"text"].toString().contains(QStringLiteral("\"); window.pwned = true; (\"")));
    ASSERT_TRUE(harness.click(harness.centreOf(QStringLiteral("#content p:last-child"))));
    EXPECT_TRUE(opener.opened.isEmpty());

    // None of these texts started a navigation.
    EXPECT_EQ(loads.count(), 0);
    EXPECT_TRUE(harness.evaluate(QStringLiteral("window.vpSamePage === true")).toBool());

    // Links in an updated text still go to the desktop only; the page stays.
    ASSERT_TRUE(harness.show(QStringLiteral("Read [the notes](https://example.org/notes) first.")));
    ASSERT_TRUE(harness.click(harness.centreOf(QStringLiteral("a[href^=https]"))));
    ASSERT_TRUE(waitUntil([&] { return !opener.opened.isEmpty(); }));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/notes"))});

    EXPECT_TRUE(harness.evaluate(QStringLiteral("window.vpSamePage === true")).toBool());
    EXPECT_EQ(harness.probe()[u"address"].toString(), RichMessageView::pageBaseUrl().toString());
}

// Texts that arrive while the first page is still loading: the page ends with the newest, and the
// heights reported on the way are never those of a replaced text.
TEST(RenderedMessage, TextsArrivingDuringTheFirstLoadEndWithTheNewest)
{
    MessageWindow harness;
    ASSERT_TRUE(harness.ready());
    QQuickItem *message = harness.message();
    ASSERT_FALSE(message->property("_loaded").toBool());
    QSignalSpy measured(message, SIGNAL(heightMeasured(double)));

    QString tall;
    for (int i = 0; i < 20; ++i)
        tall += QStringLiteral("Line %1 of the newest text.\n\n").arg(i);
    message->setProperty("content", QStringLiteral("Second text."));
    message->setProperty("content", tall);
    // Until the page shows the newest text.
    ASSERT_TRUE(waitUntil([&] { return message->property("showsContent").toBool(); }));

    const QString text = harness.probe()[u"text"].toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Line 0 of the newest text."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Line 19")));
    // Every height on the way was the newest text's: none of the empty first page or the one line.
    for (const QList<QVariant> &signal : measured)
        EXPECT_GT(signal.at(0).toDouble(), 200.0) << "a height of a replaced text was taken";
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
}
