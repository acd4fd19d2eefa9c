// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The sign-in / create-account form's rules, driven against the backend stand-in.
#include "BackendTestEnvironment.h"

#include "Backend/AppAuthViewModel.h"
#include "Backend/AuthService.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;

struct ValidityCase
{
    const char *label;
    QString email;
    QString password;
    bool valid;
};

TEST(AccountSignInFormValidity, NeedsAtSignDotAndEightPerceivedCharacters)
{
    const QString eightEmoji = QString(QStringLiteral("😀")).repeated(8);
    const QString sevenEmoji = QString(QStringLiteral("😀")).repeated(7); // 14 UTF-16 units
    const QString family = QStringLiteral("👨‍👩‍👧‍👦");                          // one character, 11 units
    const ValidityCase cases[] = {
        {"at sign without a dot", QStringLiteral("student@school"), QStringLiteral("12345678"), false},
        {"dot without an at sign", QStringLiteral("student.school.edu"), QStringLiteral("12345678"), false},
        {"dot before the at sign", QStringLiteral("first.last@school"), QStringLiteral("12345678"), true},
        {"only the two characters", QStringLiteral(".@"), QStringLiteral("12345678"), true},
        {"surrounding spaces kept", QStringLiteral("  a@b.c  "), QStringLiteral("12345678"), true},
        {"empty e-mail", QString(), QStringLiteral("12345678"), false},
        {"seven characters", QStringLiteral("a@b.c"), QStringLiteral("1234567"), false},
        {"exactly eight", QStringLiteral("a@b.c"), QStringLiteral("12345678"), true},
        {"eight emoji", QStringLiteral("a@b.c"), eightEmoji, true},
        {"seven emoji are seven", QStringLiteral("a@b.c"), sevenEmoji, false},
        {"a family emoji counts once", QStringLiteral("a@b.c"), QStringLiteral("123456") + family, false},
        {"spaces count as typed", QStringLiteral("a@b.c"), QStringLiteral("        "), true},
    };
    for (const ValidityCase &c : cases)
        EXPECT_EQ(AccountSignInModel::isFormValid(c.email, c.password), c.valid) << c.label;
}

class AccountSignInModelTest : public ::testing::Test
{
protected:

    // Waits for the request the form started to end.
    nlohmann::json lastBody(const std::string &path)
    {
        const auto requests = env.server().requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->path == path)
                return nlohmann::json::parse(it->body, nullptr, false);
        }
        ADD_FAILURE() << "no request to " << path;
        return {};
    }

    BackendTestEnvironment env;
    // A machine where an account has signed in before: the form opens on Sign In.
    struct ReturningStudent
    {
        ReturningStudent() { AppAuthViewModel::rememberSignedIn(); }
    } returning;
    AppAuthViewModel view{env.auth()};
    AccountSignInModel &form = *view.signIn();
};

TEST(AccountSignInOpeningMode, ANewMachineOpensOnCreateAccountUntilAnAccountSignsIn)
{
    BackendTestEnvironment env;
    {
        AppAuthViewModel first(env.auth());
        EXPECT_TRUE(first.signIn()->isRegistering());
        EXPECT_EQ(first.signIn()->submitText(), QStringLiteral("Create Account"));
        EXPECT_FALSE(AppAuthViewModel::hasSignedInOnThisMachine());

        first.signIn()->selectMode(false);
        first.signIn()->setEmail(BackendTestEnvironment::defaultEmail);
        first.signIn()->setPassword(BackendTestEnvironment::defaultPassword);
        ASSERT_TRUE(env.signIn()); // the account exists on the backend
        env.auth().signOut();
        first.signIn()->submit();
        env.waitForIdle();
        ASSERT_TRUE(env.auth().isAuthenticated());
    }
    EXPECT_TRUE(AppAuthViewModel::hasSignedInOnThisMachine());
    env.auth().signOut();

    // After a sign-out the screen opens on Sign In, and keeps the account's message alone.
    env.auth().setErrorMessage(QStringLiteral("Session ended."));
    AppAuthViewModel later(env.auth());
    EXPECT_FALSE(later.signIn()->isRegistering());
    EXPECT_EQ(later.errorMessage(), QStringLiteral("Session ended."));
}

TEST_F(AccountSignInModelTest, ModeSwitchKeepsFieldsClearsTheBannerAndRenamesTheForm)
{
    form.setEmail(QStringLiteral("nobody@example.edu"));
    form.setPassword(QStringLiteral("wrong password"));
    form.setName(QStringLiteral("Ada"));
    form.submit();
    env.waitForIdle();
    ASSERT_TRUE(view.hasErrorMessage());

    // The segment that is already selected still clears the message.
    form.selectMode(false);
    EXPECT_FALSE(view.hasErrorMessage());
    EXPECT_EQ(form.title(), QStringLiteral("Welcome back"));
    EXPECT_EQ(form.submitText(), QStringLiteral("Sign In"));

    form.submit();
    env.waitForIdle();
    ASSERT_TRUE(view.hasErrorMessage());
    form.selectMode(true);
    EXPECT_FALSE(view.hasErrorMessage());
    EXPECT_TRUE(form.isRegistering());
    EXPECT_EQ(form.title(), QStringLiteral("Create your account"));
    EXPECT_EQ(form.subtitle(), QStringLiteral("Get started with Vemparisto"));
    EXPECT_EQ(form.submitText(), QStringLiteral("Create Account"));
    EXPECT_EQ(form.email(), QStringLiteral("nobody@example.edu"));
    EXPECT_EQ(form.password(), QStringLiteral("wrong password"));
    EXPECT_EQ(form.name(), QStringLiteral("Ada"));
}

