// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The e-mail verification screen's rules, driven against the backend stand-in.
#include "BackendTestEnvironment.h"

#include "Backend/AppAuthViewModel.h"
#include "Backend/AuthService.h"
#include "support/HangTimeout.h"
#include "support/Sentinels.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include <memory>

namespace {

using namespace std::chrono_literals;

TEST(EmailVerificationCode, ExactlySixPerceivedCharactersOfAnyKind)
{
    const struct
    {
        QString code;
        bool complete;
    } cases[] = {
        {QStringLiteral("12345"), false},
        {QStringLiteral("1234567"), false},
        {QStringLiteral("123456"), true},
        {QStringLiteral("abc def"), false},
        {QStringLiteral("ab cd "), true},
        {QString(QStringLiteral("🙂")).repeated(6), true},
        {QString(QStringLiteral("🙂")).repeated(3), false}, // six UTF-16 units, three characters
        {QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"), true},
        {QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EmailVerificationModel::isCodeComplete(c.code), c.complete) << c.code.toStdString();
}

class EmailVerificationModelTest : public ::testing::Test
{
protected:

    static inline const QString email = QStringLiteral("fresh@example.edu");

    // Registers through the form, which leaves the view on the verification screen.
    void registerThroughTheForm()
    {
        view->signIn()->selectMode(true);
        view->signIn()->setEmail(email);
        view->signIn()->setPassword(QStringLiteral("a long password"));
        view->signIn()->submit();
        env.waitForIdle();
        ASSERT_EQ(view->screen(), AppAuthViewModel::Screen::EmailVerification);
    }

    BackendTestEnvironment env;
    std::unique_ptr<AppAuthViewModel> view = std::make_unique<AppAuthViewModel>(env.auth());
    EmailVerificationModel &verification = *view->verification();
};

TEST_F(EmailVerificationModelTest, TheMailedCodeSignsIn)
{
    registerThroughTheForm();
    EXPECT_TRUE(verification.hasPendingEmail());
    EXPECT_FALSE(verification.canVerify());

    verification.setVerificationCode(env.codeFor(email));
    ASSERT_TRUE(verification.canVerify());
    verification.verify();
    EXPECT_FALSE(verification.canVerify()) << "no second press while the request runs";
    env.waitForIdle();

    EXPECT_TRUE(env.auth().isAuthenticated()) << view->errorMessage().toStdString();
    EXPECT_FALSE(env.auth().needsEmailVerification());
    EXPECT_FALSE(verification.hasPendingEmail());
}

TEST_F(EmailVerificationModelTest, ReturnInTheCodeFieldVerifiesOnlyAWholeCode)
{
    registerThroughTheForm();
    const QString code = env.codeFor(email);
    verification.setVerificationCode(code.left(5));
    const auto before = env.server().requests().size();
    verification.acceptCode();
    env.waitForIdle();
    EXPECT_EQ(env.server().requests().size(), before) << "five characters are not sent";
    EXPECT_FALSE(env.auth().isAuthenticated());

    verification.setVerificationCode(code);
    verification.acceptCode();
    env.waitForIdle();
    EXPECT_TRUE(env.auth().isAuthenticated()) << view->errorMessage().toStdString();
}

TEST_F(EmailVerificationModelTest, AWrongCodeShowsTheMessageAndKeepsTheCode)
{
    registerThroughTheForm();
    const QString right = env.codeFor(email);
    const QString wrong = right == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    verification.setVerificationCode(wrong);
    verification.verify();
    env.waitForIdle();

    EXPECT_FALSE(env.auth().isAuthenticated());
    EXPECT_TRUE(view->hasErrorMessage());
    EXPECT_EQ(verification.verificationCode(), wrong);
    EXPECT_EQ(view->screen(), AppAuthViewModel::Screen::EmailVerification);
}

TEST_F(EmailVerificationModelTest, ResendMailsANewCodeWithoutTheBusyStateAndEvenWhileBusy)
{
    registerThroughTheForm();
    QSignalSpy loading(&env.auth(), &AuthService::isLoadingChanged);
    verification.resend();
    EXPECT_TRUE(QTest::qWaitFor([&] { return env.requestsTo("/v1/auth/resend-verification") == 1; }, hangTimeoutMs));
    // A busy state would have begun with the request; the round trip and the queued calls give
    // the resend's answer its turn as well.
    env.roundTrip();
    passQueuedCalls();
    EXPECT_EQ(loading.count(), 0);

    // Pressed during a running verification, it still sends.
    env.server().injectFault("/v1/auth/verify-email", backend::Fault::delayed(300ms).limitedTo(1));
    verification.setVerificationCode(QStringLiteral("999999"));
    verification.verify();
    ASSERT_TRUE(env.auth().isLoading());
    verification.resend();
    EXPECT_TRUE(QTest::qWaitFor([&] { return env.requestsTo("/v1/auth/resend-verification") == 2; }, hangTimeoutMs));
    env.waitForIdle();
}

TEST_F(EmailVerificationModelTest, WithoutAPendingAddressNothingIsSent)
{
    env.auth().setNeedsEmailVerification(true);
    ASSERT_EQ(view->screen(), AppAuthViewModel::Screen::EmailVerification);
    EXPECT_FALSE(verification.hasPendingEmail());
    verification.setVerificationCode(QStringLiteral("123456"));
    verification.verify();
    verification.resend();
    env.roundTrip();
    EXPECT_EQ(env.requestsTo("/v1/auth/verify-email"), 0);
    EXPECT_EQ(env.requestsTo("/v1/auth/resend-verification"), 0);
    EXPECT_FALSE(env.auth().isLoading());
}

TEST_F(EmailVerificationModelTest, BackForgetsThePendingAddressAndTheCode)
{
    view->signIn()->setName(QStringLiteral("Ada"));
    registerThroughTheForm();
    verification.setVerificationCode(QStringLiteral("000000"));
    verification.verify();
    env.waitForIdle();
    ASSERT_TRUE(view->hasErrorMessage());

    verification.back();
    EXPECT_FALSE(env.auth().needsEmailVerification());
    EXPECT_FALSE(env.auth().pendingVerificationEmail().has_value());
    EXPECT_FALSE(view->hasErrorMessage());
    EXPECT_TRUE(verification.verificationCode().isEmpty());
    EXPECT_EQ(view->screen(), AppAuthViewModel::Screen::SignInForm);
    // The form is as it was left.
    EXPECT_TRUE(view->signIn()->isRegistering());
    EXPECT_EQ(view->signIn()->email(), email);
    EXPECT_EQ(view->signIn()->name(), QStringLiteral("Ada"));

    // Coming back to verification (a log-in to the unverified account) starts with an empty code.
    view->signIn()->selectMode(false);
    view->signIn()->submit();
    env.waitForIdle();
    EXPECT_EQ(view->screen(), AppAuthViewModel::Screen::EmailVerification);
    EXPECT_TRUE(verification.verificationCode().isEmpty());
}

TEST_F(EmailVerificationModelTest, TheScreenMayGoAwayWhileVerifying)
{
    registerThroughTheForm();
    env.server().injectFault("/v1/auth/verify-email", backend::Fault::delayed(200ms).limitedTo(1));
    verification.setVerificationCode(env.codeFor(email));
    verification.verify();
    view.reset();
    env.waitForIdle();
    EXPECT_TRUE(env.auth().isAuthenticated());
}

} // namespace
