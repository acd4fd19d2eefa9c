// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the app leaves in a fresh home folder: the real app, drawn with OpenGL on the display as a
// student's desktop draws it, until its window has drawn a frame and is closed. The shaders it
// compiled are kept in the app's own cache folder and nowhere else (not in Qt's cache shared by
// every program, "~/.cache/qtshadercache-*"), and Delete Account leaves none of them. On a full
// disk the app starts all the same (no shader cache then) and says the disk is full.
#include "App/Settings/LocalDataWipe.h"
#include "Platform/GraphicsCache.h"
#include "Platform/SecretStore.h"
#include "support/HangTimeout.h"
#include "support/web/WebWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Set in the environment of a child of this test: the deletion's end runs there, in the home of
// the app that ran before.
constexpr const char *graphicsCacheDeletionVariable = "VEMPARISTO_TEST_GRAPHICS_CACHE_DELETION";

TEST(GraphicsCacheChild, DISABLED_DeleteAccount)
{
    if (qEnvironmentVariableIsEmpty(graphicsCacheDeletionVariable))
        GTEST_SKIP() << "runs only as a child of the graphics cache test";
    QCoro::waitFor(SecretStore::shared().load());
    (void)QCoro::waitFor(LocalDataWipe::finishDeletion(LocalDataWipe::Deletion{}, LocalDataWipe::Hooks{}));
    std::fputs("DELETED\n", stdout);
    std::fflush(stdout);
}

// The app's window on the display, seen through X11.
class X11Windows
{
public:
    X11Windows() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~X11Windows() { xcb_disconnect(m_connection); }
    X11Windows(const X11Windows &) = delete;
    X11Windows &operator=(const X11Windows &) = delete;

    bool usable() const { return xcb_connection_has_error(m_connection) == 0; }

    // The viewable top-level window of process `pid`, or 0.
    xcb_window_t windowOf(qint64 pid)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const xcb_atom_t netWmPid = atom("_NET_WM_PID");
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root), nullptr), &std::free);
        if (!tree)
            return 0;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
                xcb_get_property_reply(m_connection,
                                       xcb_get_property(m_connection, 0, children[i], netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr),
                &std::free);
            if (!property || xcb_get_property_value_length(property.get()) != 4
                || *static_cast<const quint32 *>(xcb_get_property_value(property.get())) != quint32(pid))
                continue;
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr),
                &std::free);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                return children[i];
        }
        return 0;
    }

    // Whether the window shows something drawn: more than one colour in it.
    bool drawn(xcb_window_t window)
    {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr), &std::free);
        if (!geometry || geometry->width == 0 || geometry->height == 0)
            return false;
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width,
                                              geometry->height, ~0u),
                                nullptr),
            &std::free);
        if (!image || geometry->depth < 24)
            return false;
        const auto *pixels = reinterpret_cast<const quint32 *>(xcb_get_image_data(image.get()));
        const int count = xcb_get_image_data_length(image.get()) / 4;
        QSet<quint32> colours;
        for (int i = 0; i < count && colours.size() < 2; i += 7)
            colours.insert(pixels[i] & 0xffffff);
        return colours.size() > 1;
    }

    // Asks the window to close, as the window manager's close button does.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char *name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t *m_connection;
};

// Everything below `home` outside the app's own folders, one text for readable failures.
std::string outsideTheAppsFolders(const QString &home)
{
    const QStringList appFolders{QStringLiteral(".cache/Vemparisto"), QStringLiteral(".config/Vemparisto"),
                                 QStringLiteral(".local/share/Vemparisto")};
    // Caches of the system's own libraries, shared by every program and holding nothing of the
    // student's: the graphics driver's compiled shaders and the font index.
    const QStringList systemCaches{QStringLiteral(".cache/mesa_shader_cache"), QStringLiteral(".cache/mesa_shader_cache_db"),
                                   QStringLiteral(".cache/fontconfig")};
    QStringList found;
    QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(home).relativeFilePath(it.next());
        bool allowed = false;
        for (const QString &folder : appFolders + systemCaches) {
            // The folder, what is below it, and the folders above it.
            allowed = allowed || relative == folder || relative.startsWith(folder + QLatin1Char('/'))
                      || folder.startsWith(relative + QLatin1Char('/'));
        }
        if (!allowed)
            found << relative;
    }
    found.sort();
    return found.join(u' ').toStdString();
}