TEST_F(AccountSignInModelTest, BothButtonsWaitWhileARequestRuns)
{
    form.setEmail(QStringLiteral("nobody@example.edu"));
    form.setPassword(QStringLiteral("12345678"));
    ASSERT_TRUE(form.canSubmit());
    ASSERT_TRUE(form.canContinueWithGoogle());

    env.server().injectFault("/v1/auth/login", backend::Fault::delayed(300ms).limitedTo(1));
    QSignalSpy submitSpy(&form, &AccountSignInModel::canSubmitChanged);
    form.submit();
    EXPECT_TRUE(view.isLoading());
    EXPECT_FALSE(form.canSubmit());
    EXPECT_FALSE(form.canContinueWithGoogle());
    EXPECT_TRUE(form.isFormValid());
    env.waitForIdle();
    EXPECT_TRUE(form.canSubmit());
    EXPECT_TRUE(form.canContinueWithGoogle());
    EXPECT_EQ(submitSpy.count(), 2);
}

TEST_F(AccountSignInModelTest, HoverEnlargesOnlyAValidForm)
{
    form.setHoveringSubmit(true);
    EXPECT_FALSE(form.isSubmitEnlarged());
    form.setEmail(QStringLiteral("a@b.c"));
    form.setPassword(QStringLiteral("12345678"));
    EXPECT_TRUE(form.isSubmitEnlarged());
    form.setHoveringSubmit(false);
    EXPECT_FALSE(form.isSubmitEnlarged());
}

TEST_F(AccountSignInModelTest, RegistrationSendsTheFieldsAsTypedAndAsksForTheCode)
{
    form.selectMode(true);
    form.setEmail(QStringLiteral(" New.Student@Example.edu "));
    form.setPassword(QStringLiteral("a long password"));
    form.submit();
    env.waitForIdle();

    const auto body = lastBody("/v1/auth/register");
    EXPECT_EQ(body.value("email", ""), " New.Student@Example.edu ");
    EXPECT_EQ(body.value("password", ""), "[redacted]") << "sent, and never kept by the recorder";
    EXPECT_FALSE(body.contains("name")) << "an empty name is left out";

    EXPECT_FALSE(view.hasErrorMessage()) << view.errorMessage().toStdString();
    EXPECT_EQ(view.screen(), AppAuthViewModel::Screen::EmailVerification);
    EXPECT_EQ(view.verification()->pendingEmail(), QStringLiteral(" New.Student@Example.edu "));
    EXPECT_FALSE(env.auth().isAuthenticated());
}

TEST_F(AccountSignInModelTest, ANameOfSpacesIsSentAsTyped)
{
    form.selectMode(true);
    form.setEmail(QStringLiteral("spaces@example.edu"));
    form.setPassword(QStringLiteral("a long password"));
    form.setName(QStringLiteral("   "));
    form.submit();
    env.waitForIdle();
    EXPECT_EQ(lastBody("/v1/auth/register").value("name", "<absent>"), "   ");
}

TEST_F(AccountSignInModelTest, LogInSignsInAndAWrongPasswordShowsTheBackendMessage)
{
    ASSERT_TRUE(env.signIn());
    env.auth().signOut();

    form.setEmail(BackendTestEnvironment::defaultEmail);
    form.setPassword(QStringLiteral("not the password"));
    form.submit();
    env.waitForIdle();
    EXPECT_FALSE(env.auth().isAuthenticated());
    EXPECT_TRUE(view.hasErrorMessage());
    EXPECT_EQ(view.screen(), AppAuthViewModel::Screen::SignInForm);

    form.setPassword(BackendTestEnvironment::defaultPassword);
    form.submit();
    env.waitForIdle();
    EXPECT_TRUE(env.auth().isAuthenticated());
    EXPECT_FALSE(view.hasErrorMessage());
}

TEST_F(AccountSignInModelTest, ReturnOnAnIncompleteFormStillSends)
{
    form.setEmail(QStringLiteral("no-at-sign"));
    ASSERT_FALSE(form.canSubmit());
    form.submit();
    env.waitForIdle();
    EXPECT_EQ(env.requestsTo("/v1/auth/login"), 1);
    EXPECT_TRUE(view.hasErrorMessage());
}

TEST_F(AccountSignInModelTest, LogInToAnUnverifiedAccountMovesToVerification)
{
    form.selectMode(true);
    form.setEmail(QStringLiteral("late@example.edu"));
    form.setPassword(QStringLiteral("a long password"));
    form.submit();
    env.waitForIdle();
    view.verification()->back();
    ASSERT_EQ(view.screen(), AppAuthViewModel::Screen::SignInForm);

    form.selectMode(false);
    form.submit();
    env.waitForIdle();
    EXPECT_EQ(view.screen(), AppAuthViewModel::Screen::EmailVerification);
    EXPECT_EQ(view.verification()->pendingEmail(), QStringLiteral("late@example.edu"));
    EXPECT_TRUE(view.hasErrorMessage()) << "the backend's reason is shown on the verification screen";
}

} // namespace
