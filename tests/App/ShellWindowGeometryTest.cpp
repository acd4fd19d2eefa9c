// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window comes back where the student left it: size, position and maximised state, on a
// screen that still exists, never below the minimum size where the screen has room for it; and its
// frame, title bar included, lies on the screen, also one smaller than the minimum with the frame.
#include "App/Shell/WindowGeometry.h"
#include "Platform/DefaultsStore.h"
#include "support/HangTimeout.h"
#include "support/QuickFrames.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QProcess>
#include <QGuiApplication>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

// A window manager's frame: a title bar of 20 pixels, borders of 1 and a bottom edge of 5 (Openbox's).
const QMargins titleBar(1, 20, 1, 5);

TEST(ShellWindowGeometry, PlacementKeepsTheFrameOnAScreenThatExists)
{
    const QSize minimum(900, 600);
    const QRect primary(0, 0, 1920, 1080);
    const QRect right(1920, 0, 2560, 1440);
    const QRect laptop(0, 0, 1366, 768);
    const struct
    {
        const char *what;
        QRect stored;
        QList<QRect> screens;
        QMargins frame;
        QRect expected;
    } cases[] = {
        {"on the primary screen", QRect(100, 80, 1200, 800), {primary}, {}, QRect(100, 80, 1200, 800)},
        {"on the second screen", QRect(2100, 100, 1400, 900), {primary, right}, {}, QRect(2100, 100, 1400, 900)},
        // The second screen was unplugged: centred on the primary one, size kept.
        {"on a screen that is gone", QRect(2100, 100, 1400, 900), {primary}, {}, QRect(260, 90, 1400, 900)},
        {"hanging off the right edge", QRect(1500, 100, 1000, 700), {primary}, {}, QRect(920, 100, 1000, 700)},
        {"above the top edge", QRect(100, -300, 1000, 700), {primary}, {}, QRect(100, 0, 1000, 700)},
        {"larger than the screen", QRect(0, 0, 2500, 1500), {primary}, {}, QRect(0, 0, 1920, 1080)},
        {"below the minimum", QRect(50, 50, 400, 300), {primary}, {}, QRect(50, 50, 900, 600)},
        // Mostly on the second screen: it goes there, not to the primary one.
        {"across two screens", QRect(1800, 50, 1000, 700), {primary, right}, {}, QRect(1920, 50, 1000, 700)},
        // With the frame: its title bar and borders count.
        {"framed, left where it was", QRect(100, 80, 1200, 800), {primary}, titleBar, QRect(100, 80, 1200, 800)},
        {"framed, title bar above the screen", QRect(83, 0, 1200, 768), {laptop}, titleBar, QRect(83, 20, 1200, 743)},
        {"framed, bottom edge below the screen", QRect(83, 10, 1200, 740), {laptop}, titleBar,
         QRect(83, 20, 1200, 740)},
        {"framed, larger than the screen", QRect(0, 0, 2500, 1500), {primary}, titleBar, QRect(1, 20, 1918, 1055)},
        {"framed, on a screen that is gone", QRect(2100, 100, 1400, 900), {primary}, titleBar,
         QRect(260, 97, 1400, 900)},
        {"framed, below a top panel", QRect(100, 32, 1000, 700), {QRect(0, 32, 1366, 736)}, titleBar,
         QRect(100, 52, 1000, 700)},
        // No room for the minimum and the frame: the minimum gives way, the frame fits.
        {"framed, the smallest screen", QRect(0, 0, 900, 600), {QRect(0, 0, 900, 600)}, titleBar,
         QRect(1, 20, 898, 575)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WindowGeometry::placement(c.stored, c.screens, minimum, c.frame), c.expected) << c.what;

    EXPECT_FALSE(WindowGeometry::placement(QRect(), {primary}, minimum));
    EXPECT_FALSE(WindowGeometry::placement(QRect(0, 0, -5, 10), {primary}, minimum));
    EXPECT_FALSE(WindowGeometry::placement(QRect(0, 0, 1000, 700), {}, minimum));
}

// Nothing stored yet: the first window's frame fits the screen it opens on, centred, and its
// content goes below the minimum size only where the screen has no room for it.
TEST(ShellWindowGeometry, FirstWindowFitsTheScreen)
{
    const QSize minimum(900, 600);
    const struct
    {
        const char *what;
        QRect screen;
        QMargins frame;
        QRect expected;
    } cases[] = {
        {"a large screen", QRect(0, 0, 1920, 1080), {}, QRect(360, 140, 1200, 800)},
        {"a laptop screen", QRect(0, 0, 1366, 768), {}, QRect(83, 0, 1200, 768)},
        {"the smallest screen", QRect(0, 0, 900, 600), {}, QRect(0, 0, 900, 600)},
        {"below a top panel", QRect(0, 32, 1366, 736), {}, QRect(83, 32, 1200, 736)},
        {"a second screen's origin", QRect(1920, 0, 2560, 1440), {}, QRect(1920 + 680, 320, 1200, 800)},
        // Smaller than the minimum: the window fits all the same.
        {"a screen below the minimum", QRect(0, 0, 800, 500), {}, QRect(0, 0, 800, 500)},
        // With the frame: the frame is centred and fits, the content is what is left inside it.
        {"framed, a large screen", QRect(0, 0, 1920, 1080), titleBar, QRect(360, 147, 1200, 800)},
        {"framed, 1366x768", QRect(0, 0, 1366, 768), titleBar, QRect(83, 20, 1200, 743)},
        {"framed, 1024x768", QRect(0, 0, 1024, 768), titleBar, QRect(1, 20, 1022, 743)},
        {"framed, 1440x900", QRect(0, 0, 1440, 900), titleBar, QRect(120, 57, 1200, 800)},
        {"framed, below a top panel", QRect(0, 32, 1366, 736), titleBar, QRect(83, 52, 1200, 711)},
        {"framed, the smallest screen", QRect(0, 0, 900, 600), titleBar, QRect(1, 20, 898, 575)},
    };
    for (const auto &c : cases) {
        const QRect content = WindowGeometry::firstPlacement(c.screen, minimum, c.frame);
        EXPECT_EQ(content, c.expected) << c.what;
        EXPECT_TRUE(c.screen.contains(content.marginsAdded(c.frame))) << c.what;
        // The window may be made as small as that, and no smaller than its minimum where there is room.
        EXPECT_EQ(WindowGeometry::fittingMinimum(c.screen, minimum, c.frame),
                  minimum.boundedTo(c.screen.size().shrunkBy(c.frame)))
            << c.what;
    }
}

TEST(ShellWindowGeometry, StoredFrameSurvivesGarbageAndRoundTrips)
{
    TestEnvironment environment;
    EXPECT_FALSE(WindowGeometry::load());
    DefaultsStore::standard().setString(WindowGeometry::geometryKey, QStringLiteral("100,100,900,600"));
    EXPECT_FALSE(WindowGeometry::load()) << "a text is not a frame";
    DefaultsStore::standard().setJson(WindowGeometry::geometryKey, nlohmann::json{{"x", 1}, {"y", 2}, {"width", "wide"}});
    EXPECT_FALSE(WindowGeometry::load());

    WindowGeometry::save({QRect(-40, 30, 1000, 700), true});
    const auto loaded = WindowGeometry::load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->geometry, QRect(-40, 30, 1000, 700));
    EXPECT_TRUE(loaded->maximized);
}

