// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Messages that borrow their page from a RichMessagePool, on the real web engine: a new message
// renders into a page the pool loaded ahead of it, in the palette of the moment, never showing an
// earlier message's text; pages go back to the pool and go with it.

#include "WebTestSupport.h"
#include "WebWait.h"

#include <QDateTime>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_RenderPlugin)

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

    property alias pool: messagePool
    property var result
    property bool pending: false

    function evaluate(message, script) {
        pending = true
        message.webView.runJavaScript(script, function (value) {
            window.result = value
            window.pending = false
        })
    }

    function add(content) {
        return holder.createObject(column, { content: content })
    }

    RichMessagePool {
        id: messagePool
        refillDelay: 50
        dark: false
    }

    Column {
        id: column
        width: 500
    }

    Component {
        id: holder
        PooledRichMessage { width: 500; pool: messagePool }
    }
}
)";

class PoolWindow : public QmlTextWindow
{
public:
    PoolWindow() : QmlTextWindow(windowQml, QStringLiteral("qrc:/tests/RichMessagePoolWindow.qml")) {}

    QObject *pool() { return m_window->property("pool").value<QObject *>(); }
    int idle() { return pool()->property("idleCount").toInt(); }
    int pages() { return pool()->property("pageCount").toInt(); }

    // The pool's idle pages, loaded and showing their text.
    bool sparesReady(int count)
    {
        return waitUntil([&] {
            if (idle() < count)
                return false;
            for (QQuickItem *page : idlePages())
                if (!page->property("showsContent").toBool())
                    return false;
            return true;
        });
    }

    QList<QQuickItem *> idlePages()
    {
        QList<QQuickItem *> pages;
        for (const QVariant &page : pool()->property("_idle").toList())
            pages.append(page.value<QQuickItem *>());
        return pages;
    }

    QQuickItem *add(const QString &content)
    {
        QVariant made;
        QMetaObject::invokeMethod(m_window.get(), "add", Q_RETURN_ARG(QVariant, made), Q_ARG(QVariant, content));
        return made.value<QQuickItem *>();
    }

    QVariant evaluate(QQuickItem *page, const QString &script)
    {
        m_window->setProperty("pending", true);
        QMetaObject::invokeMethod(m_window.get(), "evaluate", Q_ARG(QVariant, QVariant::fromValue(page)),
                                  Q_ARG(QVariant, script));
        if (!waitUntil([&] { return !m_window->property("pending").toBool(); }))
            return {};
        return m_window->property("result");
    }

    QString text(QQuickItem *page)
    {
        return evaluate(page, QStringLiteral("document.getElementById('content').innerText")).toString();
    }
};

QQuickItem *pageOf(QQuickItem *holder)
{
    return holder->property("message").value<QQuickItem *>();
}

bool measured(QQuickItem *holder)
{
    return waitUntil([&] { return !holder->property("loading").toBool(); });
}

} // namespace

// The spare is loaded before the message exists; the message's text goes into it without a
// navigation, and the pool makes the next spare.
TEST(RichMessagePool, ANewMessageRendersIntoTheSpareLoadedBeforeIt)
{
    PoolWindow harness;
    ASSERT_TRUE(harness.ready());
    ASSERT_TRUE(harness.sparesReady(1));
    QQuickItem *spare = harness.idlePages().first();
    harness.evaluate(spare, QStringLiteral("window.vpSamePage = true; true"));
    QSignalSpy loads(spare->property("webView").value<QObject *>(), SIGNAL(loadingChanged(QWebEngineLoadingInfo)));

    QQuickItem *holder = harness.add(QStringLiteral("Energy is **conserved**: $E_k + E_p = 3$."));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(pageOf(holder), spare);
    ASSERT_TRUE(measured(holder));
    EXPECT_EQ(loads.count(), 0);
    EXPECT_TRUE(harness.evaluate(spare, QStringLiteral("window.vpSamePage === true")).toBool());
    EXPECT_TRUE(harness.text(spare).startsWith(QStringLiteral("Energy is conserved")));
    EXPECT_EQ(harness.evaluate(spare, QStringLiteral("document.querySelectorAll('.katex').length")).toInt(), 1);
    EXPECT_GT(holder->height(), 15.0);
    EXPECT_EQ(holder->height(), spare->property("measuredHeight").toDouble());
    EXPECT_EQ(spare->width(), holder->width());
    EXPECT_EQ(spare->opacity(), 1.0);

    // A new spare follows once the pool is quiet.
    ASSERT_TRUE(harness.sparesReady(1));
    EXPECT_EQ(harness.pages(), 2);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
}

