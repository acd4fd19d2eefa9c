// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The password-reset flow's rules, driven against the backend stand-in.
#include "BackendTestEnvironment.h"

#include "Backend/AppAuthViewModel.h"
#include "Backend/AuthService.h"
#include "support/Sentinels.h"

#include <QTest>
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include <memory>

namespace {

using namespace std::chrono_literals;
using Step = PasswordResetModel::ForgotStep;

TEST(PasswordResetStepRules, EachStepAcceptsItsOwnInput)
{
    const struct
    {
        const char *label;
        Step step;
        QString email, code, password;
        bool acceptable;
    } cases[] = {
        {"address with both", Step::Email, QStringLiteral("a@b.c"), {}, {}, true},
        {"dot before the at sign", Step::Email, QStringLiteral("a.b@c"), {}, {}, true},
        {"at sign only", Step::Email, QStringLiteral("a@b"), {}, {}, false},
        {"dot only", Step::Email, QStringLiteral("a.b"), {}, {}, false},
        {"five-character code", Step::Code, {}, QStringLiteral("12345"), {}, false},
        {"six characters of any kind", Step::Code, {}, QStringLiteral("ab c 1"), {}, true},
        {"seven-character code", Step::Code, {}, QStringLiteral("1234567"), {}, false},
        {"seven-character password", Step::NewPassword, {}, {}, QStringLiteral("1234567"), false},
        {"eight-character password", Step::NewPassword, {}, {}, QStringLiteral("12345678"), true},
        {"eight emoji", Step::NewPassword, {}, {}, QString(QStringLiteral("🔒")).repeated(8), true},
        {"four emoji are four", Step::NewPassword, {}, {}, QString(QStringLiteral("🔒")).repeated(4), false},
        {"done needs nothing", Step::Done, {}, {}, {}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PasswordResetModel::isStepAcceptable(c.step, c.email, c.code, c.password), c.acceptable) << c.label;
}

class PasswordResetModelTest : public ::testing::Test
{
protected:

    // An existing, verified account that is signed out again.
    void makeAccount()
    {
        ASSERT_TRUE(env.signIn());
        env.auth().signOut();
    }

    void openFromForm(const QString &typedEmail)
    {
        view->signIn()->setEmail(typedEmail);
        view->startPasswordReset();
        ASSERT_EQ(view->screen(), AppAuthViewModel::Screen::PasswordReset);
    }

    BackendTestEnvironment env;
    // A machine where an account has signed in before: the form opens on Sign In.
    struct ReturningStudent
    {
        ReturningStudent() { AppAuthViewModel::rememberSignedIn(); }
    } returning;
    std::unique_ptr<AppAuthViewModel> view = std::make_unique<AppAuthViewModel>(env.auth());
    PasswordResetModel &reset = *view->passwordReset();
};

TEST_F(PasswordResetModelTest, TheWholeFlowSetsANewPassword)
{
    makeAccount();
    const QString address = BackendTestEnvironment::defaultEmail;
    view->signIn()->setPassword(QStringLiteral("typed in the form"));
    openFromForm(address);
    EXPECT_EQ(reset.forgotEmail(), address);
    EXPECT_EQ(reset.forgotStep(), Step::Email);
    EXPECT_EQ(reset.title(), QStringLiteral("Reset your password"));
    EXPECT_EQ(reset.buttonText(), QStringLiteral("Continue"));
    ASSERT_TRUE(reset.canSubmitStep());

    QCoro::waitFor(reset.runStep());
    ASSERT_EQ(reset.forgotStep(), Step::Code) << view->errorMessage().toStdString();
    EXPECT_EQ(reset.line(), QStringLiteral("Enter the 6-digit code sent to ") + address);
    EXPECT_FALSE(reset.canSubmitStep());

    reset.setForgotCode(env.codeFor(address));
    ASSERT_TRUE(reset.canSubmitStep());
    const auto requestsBefore = env.server().requests().size();
    QCoro::waitFor(reset.runStep());
    EXPECT_EQ(reset.forgotStep(), Step::NewPassword);
    EXPECT_EQ(env.server().requests().size(), requestsBefore) << "the code is checked only with the new password";
    EXPECT_EQ(reset.buttonText(), QStringLiteral("Update Password"));

    reset.setForgotNewPassword(QStringLiteral("1234567"));
    EXPECT_FALSE(reset.canSubmitStep());
    reset.setForgotNewPassword(QStringLiteral("a brand new password"));
    QCoro::waitFor(reset.runStep());
    ASSERT_EQ(reset.forgotStep(), Step::Done) << view->errorMessage().toStdString();
    EXPECT_EQ(reset.title(), QStringLiteral("Password updated"));
    EXPECT_EQ(reset.line(), QStringLiteral("You can now sign in with your new password"));
    EXPECT_EQ(reset.headerSymbol(), QStringLiteral("checkmark.circle"));
    EXPECT_FALSE(env.auth().isAuthenticated());

    // "Back to Sign In" returns to the form as it was left; the new password works there.
    reset.back();
    EXPECT_EQ(view->screen(), AppAuthViewModel::Screen::SignInForm);
    EXPECT_EQ(view->signIn()->email(), address);
    EXPECT_EQ(view->signIn()->password(), QStringLiteral("typed in the form"));
    view->signIn()->setPassword(QStringLiteral("a brand new password"));
    view->signIn()->submit();
    env.waitForIdle();
    EXPECT_TRUE(env.auth().isAuthenticated()) << view->errorMessage().toStdString();
}

TEST_F(PasswordResetModelTest, FailuresStayOnTheirStepWithTheMessage)
{
    makeAccount();
    const QString address = BackendTestEnvironment::defaultEmail;
    openFromForm(address);

    env.server().injectFault("/v1/auth/forgot-password", backend::Fault::withStatus(500).limitedTo(1));
    QCoro::waitFor(reset.runStep());
    EXPECT_EQ(reset.forgotStep(), Step::Email);
    EXPECT_TRUE(view->hasErrorMessage());

    // The next press clears the message before it asks again.
    QCoro::waitFor(reset.runStep());
    ASSERT_EQ(reset.forgotStep(), Step::Code);
    EXPECT_FALSE(view->hasErrorMessage());

    const QString right = env.codeFor(address);
    const QString wrong = right == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    reset.setForgotCode(wrong);
    QCoro::waitFor(reset.runStep());
    reset.setForgotNewPassword(QStringLiteral("another password"));
    QCoro::waitFor(reset.runStep());
    EXPECT_EQ(reset.forgotStep(), Step::NewPassword);
    EXPECT_TRUE(view->hasErrorMessage());
    EXPECT_EQ(reset.forgotCode(), wrong);
    EXPECT_EQ(reset.forgotNewPassword(), QStringLiteral("another password"));
    EXPECT_EQ(reset.forgotEmail(), address);
}

TEST_F(PasswordResetModelTest, EveryEntryStartsOverFromTheFormsAddress)
{
    openFromForm(QString());
    EXPECT_TRUE(reset.forgotEmail().isEmpty());
    EXPECT_FALSE(reset.canSubmitStep());

    reset.setForgotEmail(QStringLiteral(" Typed@Example.edu"));
    QCoro::waitFor(reset.runStep());
    ASSERT_EQ(reset.forgotStep(), Step::Code);
    EXPECT_EQ(reset.line(), QStringLiteral("Enter the 6-digit code sent to  Typed@Example.edu"));
    reset.setForgotCode(QStringLiteral("123456"));
    QCoro::waitFor(reset.runStep());
    reset.setForgotNewPassword(QStringLiteral("half typed"));
    ASSERT_EQ(reset.forgotStep(), Step::NewPassword);

    reset.back();
    EXPECT_EQ(view->screen(), AppAuthViewModel::Screen::SignInForm);
    EXPECT_TRUE(view->signIn()->email().isEmpty()) << "the reset address is not copied back";

    openFromForm(QStringLiteral("form@example.edu"));
    EXPECT_EQ(reset.forgotStep(), Step::Email);
    EXPECT_EQ(reset.forgotEmail(), QStringLiteral("form@example.edu"));
    EXPECT_TRUE(reset.forgotCode().isEmpty());
    EXPECT_TRUE(reset.forgotNewPassword().isEmpty());
}

TEST_F(PasswordResetModelTest, OpeningTheFlowAndLeavingItClearTheBanner)
{
    view->signIn()->setEmail(QStringLiteral("nobody@example.edu"));
    view->signIn()->setPassword(QStringLiteral("whatever1"));
    view->signIn()->submit();
    env.waitForIdle();
    ASSERT_TRUE(view->hasErrorMessage());
    view->startPasswordReset();
    EXPECT_FALSE(view->hasErrorMessage());

    env.server().injectFault("/v1/auth/forgot-password", backend::Fault::withStatus(500).limitedTo(1));
    QCoro::waitFor(reset.runStep());
    ASSERT_TRUE(view->hasErrorMessage());
    reset.back();
    EXPECT_FALSE(view->hasErrorMessage());
}

TEST_F(PasswordResetModelTest, AnAnswerFromAnEarlierVisitDoesNotMoveANewOne)
{
    openFromForm(QStringLiteral("slow@example.edu"));
    env.server().injectFault("/v1/auth/forgot-password", backend::Fault::delayed(300ms).limitedTo(1));
    reset.submitStep();
    ASSERT_TRUE(env.auth().isLoading());
    reset.back();
    openFromForm(QStringLiteral("slow@example.edu"));
    env.waitForIdle();
    passQueuedCalls(); // whatever the earlier answer queued has run
    EXPECT_EQ(reset.forgotStep(), Step::Email) << "the new visit waits for its own Continue";
}

TEST_F(PasswordResetModelTest, TheScreenMayGoAwayWhileARequestRuns)
{
    openFromForm(QStringLiteral("gone@example.edu"));
    env.server().injectFault("/v1/auth/forgot-password", backend::Fault::delayed(200ms).limitedTo(1));
    reset.submitStep();
    view.reset();
    env.waitForIdle();
    SUCCEED();
}

TEST_F(PasswordResetModelTest, VerificationTakesOverTheOpenFlow)
{
    openFromForm(QStringLiteral("a@b.c"));
    env.auth().setPendingVerificationEmail(QStringLiteral("a@b.c"));
    env.auth().setNeedsEmailVerification(true);
    EXPECT_EQ(view->screen(), AppAuthViewModel::Screen::EmailVerification);
    view->verification()->back();
    EXPECT_EQ(view->screen(), AppAuthViewModel::Screen::PasswordReset);
}

} // namespace