// A window of its own whose size, position and maximised state are kept, as the app's window's
// are; not yet shown.
std::unique_ptr<QQuickWindow> geometryProbe(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import Vemparisto
Window {
    id: probe
    width: 300; height: 200
    WindowGeometry { window: probe }
})", QUrl(QStringLiteral("qrc:/test/GeometryProbe.qml")));
    std::unique_ptr<QObject> root(component.create());
    EXPECT_TRUE(root) << component.errorString().toStdString();
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (window)
        root.release();
    return std::unique_ptr<QQuickWindow>(window);
}

TEST(ShellWindowGeometry, AWindowIsRestoredAndItsChangesAreStored)
{
    TestEnvironment environment;
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    // Frames that fit the test screen (the offscreen one is small).
    const QRect stored(available.left() + 30, available.top() + 40, available.width() / 2, available.height() / 2);
    WindowGeometry::save({stored, false});

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> probe = geometryProbe(engine);
    QQuickWindow *window = probe.get();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->geometry(), stored);
    window->show();

    // A move and a resize are stored once they settle.
    const QRect moved(available.left() + 60, available.top() + 70, available.width() / 2 + 20,
                      available.height() / 2 + 10);
    window->setGeometry(moved);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return WindowGeometry::load().value_or(WindowGeometry::Stored{}).geometry == moved; }, hangTimeoutMs));
    EXPECT_EQ(WindowGeometry::load().value_or(WindowGeometry::Stored{}).geometry, moved);

    // Maximised is stored as such, with the frame to return to.
    window->showMaximized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return WindowGeometry::load().value_or(WindowGeometry::Stored{}).maximized; },
                                hangTimeoutMs));
    EXPECT_TRUE(WindowGeometry::load().value_or(WindowGeometry::Stored{}).maximized);
    EXPECT_EQ(WindowGeometry::load().value_or(WindowGeometry::Stored{}).geometry, moved);
}

