// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// One running app per data folder, with the real executable: launches started together, a
// running app that is stopped, a runtime folder where no socket can be made, and a launch from
// the desktop whose focus and busy feedback go to the window already open, which comes back from
// being minimized as it was.
#include "App/Shell/LaunchListener.h"
#include "App/Shell/SingleInstance.h"
#include "Platform/FileLock.h"
#include "support/HangTimeout.h"
#include "support/ShortFolder.h"
#include "support/web/WebWait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

// Launches of the app on one data folder of the test's own, each a real process.
class Launches
{
public:
    explicit Launches(QString runtime = {}, QString data = {})
        : m_runtime(runtime.isEmpty() ? m_root.filePath(QStringLiteral("runtime")) : std::move(runtime))
        , m_data(data.isEmpty() ? m_root.filePath(QStringLiteral("data")) : std::move(data))
    {
        QDir().mkpath(m_runtime);
        QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        m_environment.insert(QStringLiteral("VEMPARISTO_DATA_DIR"), m_data);
        m_environment.insert(QStringLiteral("VEMPARISTO_CONFIG_DIR"), m_root.filePath(QStringLiteral("config")));
        m_environment.insert(QStringLiteral("VEMPARISTO_SECRET_BACKEND"), QStringLiteral("memory"));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        m_environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        m_environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    }
    ~Launches()
    {
        for (const auto &process : m_processes) {
            if (process->state() == QProcess::NotRunning)
                continue;
            signal(process.get(), SIGCONT);
            process->kill();
            process->waitForFinished(hangTimeoutMs);
        }
    }

    // Sends `number` to `process` alone (never to a process group: a process that has ended has no
    // number, and 0 would name the test's own group).
    static bool signal(QProcess *process, int number)
    {
        const qint64 pid = process->processId();
        return pid > 0 && ::kill(pid_t(pid), number) == 0;
    }

    QString runtime() const { return m_runtime; }
    QString data() const { return m_data; }
    QString root() const { return m_root.path(); }
    QProcessEnvironment &environment() { return m_environment; }

    QProcess *start(const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_environment);
        process->start(QStringLiteral(VEMPARISTO_APP_PATH), arguments);
        EXPECT_TRUE(process->waitForStarted(hangTimeoutMs));
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // Everything `process` has written to standard output so far.
    QByteArray output(QProcess *process)
    {
        QByteArray &kept = m_output[process];
        kept += process->readAllStandardOutput();
        return kept;
    }

    bool waitForLine(QProcess *process, const QByteArray &line)
    {
        return waitUntil([&] { return output(process).contains(line + '\n'); });
    }

    // A launch that does not start says why on standard error and in a window of its own, which
    // stays until the student closes it (here: until the test ends the process). Its message, or
    // empty when it ended on its own.
    QString refusal(QProcess *process)
    {
        QByteArray said;
        EXPECT_TRUE(waitUntil([&] {
            said += process->readAllStandardError();
            return said.endsWith('\n') || process->state() == QProcess::NotRunning;
        }));
        if (process->state() == QProcess::NotRunning) {
            ADD_FAILURE() << "ended on its own: " << said.toStdString();
            return {};
        }
        process->terminate();
        EXPECT_TRUE(process->waitForFinished(hangTimeoutMs));
        return QString::fromUtf8(said);
    }

    // Waits until a later launch handed over to the app has ended. Until the app has started, the
    // launch waits for it as long as a start may take (SingleInstance::startTimeout), which a
    // loaded machine may need: a window already shown does not mean the start is over.
    static bool handedOver(QProcess *launch)
    {
        return launch->waitForFinished(int(SingleInstance::startTimeout.count()) + hangTimeoutMs);
    }

    // The first app is up and serving: a launch handed over to it is taken.
    QProcess *startServing()
    {
        QProcess *first = start({QStringLiteral("--uitesting")});
        EXPECT_TRUE(waitUntil([&] { return !sockets().isEmpty(); })) << first->readAllStandardError().toStdString();
        QProcess *probe = start({QStringLiteral("vemparisto://probe")});
        EXPECT_TRUE(handedOver(probe));
        EXPECT_EQ(probe->exitCode(), 0) << probe->readAllStandardError().toStdString();
        EXPECT_TRUE(waitForLine(first, "Received URL: vemparisto://probe")) << output(first).toStdString();
        return first;
    }

