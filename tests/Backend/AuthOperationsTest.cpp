// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The account operations against the backend stand-in over HTTP.
#include "BackendTestEnvironment.h"
#include "support/LogCapture.h"

#include <optional>

#include "Platform/DefaultsStore.h"
#include "Platform/SecretStore.h"

#include <QSignalSpy>

#include <mutex>

#include <nlohmann/json.hpp>

namespace {

using backend::Fault;

// Each test gets a fresh BackendTestEnvironment, and auth() always returns that environment's
// service. Calls made in one test therefore share one service and one recording server.
class AuthOperationsTest : public ::testing::Test
{
protected:
    AuthService &auth() { return env.auth(); }

    // Keeps the recorded requests whose path matches exactly, in the order they were recorded. The
    // result is a copy, so requests made later do not change a list already taken.
    std::vector<backend::RecordedRequest> requestsTo(const std::string &path)
    {
        std::vector<backend::RecordedRequest> matching;
        for (const auto &request : env.server().requests())
            if (request.path == path)
                matching.push_back(request);
        return matching;
    }

    BackendTestEnvironment env;
};

} // namespace

TEST_F(AuthOperationsTest, RegisterThenVerifyWithTheMailedCodeSignsIn)
{
    QSignalSpy loading(&auth(), &AuthService::isLoadingChanged);
    // The name is passed as an empty string; the check on the request body below shows that an
    // empty name is left out rather than sent.
    QCoro::waitFor(auth().registerAccount(QStringLiteral("New.Student@Example.edu"), QStringLiteral("long enough 1"),
                                          QStringLiteral("")));
    EXPECT_FALSE(auth().errorMessage()) << auth().errorMessage()->toStdString();
    EXPECT_TRUE(auth().needsEmailVerification());
    // The address as typed, not the backend's lower-cased copy.
    EXPECT_EQ(auth().pendingVerificationEmail(), QStringLiteral("New.Student@Example.edu"));
    EXPECT_FALSE(auth().isAuthenticated());
    EXPECT_FALSE(auth().isLoading());
    // Two changes means the loading flag went up once at the start and down once at the end of the
    // registration.
    EXPECT_EQ(loading.count(), 2);
    const auto registered = requestsTo("/v1/auth/register");
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_FALSE(nlohmann::json::parse(registered[0].body).contains("name")) << "an empty name is not sent";

    // The code is looked up under the lower-cased address, which is how the backend stores it.
    // verifyEmail is still given the address as typed, so the service must not depend on the case
    // of the address.
    const QString code = env.codeFor(QStringLiteral("new.student@example.edu"));
    ASSERT_EQ(code.size(), 6);
    QCoro::waitFor(auth().verifyEmail(QStringLiteral("New.Student@Example.edu"), code));
    EXPECT_FALSE(auth().errorMessage());
    EXPECT_TRUE(auth().isAuthenticated());
    EXPECT_FALSE(auth().needsEmailVerification());
    EXPECT_FALSE(auth().pendingVerificationEmail());
    ASSERT_TRUE(auth().currentUser());
    EXPECT_EQ(auth().currentUser()->email, QStringLiteral("new.student@example.edu"));
    // The access token goes to SecretStore, while the email goes to DefaultsStore in the
    // lower-cased form the backend returned.
    EXPECT_TRUE(SecretStore::shared().contains(AuthService::accessTokenKey));
    EXPECT_EQ(DefaultsStore::standard().string(AuthService::userEmailKey), QStringLiteral("new.student@example.edu"));
}