// The environment of a process in the fresh home: every folder the app chooses for itself below
// it, every outside address unreachable, secrets in memory (a keyring would keep its files there).
// Mesa follows neither HOME nor the app: without XDG_CACHE_HOME it writes below the home folder of
// the password database (the real one), so its own variable sends it into the fresh home too.
QProcessEnvironment freshHome(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    for (const char *name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "VEMPARISTO_DATA_DIR",
                             "VEMPARISTO_CONFIG_DIR", "VEMPARISTO_CALENDAR_DIR", "QSG_RHI_PIPELINE_CACHE_SAVE",
                             "QSG_RHI_PIPELINE_CACHE_LOAD", "QT_DISABLE_SHADER_DISK_CACHE", "DESKTOP_STARTUP_ID",
                             "XDG_ACTIVATION_TOKEN", "MESA_GLSL_CACHE_DIR", "MESA_SHADER_CACHE_DISABLE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("MESA_SHADER_CACHE_DIR"), home + QStringLiteral("/.cache"));
    for (const char *name : {"VEMPARISTO_BACKEND_URL", "VEMPARISTO_UPDATE_FEED_URL", "VEMPARISTO_CRASH_REPORT_URL",
                             "VEMPARISTO_GEMINI_URL", "VEMPARISTO_DEFAULT_SCHOOL_URL", "VEMPARISTO_SCHOOL_SEARCH_URL",
                             "VEMPARISTO_GOOGLE_API_URL", "VEMPARISTO_GOOGLE_AUTH_URL", "VEMPARISTO_GOOGLE_TOKEN_URL",
                             "VEMPARISTO_GOOGLE_REVOKE_URL"})
        environment.insert(QString::fromLatin1(name), QStringLiteral("http://127.0.0.1:9/unreachable"));
    environment.insert(QStringLiteral("VEMPARISTO_SECRET_BACKEND"), QStringLiteral("memory"));
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    return environment;
}

// The files below `folder`, however deep.
QStringList filesBelow(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

} // namespace

TEST(GraphicsCacheFolder, CompiledShadersStayInTheAppsCacheFolderAndGoWithTheAccount)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "a window drawn with OpenGL needs a display (run under xvfb-run)";
    X11Windows display;
    ASSERT_TRUE(display.usable());
    QTemporaryDir home;

    // The app, drawn on the display as on a desktop, until it has drawn a frame; then closed.
    QProcessEnvironment appEnvironment = freshHome(home.path());
    appEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess app;
    app.setProcessEnvironment(appEnvironment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(VEMPARISTO_APP_PATH), {});
    ASSERT_TRUE(app.waitForStarted(hangTimeoutMs));
    xcb_window_t window = 0;
    EXPECT_TRUE(waitUntil([&] {
        window = window ? window : display.windowOf(app.processId());
        return window && display.drawn(window);
    })) << "no frame was drawn: " << app.readAll().toStdString();
    if (window)
        display.close(window);
    EXPECT_TRUE(app.waitForFinished(hangTimeoutMs));
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished(hangTimeoutMs);
    }
    const QByteArray appOutput = app.readAll();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << appOutput.toStdString();
    EXPECT_EQ(app.exitCode(), 0) << appOutput.toStdString();

    const QString appCache = home.path() + QStringLiteral("/.cache/Vemparisto");
    const QFileInfo pipelines(appCache + QLatin1Char('/') + QFileInfo(GraphicsCache::pipelineCacheFile()).fileName());
    EXPECT_TRUE(pipelines.isFile() && pipelines.size() > 0) << "the compiled shaders are kept in the app's folder: "
                                                             << appOutput.toStdString();
    EXPECT_EQ(outsideTheAppsFolders(home.path()), "");
    // Where Mesa writes: into the fresh home, not the real one.
    EXPECT_FALSE(filesBelow(home.path() + QStringLiteral("/.cache/mesa_shader_cache")).isEmpty())
        << "Mesa kept no compiled shader where it was sent";

    // Delete Account's end, in that home: no compiled shader is left anywhere.
    QProcess deletion;
    QProcessEnvironment deletionEnvironment = freshHome(home.path());
    deletionEnvironment.insert(QString::fromLatin1(graphicsCacheDeletionVariable), QStringLiteral("1"));
    deletion.setProcessEnvironment(deletionEnvironment);
    deletion.setProcessChannelMode(QProcess::MergedChannels);
    deletion.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=GraphicsCacheChild.DISABLED_DeleteAccount"),
                    QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(deletion.waitForFinished(hangTimeoutMs * 2));
    const QByteArray deletionOutput = deletion.readAll();
    EXPECT_EQ(deletion.exitCode(), 0) << deletionOutput.toStdString();
    EXPECT_TRUE(deletionOutput.contains("DELETED\n")) << deletionOutput.toStdString();
    EXPECT_FALSE(QFileInfo::exists(appCache)) << QDir(appCache).entryList(QDir::AllEntries | QDir::Hidden).join(u' ').toStdString();
    EXPECT_EQ(outsideTheAppsFolders(home.path()), "");
}