    QStringList sockets() const { return QDir(m_runtime).entryList({QStringLiteral("vemparisto-*.socket")}, QDir::System); }

private:
    // Short: the app's socket goes into the runtime folder only where its address fits.
    ShortFolder m_root;
    QString m_runtime;
    QString m_data;
    QProcessEnvironment m_environment;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::map<QProcess *, QByteArray> m_output;
};

} // namespace

// The second launch with an address hands it to the first and exits at once with success; the
// first prints the line it would print at launch, without the address's secret part.
TEST(ShellSingleInstanceProcess, ASecondLaunchPassesItsAddressToTheFirst)
{
    Launches launches;
    QProcess *first = launches.start({QStringLiteral("--uitesting")});
    ASSERT_TRUE(waitUntil([&] { return !launches.sockets().isEmpty(); })) << first->readAllStandardError().toStdString();
    QProcess *second = launches.start({QStringLiteral("vemparisto://oauth/callback?code=SECRETCODE")});
    // Exiting on its own while the first runs: it never opened a window of its own.
    ASSERT_TRUE(Launches::handedOver(second));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    EXPECT_FALSE(second->readAllStandardOutput().contains("Received URL"));

    ASSERT_TRUE(launches.waitForLine(first, "Received URL: vemparisto://oauth/callback"))
        << launches.output(first).toStdString();
    EXPECT_FALSE(launches.output(first).contains("SECRETCODE"));
    EXPECT_EQ(first->state(), QProcess::Running);
}