TEST_F(AuthOperationsTest, WrongCodeAndWrongPasswordShowTheBackendsWords)
{
    QCoro::waitFor(auth().registerAccount(BackendTestEnvironment::defaultEmail, BackendTestEnvironment::defaultPassword,
                                          QStringLiteral("Sam")));
    // A non-empty name is sent as the "name" field of the registration body.
    EXPECT_EQ(nlohmann::json::parse(requestsTo("/v1/auth/register").at(0).body).value("name", ""), "Sam");

    // "000000" is refused. The checks that follow show that the backend's own text is shown
    // instead of the fixed fallback sentence, and that the verification step stays open.
    QCoro::waitFor(auth().verifyEmail(BackendTestEnvironment::defaultEmail, QStringLiteral("000000")));
    ASSERT_TRUE(auth().errorMessage());
    EXPECT_FALSE(auth().errorMessage()->isEmpty());
    EXPECT_NE(*auth().errorMessage(), QStringLiteral("Verification failed. Please try again."));
    EXPECT_TRUE(auth().needsEmailVerification()) << "a failed verification keeps the step";
    EXPECT_FALSE(auth().isAuthenticated());

    // signIn must succeed so the account exists and can sign in. After signOut, the two logins
    // below differ only in the password.
    ASSERT_TRUE(env.signIn());
    auth().signOut();
    QCoro::waitFor(auth().login(BackendTestEnvironment::defaultEmail, QStringLiteral("not the password")));
    ASSERT_TRUE(auth().errorMessage());
    EXPECT_NE(*auth().errorMessage(), QStringLiteral("Login failed. Please try again."));
    EXPECT_FALSE(auth().isAuthenticated());
    EXPECT_FALSE(auth().needsEmailVerification());
    EXPECT_FALSE(auth().isLoading());

    // The correct password signs in and clears the error left by the failed attempt.
    QCoro::waitFor(auth().login(BackendTestEnvironment::defaultEmail, BackendTestEnvironment::defaultPassword));
    EXPECT_FALSE(auth().errorMessage());
    EXPECT_TRUE(auth().isAuthenticated());
}

TEST_F(AuthOperationsTest, LoginToAnUnverifiedAccountSwitchesToVerification)
{
    QCoro::waitFor(auth().registerAccount(BackendTestEnvironment::defaultEmail, BackendTestEnvironment::defaultPassword));
    // Clearing the verification step by hand means that only the login reply can turn it back on.
    auth().setNeedsEmailVerification(false);
    auth().setPendingVerificationEmail(std::nullopt);

    // A login to an unverified account does not sign in. It reopens verification for the address
    // given and sets an error message.
    QCoro::waitFor(auth().login(BackendTestEnvironment::defaultEmail, BackendTestEnvironment::defaultPassword));
    EXPECT_TRUE(auth().needsEmailVerification());
    EXPECT_EQ(auth().pendingVerificationEmail(), BackendTestEnvironment::defaultEmail);
    ASSERT_TRUE(auth().errorMessage());
    EXPECT_FALSE(auth().isAuthenticated());
}

TEST_F(AuthOperationsTest, PasswordResetWithTheMailedCodeLetsTheNewPasswordIn)
{
    ASSERT_TRUE(env.signIn());
    auth().signOut();
    QCoro::waitFor(auth().forgotPassword(BackendTestEnvironment::defaultEmail));
    EXPECT_FALSE(auth().errorMessage());
    // The reset code is read from the same place as the registration code, keyed by address.
    const QString code = env.codeFor(BackendTestEnvironment::defaultEmail);
    ASSERT_FALSE(code.isEmpty());

    QCoro::waitFor(auth().resetPassword(BackendTestEnvironment::defaultEmail, code, QStringLiteral("brand new pass")));
    EXPECT_FALSE(auth().errorMessage());
    EXPECT_FALSE(auth().isAuthenticated()) << "a reset does not sign in";

    QCoro::waitFor(auth().login(BackendTestEnvironment::defaultEmail, QStringLiteral("brand new pass")));
    EXPECT_TRUE(auth().isAuthenticated());
}