// The fonts a formula needs load from the app's resources into a spare as into a fresh page: none
// fails over to a system font.
TEST(RichMessagePool, FormulasInASpareGetKaTeXsOwnFonts)
{
    PoolWindow harness;
    ASSERT_TRUE(harness.ready());
    ASSERT_TRUE(harness.sparesReady(1));
    QQuickItem *holder = harness.add(QStringLiteral("With $f(x) = \\frac{1}{x}$:\n\n$$W = \\int_0^{2} F\\,dx$$"));
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(measured(holder));
    QQuickItem *page = pageOf(holder);
    const QString fontsScript = QStringLiteral(
        "(function () { var out = []; document.fonts.forEach(function (f) {"
        " if (f.status !== 'unloaded') out.push(f.family + ':' + f.status); }); return out.sort().join(','); })()");
    QString fonts;
    ASSERT_TRUE(waitUntil([&] {
        fonts = harness.evaluate(page, fontsScript).toString();
        return !fonts.isEmpty() && !fonts.contains(QStringLiteral(":loading"));
    })) << fonts.toStdString();
    EXPECT_FALSE(fonts.contains(QStringLiteral(":error"))) << fonts.toStdString();
    for (const char *family : {"KaTeX_Main:loaded", "KaTeX_Math:loaded", "KaTeX_Size2:loaded"})
        EXPECT_TRUE(fonts.contains(QLatin1String(family))) << family << " in " << fonts.toStdString();
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
}