// Launches started in the same instant: exactly one app runs, the others exit with success, and
// the app that runs has every launch's address.
TEST(ShellSingleInstanceProcess, LaunchesStartedTogetherGiveOneAppAndEveryAddressArrives)
{
    constexpr int count = 8;
    Launches launches;
    std::vector<QProcess *> started;
    for (int i = 0; i < count; ++i)
        started.push_back(launches.start({QStringLiteral("--uitesting"), QStringLiteral("vemparisto://launch/%1").arg(i)}));

    const auto running = [&] {
        return std::count_if(started.begin(), started.end(), [](QProcess *p) { return p->state() != QProcess::NotRunning; });
    };
    ASSERT_TRUE(waitUntil([&] { return running() <= 1; }));
    ASSERT_EQ(running(), 1);
    QProcess *app = nullptr;
    for (QProcess *process : started) {
        if (process->state() != QProcess::NotRunning) {
            app = process;
            continue;
        }
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(launches.waitForLine(app, QStringLiteral("Received URL: vemparisto://launch/%1").arg(i).toUtf8()))
            << launches.output(app).toStdString();
}

// A running app that is stopped (kill -STOP) still holds its data folder: later launches say so
// (in a window of their own) instead of vanishing or opening a second app, its socket stays, and
// once it runs again it takes the next launch, never one that already gave up.
TEST(ShellSingleInstanceProcess, AStoppedAppIsNeverReplaced)
{
    Launches launches;
    QProcess *first = launches.startServing();
    const QStringList socketsBefore = launches.sockets();
    ASSERT_EQ(socketsBefore.size(), 1);

    ASSERT_EQ(first->state(), QProcess::Running);
    ASSERT_TRUE(Launches::signal(first, SIGSTOP));
    std::vector<QProcess *> refused;
    for (int i = 0; i < 3; ++i)
        refused.push_back(launches.start({QStringLiteral("vemparisto://while-stopped/%1").arg(i)}));
    for (QProcess *launch : refused) {
        const QString message = launches.refusal(launch);
        EXPECT_TRUE(message.contains(QStringLiteral("already open on this data folder (process %1) but did not answer")
                                         .arg(first->processId())))
            << message.toStdString();
    }
    EXPECT_EQ(launches.sockets(), socketsBefore);

    ASSERT_TRUE(Launches::signal(first, SIGCONT));
    QProcess *after = launches.start({QStringLiteral("vemparisto://after")});
    ASSERT_TRUE(after->waitForFinished(hangTimeoutMs));
    EXPECT_EQ(after->exitCode(), 0) << after->readAllStandardError().toStdString();
    EXPECT_TRUE(launches.waitForLine(first, "Received URL: vemparisto://after"));
    EXPECT_FALSE(launches.output(first).contains("while-stopped"));
    EXPECT_EQ(first->state(), QProcess::Running);
}

// Where no socket can be made, the app runs without one and a later launch on the same data
// still does not open a second app: it says at once that it cannot reach the app, and that its
// address was not opened. Qt refuses a runtime folder that is not exactly owner-only, and root
// writes into a read-only folder all the same; a runtime folder and a data folder whose paths are
// too long for a socket's address leave no socket to make for anyone.
TEST(ShellSingleInstanceProcess, WhereNoSocketCanBeMadeTheDataFolderStillHasOneApp)
{
    QTemporaryDir root;
    Launches launches(root.filePath(QString(100, u'r')), root.filePath(QString(100, u'd')));

    QProcess *first = launches.start({QStringLiteral("--uitesting"), QStringLiteral("vemparisto://first")});
    ASSERT_TRUE(launches.waitForLine(first, "Received URL: vemparisto://first"));
    QProcess *second = launches.start({QStringLiteral("vemparisto://second")});
    const QString message = launches.refusal(second);
    EXPECT_TRUE(message.contains(QStringLiteral("cannot reach it"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("address was not opened: vemparisto://second"))) << message.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(launches.sockets().isEmpty());
    EXPECT_TRUE(QDir(launches.data()).entryList({QStringLiteral("*.socket")}, QDir::System).isEmpty());
    EXPECT_FALSE(launches.output(first).contains("vemparisto://second"));
}

// No XDG_RUNTIME_DIR, and where Qt would make a runtime folder under the temporary folder another
// user's file instead: Qt gives no runtime folder. Another user listening where a socket in the
// shared temporary folder would be hears nothing of a later launch, whose sign-in address reaches
// the open app.
TEST(ShellSingleInstanceProcess, WithoutARuntimeFolderALaunchsAddressReachesOnlyTheApp)
{
    Launches launches;
    const QString temporary = launches.root() + QStringLiteral("/tmp");
    ASSERT_TRUE(QDir().mkpath(temporary));
    const passwd *user = ::getpwuid(::geteuid());
    ASSERT_TRUE(user);
    QFile othersRuntime(temporary + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user->pw_name));
    ASSERT_TRUE(othersRuntime.open(QIODevice::WriteOnly));
    launches.environment().remove(QStringLiteral("XDG_RUNTIME_DIR"));
    launches.environment().insert(QStringLiteral("TMPDIR"), temporary);

    // The app's socket is in its data folder, which is the user's alone.
    QProcess *first = launches.start({QStringLiteral("--uitesting")});
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(launches.data() + QStringLiteral("/vemparisto.socket")); }))
        << first->readAllStandardError().toStdString();
    QProcess *probe = launches.start({QStringLiteral("vemparisto://probe")});
    ASSERT_TRUE(Launches::handedOver(probe));
    ASSERT_TRUE(launches.waitForLine(first, "Received URL: vemparisto://probe"));

    // A name anyone can compute from the data folder, in the folder anyone may write.
    const QByteArray key = QCryptographicHash::hash(QDir(launches.data()).absolutePath().toUtf8(),
                                                    QCryptographicHash::Sha256).toHex().left(16);
    const QString shared = temporary + QStringLiteral("/vemparisto-") + QString::fromLatin1(key) + QStringLiteral(".socket");
    QLocalServer::removeServer(shared);
    QLocalServer eavesdropper;
    ASSERT_TRUE(eavesdropper.listen(shared));

    int heard = 0;
    QProcess *second = launches.start({QStringLiteral("vemparisto://oauth/callback?code=SECRETCODE")});
    ASSERT_TRUE(waitUntil([&] {
        while (QLocalSocket *launch = eavesdropper.nextPendingConnection()) {
            ++heard;
            launch->write(LaunchWire::greeting);
        }
        return second->state() == QProcess::NotRunning;
    }));
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    EXPECT_TRUE(launches.waitForLine(first, "Received URL: vemparisto://oauth/callback"))
        << launches.output(first).toStdString();
    EXPECT_FALSE(eavesdropper.waitForNewConnection(0));
    // Nothing of the app's is in the shared folder.
    EXPECT_EQ(QDir(temporary).entryList({QStringLiteral("vemparisto*")}, QDir::System | QDir::Files),
              QStringList{QStringLiteral("vemparisto-") + QString::fromLatin1(key) + QStringLiteral(".socket")});
}