// Content stored at the top of the screen, where its title bar lies above it (as a first window
// was placed before its frame counted): once shown, the frame is on the screen and is stored so.
// The offscreen platform draws a frame of its own around a window, as a window manager does.
TEST(ShellWindowGeometry, AStoredWindowsTitleBarComesBackOnTheScreen)
{
    TestEnvironment environment;
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    const QRect stored(available.left() + 30, available.top(), available.width() / 2, available.height());
    WindowGeometry::save({stored, false});

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> probe = geometryProbe(engine);
    QQuickWindow *window = probe.get();
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, hangTimeoutMs));
    const QMargins frame = window->frameMargins();
    ASSERT_GT(frame.top(), 0) << "the platform draws no frame: nothing here would show the fault";

    const QRect expected = *WindowGeometry::placement(stored, {available}, QSize(), frame);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->geometry() == expected; }, hangTimeoutMs));
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << "frame " << window->frameGeometry().top() << ".." << window->frameGeometry().bottom() << " on "
        << available.top() << ".." << available.bottom();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return WindowGeometry::load().value_or(WindowGeometry::Stored{}).geometry == expected; }, hangTimeoutMs));
}

// The app's own window on a first start: its frame, title bar included, fits the screen it opens
// on (the account sign-in scrolls where the window is shorter than it), and the window's minimum
// gives way on a screen too small for it with the frame.
TEST(ShellWindowGeometry, TheFirstWindowFitsTheScreen)
{
    TestEnvironment environment;
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Main.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, hangTimeoutMs));
    if (QGuiApplication::platformName() == u"offscreen")
        EXPECT_GT(window->frameMargins().top(), 0) << "the platform draws no frame: nothing here shows it counts";

    // Placed again once its frame is known; a window manager answers in its own time.
    const QRect available = screen->availableGeometry();
    const auto placed = [&] {
        return window->geometry() == WindowGeometry::firstPlacement(available, QSize(900, 600), window->frameMargins());
    };
    EXPECT_TRUE(QTest::qWaitFor(placed, hangTimeoutMs));
    ASSERT_TRUE(waitForNextFrame(*window));
    const QRect frame = window->frameGeometry();
    EXPECT_EQ(frame.top(), std::max(available.top(), available.center().y() - (frame.height() - 1) / 2));
    EXPECT_TRUE(available.contains(frame)) << "frame " << frame.width() << "x" << frame.height() << " on "
                                           << available.width() << "x" << available.height();
    EXPECT_LE(window->minimumHeight() + window->frameMargins().top() + window->frameMargins().bottom(),
              available.height());


    // A picture of the whole screen, to see the window fit it.
    const QString folder = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR");
    if (!folder.isEmpty() && QGuiApplication::platformName() == u"xcb" && QDir().mkpath(folder)) {
        screen->grabWindow(0).save(QStringLiteral("%1/first-window-on-%2x%3.png")
                                       .arg(folder)
                                       .arg(screen->size().width())
                                       .arg(screen->size().height()));
    }
}

// The first window at the screen sizes students have, the smallest the app is made for included:
// the test above in a process whose offscreen screen has that size (the offscreen platform draws a
// frame around a window, as a window manager does).
TEST(ShellWindowGeometry, TheFirstWindowFitsEachScreenSize)
{
    for (const QSize size : {QSize(900, 600), QSize(1024, 768), QSize(1366, 768)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        QTemporaryDir folder;
        const QString configuration = folder.filePath(QStringLiteral("screen.json"));
        QFile file(configuration);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1, "height": %2, )"
                                  R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(size.width())
                       .arg(size.height())
                       .toUtf8());
        file.close();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + configuration);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ShellWindowGeometry.TheFirstWindowFitsTheScreen")});
        ASSERT_TRUE(child.waitForFinished(hangTimeoutMs));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
    }
}