// A palette change while the spare waits reloads it; the message it serves is in the new palette.
TEST(RichMessagePool, ASpareWaitingThroughAPaletteChangeServesTheNewPalette)
{
    PoolWindow harness;
    ASSERT_TRUE(harness.ready());
    ASSERT_TRUE(harness.sparesReady(1));
    const auto textColour = [&](QQuickItem *page) {
        return harness.evaluate(page, QStringLiteral("document.body ? getComputedStyle(document.body).color : ''")).toString();
    };
    EXPECT_EQ(textColour(harness.idlePages().first()), QStringLiteral("rgb(26, 26, 26)"));

    harness.pool()->setProperty("dark", true);
    ASSERT_TRUE(harness.sparesReady(1));
    QQuickItem *holder = harness.add(QStringLiteral("Dark answer."));
    ASSERT_TRUE(measured(holder));
    EXPECT_TRUE(pageOf(holder)->property("dark").toBool());
    EXPECT_EQ(textColour(pageOf(holder)), QStringLiteral("rgb(224, 224, 224)"));
    EXPECT_EQ(harness.text(pageOf(holder)), QStringLiteral("Dark answer."));

    // And a flip while the message is shown renders it again in the other palette.
    harness.pool()->setProperty("dark", false);
    ASSERT_TRUE(waitUntil([&] { return textColour(pageOf(holder)) == QStringLiteral("rgb(26, 26, 26)"); }));
    EXPECT_TRUE(waitUntil([&] { return harness.text(pageOf(holder)) == QStringLiteral("Dark answer."); }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
}

// A page back from a message that went shows the next message's text, never the old one: it is
// hidden and the holder keeps its initial height until the new text has rendered. A message
// whose text an idle page already shows takes that page as it is.
TEST(RichMessagePool, AReturnedPageNeverShowsItsEarlierText)
{
    PoolWindow harness;
    ASSERT_TRUE(harness.ready());
    // No spare: the returned page is the only one to lend.
    harness.pool()->setProperty("spares", 0);
    QString tall;
    for (int i = 0; i < 20; ++i)
        tall += QStringLiteral("Line %1 of the first answer.\n\n").arg(i);
    QQuickItem *first = harness.add(tall);
    ASSERT_TRUE(measured(first));
    QQuickItem *page = pageOf(first);
    const double tallHeight = first->height();
    ASSERT_GT(tallHeight, 200.0);

    delete first;
    ASSERT_TRUE(waitUntil([&] { return harness.idlePages().contains(page); }));
    EXPECT_EQ(page->parentItem(), harness.pool());

    QQuickItem *second = harness.add(QStringLiteral("Second answer, short."));
    ASSERT_EQ(pageOf(second), page);
    EXPECT_TRUE(second->property("loading").toBool());
    EXPECT_EQ(page->opacity(), 0.0);
    EXPECT_EQ(second->height(), 40.0);
    ASSERT_TRUE(measured(second));
    EXPECT_EQ(page->opacity(), 1.0);
    EXPECT_EQ(harness.text(page), QStringLiteral("Second answer, short."));
    EXPECT_LT(second->height(), tallHeight / 4);
    EXPECT_EQ(harness.pages(), 1);

    // Back and out again with the same text: the page is taken as it is, at once.
    delete second;
    ASSERT_TRUE(waitUntil([&] { return harness.idlePages().contains(page); }));
    const double shortHeight = page->property("measuredHeight").toDouble();
    QQuickItem *again = harness.add(QStringLiteral("Second answer, short."));
    EXPECT_EQ(pageOf(again), page);
    EXPECT_FALSE(again->property("loading").toBool());
    EXPECT_EQ(again->height(), shortHeight);
    EXPECT_EQ(page->opacity(), 1.0);
    // The page answers in order: had the text been rendered into it again, that render's new
    // height would be in before this answer.
    EXPECT_EQ(harness.text(page), QStringLiteral("Second answer, short."));
    EXPECT_EQ(again->height(), shortHeight);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
}

// Returned pages beyond the pool's limit are destroyed, and every page goes with the pool.
TEST(RichMessagePool, PagesAreBoundedAndGoWithThePool)
{
    PoolWindow harness;
    ASSERT_TRUE(harness.ready());
    harness.pool()->setProperty("idleLimit", 2);
    QList<QQuickItem *> holders;
    for (int i = 0; i < 5; ++i)
        holders.append(harness.add(QStringLiteral("Message %1").arg(i)));
    for (QQuickItem *holder : holders)
        ASSERT_TRUE(measured(holder));
    QList<QPointer<QQuickItem>> pages;
    for (QQuickItem *holder : holders)
        pages.append(pageOf(holder));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(harness.text(pages.at(i)), QStringLiteral("Message %1").arg(i));

    qDeleteAll(holders);
    // The pages past the limit are destroyed (later, as items are), the rest kept idle.
    ASSERT_TRUE(waitUntil([&] { return harness.pages() <= 2; }));
    EXPECT_LE(harness.idle(), 2);

    for (const auto &page : pages) {
        if (page) {
            ASSERT_EQ(page->parentItem(), harness.pool());
        }
    }
    QPointer<QObject> pool = harness.pool();
    harness.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pool.isNull());
    for (const auto &page : pages)
        EXPECT_TRUE(page.isNull());
}

// Messages laid out all at once do not each get a new page: those the pool cannot serve at once
// wait for one, and one that goes while it waits costs no page.
TEST(RichMessagePool, MessagesLaidOutAtOnceWaitForPagesInsteadOfEachMakingOne)
{
    PoolWindow harness;
    ASSERT_TRUE(harness.ready());
    ASSERT_TRUE(harness.sparesReady(1));
    QObject *pool = harness.pool();
    // Long enough since the spare was made that the pool makes a page at once...
    const int makeInterval = pool->property("makeInterval").toInt();
    ASSERT_TRUE(waitUntil([&] {
        return QDateTime::currentMSecsSinceEpoch() - pool->property("_lastMade").toDouble() >= makeInterval;
    }));
    QList<QQuickItem *> holders;
    for (int i = 0; i < 2; ++i)
        holders.append(harness.add(QStringLiteral("Message %1").arg(i)));
    // ... and the next ones come before the interval is over, however long making that page took.
    pool->setProperty("makeInterval", hangTimeoutMs);
    for (int i = 2; i < 6; ++i)
        holders.append(harness.add(QStringLiteral("Message %1").arg(i)));
    // The spare and one new page are lent at once; the other four wait at their initial height.
    EXPECT_NE(pageOf(holders[0]), nullptr);
    EXPECT_NE(pageOf(holders[1]), nullptr);
    for (int i = 2; i < 6; ++i) {
        EXPECT_EQ(pageOf(holders[i]), nullptr);
        EXPECT_EQ(holders[i]->height(), 40.0);
    }
    EXPECT_EQ(harness.pages(), 2);

    // Two that wait leave; the others get pages in turn and render their own text.
    delete holders[3];
    delete holders[5];
    pool->setProperty("makeInterval", makeInterval);
    for (int i : {0, 1, 2, 4}) {
        ASSERT_TRUE(measured(holders[i])) << i;
        EXPECT_TRUE(harness.text(pageOf(holders[i])).startsWith(QStringLiteral("Message %1").arg(i))) << i;
    }
    // A page for each message that stayed, and at most the next spare.
    EXPECT_LE(harness.pages(), 5);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
}