// A later launch from another login session (ssh, su, sudo), which looks for the app's socket in
// another runtime folder, or in one that is missing: it says at once that it cannot reach the open
// app, where the app listens and what to do, instead of waiting for an app "still starting".
TEST(ShellSingleInstanceProcess, ALaunchFromAnotherSessionSaysAtOnceItCannotReachTheApp)
{
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "its runtime folder is missing" : "another session's runtime folder");
        Launches launches;
        QProcess *first = launches.startServing();
        const ShortFolder otherSession;
        const QString otherRuntime = otherSession.filePath(missing ? QStringLiteral("missing") : QStringLiteral("run"));
        if (!missing) {
            ASSERT_TRUE(QDir().mkdir(otherRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        launches.environment().insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime);
        QProcess *later = launches.start({QStringLiteral("vemparisto://from-another-session")});
        const QString message = launches.refusal(later);
        EXPECT_TRUE(message.contains(QStringLiteral("(process %1), but this launch cannot reach it: it takes launches on %2/")
                                         .arg(first->processId())
                                         .arg(launches.runtime())))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("start Vemparisto with it from the session Vemparisto was opened in")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("This launch's address was not opened: vemparisto://from-another-session")))
            << message.toStdString();
        EXPECT_EQ(first->state(), QProcess::Running);
    }
}

namespace {

// A virtual X display of the test's own, and a client that watches its root window as a window
// manager would: which windows are mapped, and which messages clients send to the root.
class WatchedDisplay
{
public:
    WatchedDisplay()
    {
        // Xvfb names the display it found free on the descriptor it is given.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1280x900x24")});
        if (!m_server.waitForStarted(hangTimeoutMs))
            return;
        QByteArray number;
        if (!waitUntil([&] { number += m_server.readAllStandardOutput(); return number.contains('\n') || m_server.state() == QProcess::NotRunning; }))
            return;
        m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        m_connection = xcb_connect(m_name.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // Structure notifications of the root too: clients answer a ping to the root with that mask.
        const uint32_t mask =
            XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_startupBegin = atom("_NET_STARTUP_INFO_BEGIN");
        m_startupMore = atom("_NET_STARTUP_INFO");
        m_activeWindow = atom("_NET_ACTIVE_WINDOW");
        m_netWmState = atom("_NET_WM_STATE");
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        xcb_flush(m_connection);
    }
    ~WatchedDisplay()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_server.terminate();
        m_server.waitForFinished(hangTimeoutMs);
    }

    bool isUp() const { return m_connection && !xcb_connection_has_error(m_connection); }
    QString name() const { return m_name; }

    // Reads what has arrived since the last call.
    void poll()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY) {
                mapped.push_back(reinterpret_cast<xcb_map_notify_event_t *>(event)->window);
            } else if (type == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                if (message->type == m_startupBegin || message->type == m_startupMore) {
                    if (message->type == m_startupBegin)
                        m_pending.clear();
                    m_pending.append(reinterpret_cast<const char *>(message->data.data8), 20);
                    if (const qsizetype end = m_pending.indexOf('\0'); end >= 0) {
                        startupMessages.append(QString::fromUtf8(m_pending.first(end)));
                        m_pending.clear();
                    }
                } else if (message->type == m_activeWindow) {
                    focusRequests.push_back({message->window, message->data.data32[1]});
                } else if (message->type == m_netWmState) {
                    stateRequests.push_back({message->window, message->data.data32[0], message->data.data32[1],
                                             message->data.data32[2]});
                } else if (message->type == m_protocols && message->data.data32[0] == m_ping) {
                    pingReplies.push_back(message->data.data32[1]);
                }
            }
            std::free(event);
        }
    }

    // Does what a window manager does when the student minimizes `window` (maximized before, or
    // not): marks it iconic (and maximized) and takes it off the screen.
    void minimize(xcb_window_t window, bool maximized)
    {
        if (maximized) {
            const xcb_atom_t states[] = {atom("_NET_WM_STATE_MAXIMIZED_VERT"), atom("_NET_WM_STATE_MAXIMIZED_HORZ")};
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_netWmState, XCB_ATOM_ATOM, 32, 2, states);
        }
        const quint32 iconic[] = {3, XCB_WINDOW_NONE}; // IconicState, no icon window
        const xcb_atom_t wmState = atom("WM_STATE");
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2, iconic);
        xcb_unmap_window(m_connection, window);
        xcb_flush(m_connection);
    }

    // Pings `window`'s client: its answer, once it arrives, says it has handled every event that
    // reached it before the ping.
    void ping(xcb_window_t window, quint32 serial)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_protocols;
        event.data.data32[0] = m_ping;
        event.data.data32[1] = serial;
        event.data.data32[2] = window;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    // Two pings answered one after the other: the second is handled in a later turn of the
    // client's event loop than the first, so what the events before the first changed in the
    // client has been delivered inside it too.
    bool settle(xcb_window_t window)
    {
        for (int round = 0; round < 2; ++round) {
            const quint32 serial = ++m_lastPing;
            ping(window, serial);
            if (!waitUntil([&] {
                    poll();
                    return std::find(pingReplies.begin(), pingReplies.end(), serial) != pingReplies.end();
                }))
                return false;
        }
        return true;
    }

    qsizetype mapsOf(xcb_window_t window) const { return std::count(mapped.begin(), mapped.end(), window); }

    // Asks `window`'s client to close it, as a window manager's close button does.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_protocols;
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    // Whether the last request about the maximized state of `window` was to keep it maximized.
    std::optional<bool> keptMaximized(xcb_window_t window)
    {
        const xcb_atom_t horizontal = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        std::optional<bool> kept;
        for (const StateRequest &request : stateRequests) {
            if (request.window == window && (request.first == horizontal || request.second == horizontal))
                kept = request.action == 1; // _NET_WM_STATE_ADD
        }
        return kept;
    }

    struct FocusRequest
    {
        xcb_window_t window;
        quint32 time;
    };
    struct StateRequest
    {
        xcb_window_t window;
        quint32 action;
        xcb_atom_t first;
        xcb_atom_t second;
    };
    std::vector<xcb_window_t> mapped;
    QStringList startupMessages;
    std::vector<FocusRequest> focusRequests;
    std::vector<StateRequest> stateRequests;
    std::vector<quint32> pingReplies;

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    QProcess m_server;
    QString m_name;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_startupBegin = XCB_ATOM_NONE;
    xcb_atom_t m_startupMore = XCB_ATOM_NONE;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
    xcb_atom_t m_netWmState = XCB_ATOM_NONE;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_ping = XCB_ATOM_NONE;
    quint32 m_lastPing = 0;
    QByteArray m_pending;
};

} // namespace