namespace {

// The arguments of unshare(1) that run a program on a full disk of its own: a small tmpfs mounted
// over `folder` in a mount namespace of the program's own (the mount goes with the program, also
// when it is killed), filled to the last page before the program starts, with a "home" folder on
// it. Mounting needs root: root's own, or that of a user namespace where the test's user is root.
QStringList onAFullDisk(const QString &folder, bool inAUserNamespace)
{
    const QString script = QStringLiteral("mount -t tmpfs -o size=4m,mode=0700 tmpfs \"$0\" || exit 97\n"
                                          "mkdir -p \"$0/home/.cache\" || exit 97\n"
                                          "dd if=/dev/zero of=\"$0/filler\" bs=64k 2>/dev/null\n"
                                          "exec \"$@\"\n");
    QStringList arguments;
    if (inAUserNamespace)
        arguments << QStringLiteral("--user") << QStringLiteral("--map-root-user");
    arguments << QStringLiteral("--mount") << QStringLiteral("--propagation") << QStringLiteral("private")
              << QStringLiteral("sh") << QStringLiteral("-c") << script << folder;
    return arguments;
}

} // namespace

// A first start with the home folder, the data folder and the graphics driver's cache on a full
// disk: the app draws its window and says the disk is full (the driver, left to cache its shaders
// there, ended the app by SIGBUS before its window showed).
TEST(GraphicsCacheFolder, AFirstStartOnAFullDiskRunsAndSaysTheDiskIsFull)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "a window drawn with OpenGL needs a display (run under xvfb-run)";
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        GTEST_SKIP() << "unshare (util-linux) is not installed";
    X11Windows display;
    ASSERT_TRUE(display.usable());
    QTemporaryDir disk;
    QProcessEnvironment environment = freshHome(disk.path() + QStringLiteral("/home"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    xcb_window_t window = 0;
    QString whyNoDisk;
    for (const bool inAUserNamespace : {false, true}) {
        app.start(QStringLiteral("unshare"),
                  onAFullDisk(disk.path(), inAUserNamespace) << QStringLiteral(VEMPARISTO_APP_PATH));
        ASSERT_TRUE(app.waitForStarted(hangTimeoutMs));
        EXPECT_TRUE(waitUntil([&] {
            output += app.readAll();
            window = window ? window : display.windowOf(app.processId());
            return (window && display.drawn(window)) || app.state() == QProcess::NotRunning;
        }));
        output += app.readAll();
        if (app.state() != QProcess::NotRunning)
            break;
        // No disk of its own here (the mount or the namespace was refused): the app never ran.
        if (app.exitStatus() == QProcess::NormalExit && (app.exitCode() == 97 || output.startsWith("unshare:"))) {
            whyNoDisk += QString::fromUtf8(output);
            output.clear();
            continue;
        }
        FAIL() << "the app ended before its window was drawn (" << (app.exitStatus() == QProcess::CrashExit ? "crashed" : "exited")
               << ", " << app.exitCode() << "): " << output.toStdString();
    }
    if (app.state() == QProcess::NotRunning)
        GTEST_SKIP() << "no disk of its own can be mounted here, as root nor in a user namespace: " << whyNoDisk.toStdString();

    EXPECT_TRUE(waitUntil([&] {
        output += app.readAll();
        return output.contains("The disk is full");
    })) << output.toStdString();
    display.close(window);
    EXPECT_TRUE(app.waitForFinished(hangTimeoutMs));
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished(hangTimeoutMs);
    }
    output += app.readAll();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(app.exitCode(), 0) << output.toStdString();
}
