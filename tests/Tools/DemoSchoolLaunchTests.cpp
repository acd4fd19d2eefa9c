// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Starting the demo school so that a second demo run finds the first one's session: a fixed
// default port (overridable), a clear word when it is taken, and web sessions kept in a file.
#include "DemoSchoolTestSupport.h"

#include "demo-school/CommandLine.h"
#include "support/HttpClientWaits.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <map>
#include <regex>

#include <sys/stat.h>

using namespace demoschool;
using namespace demoschool::testing;

namespace {

// Runs parseCommandLine with an environment read only from the given map, so the tests never
// depend on the real process environment.
std::variant<LaunchSettings, EarlyExit> parse(std::vector<std::string> arguments,
                                              std::map<std::string, std::string> environment = {})
{
    // The map is captured by value. A name missing from it gives nullopt, which differs from a
    // name present with an empty value.
    return parseCommandLine(arguments, [environment](const std::string &name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        return found == environment.end() ? std::nullopt : std::optional(found->second);
    });
}

// A port that was free a moment ago (tests never use a fixed one).
int freePort()
{
    // listen with no port lets the system choose one. The port is freed again on close, so another
    // process could take it before the test does.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return -1;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// The rows set out the order of precedence: the option beats the environment, which beats the
// built-in default, for each port separately. 0 stands for any free port, and an empty variable
// counts as unset.
TEST(DemoSchoolLaunch, ThePortIsFixedUnlessAnOptionOrTheEnvironmentSaysOtherwise)
{
    struct Case
    {
        const char *label;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        int port;
        int identityProviderPort;
    };
    // In "the option wins", --port 9200 overrides 9100 from the environment, and --idp-port 0 is
    // taken although no variable names it.
    const Case cases[] = {
        {"defaults", {}, {}, defaultPort, defaultIdentityProviderPort},
        {"environment", {}, {{portVariable, "9100"}, {identityProviderPortVariable, "9101"}}, 9100, 9101},
        {"an empty variable is no setting", {}, {{portVariable, ""}}, defaultPort, defaultIdentityProviderPort},
        {"the option wins", {"--port", "9200", "--idp-port", "0"}, {{portVariable, "9100"}}, 9200, 0},
        {"any free port", {"--port", "0"}, {}, 0, defaultIdentityProviderPort},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const auto parsed = parse(c.arguments, c.environment);
        ASSERT_TRUE(std::holds_alternative<LaunchSettings>(parsed));
        EXPECT_EQ(std::get<LaunchSettings>(parsed).port, c.port);
        EXPECT_EQ(std::get<LaunchSettings>(parsed).options.identityProviderPort, c.identityProviderPort);
    }
    // Each of these inputs must end in EarlyExit with code 2: a port out of range, a non-numeric
    // port, a negative port from the environment, an option with no value, a zero budget, a
    // non-finite refill, an impossible date and an unknown option.
    for (const auto &bad : std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>>{
             {{"--port", "70000"}, {}}, {{"--port", "x"}, {}}, {{}, {{portVariable, "-1"}}}, {{"--port"}, {}},
             {{"--request-budget", "0"}, {}}, {{"--budget-refill", "inf"}, {}}, {{"--today", "2025-02-30"}, {}},
             {{"--what"}, {}}}) {
        const auto parsed = parse(bad.first, bad.second);
        ASSERT_TRUE(std::holds_alternative<EarlyExit>(parsed));
        EXPECT_EQ(std::get<EarlyExit>(parsed).exitCode, 2);
    }
    // Giving a request budget switches throttling on. 120 becomes highWater, 5 outflowPerSecond,
    // and 2.5 is kept as a fractional requestCost.
    const auto budget = parse({"--request-budget", "120", "--budget-refill", "5", "--request-cost", "2.5"});
    const ThrottleSettings &throttle = std::get<LaunchSettings>(budget).options.throttle;
    EXPECT_TRUE(throttle.enabled);
    EXPECT_EQ(throttle.highWater, 120);
    EXPECT_EQ(throttle.outflowPerSecond, 5);
    EXPECT_EQ(throttle.requestCost, 2.5);
    // --help also exits early, but with code 0.
    EXPECT_EQ(std::get<EarlyExit>(parse({"--help"})).exitCode, 0);
}

TEST(DemoSchoolLaunch, ATakenPortFallsBackAndSaysTheStoredSessionCannotBeReused)
{
    // Another demo school already listens there (a second demo run, say).
    DemoSchoolServer first(Options{.today = fixedToday});
    // start() returns the port it bound, and the test needs a positive one to occupy.
    const int taken = first.start();
    ASSERT_GT(taken, 0);

    DemoSchoolServer school(Options{.today = fixedToday});
    // startOrFallBack, asked for a taken port, must bind a different one, report fellBack, and
    // make port() report the new port.
    const auto started = school.startOrFallBack("127.0.0.1", taken);
    ASSERT_GT(started.port, 0);
    EXPECT_TRUE(started.fellBack);
    EXPECT_NE(started.port, taken);
    EXPECT_EQ(school.port(), started.port);

    // The notice has to name both the taken port and the one used instead. It must also say the
    // stored session cannot be reused and mention Disconnect Canvas.
    const std::string notice = fallbackNotice("127.0.0.1", taken, started.port);
    EXPECT_NE(notice.find("port " + std::to_string(taken) + " is in use"), std::string::npos) << notice;
    EXPECT_NE(notice.find("port " + std::to_string(started.port) + " instead"), std::string::npos) << notice;
    EXPECT_NE(notice.find("cannot be reused"), std::string::npos) << notice;
    EXPECT_NE(notice.find("Disconnect Canvas"), std::string::npos) << notice;

    // A free port is taken as asked.
    const int free = freePort();
    DemoSchoolServer other(Options{.today = fixedToday});
    const auto exact = other.startOrFallBack("127.0.0.1", free);
    EXPECT_EQ(exact.port, free);
    EXPECT_FALSE(exact.fellBack);
}

TEST(DemoSchoolLaunch, WebSessionsOutliveARestartThroughTheSessionsFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string file = (folder.path() + QStringLiteral("/sessions.json")).toStdString();
    Options options{.today = fixedToday};
    // With a sessions file set, web sign-ins are stored there and read back by a later server
    // built from the same options.
    options.sessionsFile = file;

    std::string cookie;
    std::string csrf;
    int port = 0;
    {
        DemoSchoolServer school(options);
        ASSERT_TRUE(school.keepsWebSessionsInFile());
        port = school.start();
        ASSERT_GT(port, 0);
        // Sign in the way a browser does: school → provider → ticket back to the school.
        httplib::Client provider(school.identityProviderUrl());
        waitOnlyForHangs(provider);
        const auto form = provider.Post("/idp/login", "username=student&password=student",
                                        "application/x-www-form-urlencoded");
        ASSERT_TRUE(form);
        const std::smatch ticket = [&] {
            std::smatch match;
            // The provider's answer to the login form holds a hidden ticket field, and group 1
            // captures its value.
            std::regex_search(form->body, match, std::regex(R"re(name="ticket" value="([^"]+)")re"));
            return match;
        }();
        ASSERT_FALSE(ticket.empty());
        httplib::Client schoolClient(school.baseUrl());
        waitOnlyForHangs(schoolClient);
        const auto callback = schoolClient.Post("/login/callback", "ticket=" + ticket[1].str(),
                                                "application/x-www-form-urlencoded");
        ASSERT_TRUE(callback);
        const std::string setCookie = callback->get_header_value("Set-Cookie");
        // Posting the ticket to the school's callback sets the session cookie. Only the name=value
        // part before the first ';' is kept, as a browser would send it.
        cookie = setCookie.substr(0, setCookie.find(';'));
        const auto dashboard = schoolClient.Get("/", {{"Cookie", cookie}});
        std::smatch meta;
        // The dashboard embeds a CSRF token in a meta tag. API calls made with the cookie send it
        // as X-CSRF-Token.
        ASSERT_TRUE(std::regex_search(dashboard->body, meta, std::regex(R"re(name="csrf-token" content="([^"]+)")re")));
        csrf = meta[1].str();
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Masking with 0777 leaves the permission bits, which must grant read and write to the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the sessions are the student's";

    DemoSchoolServer again(options);
    // The restarted server must bind the very port the first one used.
    ASSERT_EQ(again.start("127.0.0.1", port), port);
    httplib::Client client(again.baseUrl());
    waitOnlyForHangs(client);
    const auto profile = client.Get("/api/v1/users/self/profile", {{"Cookie", cookie}, {"X-CSRF-Token", csrf}});
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->status, 200) << "the restarted school still knows the sign-in";

    // Signing out ends it for good, also across the next restart.
    again.endAllWebSessions();
    again.stop();
    DemoSchoolServer third(options);
    ASSERT_GT(third.start(), 0);
    httplib::Client late(third.baseUrl());
    waitOnlyForHangs(late);
    EXPECT_EQ(late.Get("/api/v1/users/self/profile", {{"Cookie", cookie}, {"X-CSRF-Token", csrf}})->status, 401);
}

// A file that holds no session list is neither used nor rewritten. The server reports
// keepsWebSessionsInFile false, and the bytes stay as written.
TEST(DemoSchoolLaunch, ASessionsFileThatIsNoSessionListIsLeftAlone)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/sessions.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("my notes, not sessions");
    file.close();
    Options options{.today = fixedToday};
    options.sessionsFile = path.toStdString();
    DemoSchoolServer school(options);
    EXPECT_FALSE(school.keepsWebSessionsInFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("my notes, not sessions"));
}