// The app opened by a first launch on `display` (later launches go to the same display), and its
// window once mapped.
static void openOn(WatchedDisplay &display, Launches &launches, QProcess *&first, xcb_window_t &window)
{
    ASSERT_TRUE(display.isUp());
    launches.environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    launches.environment().insert(QStringLiteral("DISPLAY"), display.name());
    first = launches.start({QStringLiteral("--uitesting")});
    ASSERT_TRUE(waitUntil([&] { display.poll(); return !display.mapped.empty(); }))
        << first->readAllStandardError().toStdString();
    window = display.mapped.back();
}

// A launch from the desktop (with the startup id the launcher gave it) that finds the app open:
// the open window asks for the focus with the time of the student's click, which focus-stealing
// prevention accepts, and the launch's busy feedback ends.
TEST(ShellSingleInstanceProcess, TheOpenWindowTakesALaterLaunchsFocusAndEndsItsFeedback)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    WatchedDisplay display;
    Launches launches;
    QProcess *first = nullptr;
    xcb_window_t window = 0;
    ASSERT_NO_FATAL_FAILURE(openOn(display, launches, first, window));

    launches.environment().insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("launcher-7_TIME4242"));
    QProcess *later = launches.start({QStringLiteral("vemparisto://from-the-desktop")});
    ASSERT_TRUE(Launches::handedOver(later)) << "later: " << later->readAllStandardError().toStdString()
                                                       << "\nfirst: " << first->readAllStandardError().toStdString();
    EXPECT_EQ(later->exitCode(), 0) << later->readAllStandardError().toStdString();

    ASSERT_TRUE(waitUntil([&] {
        display.poll();
        return !display.startupMessages.isEmpty() && !display.focusRequests.empty();
    })) << first->readAllStandardError().toStdString();
    EXPECT_EQ(display.startupMessages, QStringList{QStringLiteral("remove: ID=launcher-7_TIME4242")});
    EXPECT_EQ(display.focusRequests.back().window, window);
    EXPECT_EQ(display.focusRequests.back().time, 4242u);
    EXPECT_TRUE(launches.waitForLine(first, "Received URL: vemparisto://from-the-desktop"));
}