TEST_F(AuthOperationsTest, FailuresThatNeverReachedTheBackendShowTheFixedSentence)
{
    // A connection cut short, an unreadable 5xx page and a registration reply that is not JSON.
    env.server().injectFault("/v1/auth/login", Fault::dropped());
    // Each injected fault applies only to its own path, so each call below fails for its own
    // reason. A connection dropped before any reply gives the fixed login sentence.
    QCoro::waitFor(auth().login(BackendTestEnvironment::defaultEmail, BackendTestEnvironment::defaultPassword));
    EXPECT_EQ(auth().errorMessage(), QStringLiteral("Login failed. Please try again."));
    EXPECT_FALSE(auth().isLoading());

    env.server().injectFault("/v1/auth/forgot-password", Fault::withHtml(503));
    QCoro::waitFor(auth().forgotPassword(BackendTestEnvironment::defaultEmail));
    // An HTML error page is not read for a message; only its status appears, as in "Server error
    // (503).".
    EXPECT_EQ(auth().errorMessage(), QStringLiteral("Server error (503)."));

    // A 200 status whose body is not JSON still counts as a failed registration and opens no
    // verification step.
    env.server().injectFault("/v1/auth/register", Fault::withHtml(200));
    QCoro::waitFor(auth().registerAccount(BackendTestEnvironment::defaultEmail, BackendTestEnvironment::defaultPassword));
    EXPECT_EQ(auth().errorMessage(), QStringLiteral("Registration failed. Please try again."));
    EXPECT_FALSE(auth().needsEmailVerification());

    env.server().injectFault("/v1/auth/resend-verification", Fault::dropped());
    // The spy is created just before the resend, so a count of 0 means the resend did not touch
    // the loading flag at all.
    QSignalSpy loading(&auth(), &AuthService::isLoadingChanged);
    QCoro::waitFor(auth().resendVerification(BackendTestEnvironment::defaultEmail));
    EXPECT_EQ(auth().errorMessage(), QStringLiteral("Failed to resend code."));
    EXPECT_EQ(loading.count(), 0) << "resending leaves the loading flag alone";
}

TEST_F(AuthOperationsTest, ErrorStatusWithOnlyACodeReadsRequestFailed)
{
    // The error body has an "error" code but no "message", so the generic "Request failed." is
    // shown rather than the code.
    env.server().injectFault("/v1/auth/reset-password", Fault::withStatus(400, R"({"error":"invalid_code"})"));
    QCoro::waitFor(auth().resetPassword(BackendTestEnvironment::defaultEmail, QStringLiteral("1"), QStringLiteral("x")));
    EXPECT_EQ(auth().errorMessage(), QStringLiteral("Request failed."));
}

TEST_F(AuthOperationsTest, PlainHttpToAnOutsideHostIsRefusedBeforeAnyPasswordLeaves)
{
    // A plain-http address on a host that is not local makes login fail with the fixed sentence.
    // The empty request log shows the refusal happens before anything is sent.
    qputenv("VEMPARISTO_BACKEND_URL", "http://backend.example.invalid/v1");
    QCoro::waitFor(auth().login(BackendTestEnvironment::defaultEmail, BackendTestEnvironment::defaultPassword));
    EXPECT_EQ(auth().errorMessage(), QStringLiteral("Login failed. Please try again."));
    EXPECT_TRUE(env.server().requests().empty());
}

TEST_F(AuthOperationsTest, LogsCarryNoAddressPasswordCodeOrToken)
{
    // Holding the capture in an optional lets it be ended early by reset, so only the lines from
    // the calls above are checked.
    std::optional<LogCapture> log(std::in_place);
    ASSERT_TRUE(env.signIn());
    const QString code = env.codeFor(BackendTestEnvironment::defaultEmail);
    // The renewal, the wrong-password login and the dropped connection cover the success, refusal
    // and network-failure logging paths.
    QCoro::waitFor(auth().refreshSession());
    QCoro::waitFor(auth().login(BackendTestEnvironment::defaultEmail, QStringLiteral("wrong password 9")));
    env.server().injectFault("/v1/auth/login", Fault::dropped());
    QCoro::waitFor(auth().login(BackendTestEnvironment::defaultEmail, BackendTestEnvironment::defaultPassword));
    const QStringList captured = log->lines();
    log.reset();

    ASSERT_FALSE(captured.isEmpty()) << "the service logs its steps";
    // The refresh token is read after the renewal, so it is the latest one. If none is stored, "-"
    // is used in its place.
    const QStringList secrets = {BackendTestEnvironment::defaultEmail, BackendTestEnvironment::defaultPassword,
                                 QStringLiteral("wrong password 9"), code,
                                 SecretStore::shared().value(AuthService::refreshTokenKey).value_or(QStringLiteral("-"))};
    // Every captured line is checked against every secret, and any failing line is printed in
    // full.
    for (const QString &line : captured)
        for (const QString &secret : secrets)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}