// A later launch brings the window back from being minimized, as it was before: a maximized
// window stays maximized. (The display has no window manager: the test minimizes the window as
// one would, and sees the app map it again and what it asks of its maximized state.)
TEST(ShellSingleInstanceProcess, ALaterLaunchBringsAMinimizedWindowBackAsItWas)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    for (const bool maximized : {false, true}) {
        SCOPED_TRACE(maximized ? "maximized before" : "normal before");
        WatchedDisplay display;
        Launches launches;
        QProcess *first = nullptr;
        xcb_window_t window = 0;
        ASSERT_NO_FATAL_FAILURE(openOn(display, launches, first, window));
        display.minimize(window, maximized);
        ASSERT_TRUE(display.settle(window)) << first->readAllStandardError().toStdString();
        const qsizetype mapsBefore = display.mapsOf(window);
        const auto keptBefore = display.keptMaximized(window);

        QProcess *later = launches.start({QStringLiteral("vemparisto://from-the-dock")});
        ASSERT_TRUE(Launches::handedOver(later));
        EXPECT_EQ(later->exitCode(), 0) << later->readAllStandardError().toStdString();
        ASSERT_TRUE(launches.waitForLine(first, "Received URL: vemparisto://from-the-dock"));
        // Mapped again: back on the screen.
        EXPECT_TRUE(waitUntil([&] { display.poll(); return display.mapsOf(window) > mapsBefore; }));
        ASSERT_TRUE(display.settle(window));
        if (maximized)
            EXPECT_EQ(display.keptMaximized(window), std::optional<bool>(true));
        else
            EXPECT_EQ(display.keptMaximized(window), keptBefore);
    }
}

// A launch that cannot start shows why in a window of its own, not only on standard error, and
// ends (with an error) once the student closes it. Here the open app has no socket to be reached
// by (paths too long for a socket's address).
TEST(ShellSingleInstanceProcess, ALaunchThatCannotStartSaysWhyInAWindow)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    WatchedDisplay display;
    QTemporaryDir root;
    Launches launches(root.filePath(QString(100, u'r')), root.filePath(QString(100, u'd')));
    QProcess *first = nullptr;
    xcb_window_t appWindow = 0;
    ASSERT_NO_FATAL_FAILURE(openOn(display, launches, first, appWindow));

    QProcess *second = launches.start({QStringLiteral("vemparisto://from-the-browser")});
    ASSERT_TRUE(waitUntil([&] {
        display.poll();
        return std::any_of(display.mapped.begin(), display.mapped.end(), [&](xcb_window_t w) { return w != appWindow; })
            || second->state() == QProcess::NotRunning;
    })) << second->readAllStandardError().toStdString();
    ASSERT_EQ(second->state(), QProcess::Running) << second->readAllStandardError().toStdString();
    const xcb_window_t told = *std::find_if(display.mapped.begin(), display.mapped.end(),
                                            [&](xcb_window_t w) { return w != appWindow; });
    EXPECT_TRUE(second->readAllStandardError().contains("cannot reach it"));

    display.close(told);
    ASSERT_TRUE(second->waitForFinished(hangTimeoutMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_EQ(first->state(), QProcess::Running);
}

// A launch that finds its data folder held by an app still starting says so in a window while it
// waits, and its address is not lost: here the holder goes away instead of answering, and the
// launch becomes the app, with its address.
TEST(ShellSingleInstanceProcess, AWaitingLaunchSaysSoAndKeepsItsAddress)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    WatchedDisplay display;
    ASSERT_TRUE(display.isUp());
    Launches launches;
    ASSERT_TRUE(QDir().mkpath(launches.data()));
    // An app that holds the data folder and listens not yet: it is starting.
    auto holder = std::make_unique<FileLock>(launches.data() + QStringLiteral("/vemparisto.lock"));
    ASSERT_EQ(holder->tryLock(), FileLock::Outcome::acquired);
    launches.environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    launches.environment().insert(QStringLiteral("DISPLAY"), display.name());

    QProcess *waiting = launches.start({QStringLiteral("--uitesting"), QStringLiteral("vemparisto://waited/for")});
    ASSERT_TRUE(waitUntil([&] {
        display.poll();
        return !display.mapped.empty() || waiting->state() == QProcess::NotRunning;
    })) << waiting->readAllStandardError().toStdString();
    ASSERT_EQ(waiting->state(), QProcess::Running);
    EXPECT_FALSE(launches.output(waiting).contains("Received URL"));

    holder.reset();
    EXPECT_TRUE(launches.waitForLine(waiting, "Received URL: vemparisto://waited/for"))
        << waiting->readAllStandardError().toStdString();
    EXPECT_EQ(waiting->state(), QProcess::Running);
}
