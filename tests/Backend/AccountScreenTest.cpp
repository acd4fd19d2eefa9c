// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Each account screen loads under the offscreen platform without a single QML warning, and the
// view switches between them as the account state says.
#include "BackendTestEnvironment.h"

#include "Backend/AppAuthViewModel.h"
#include "Backend/AuthService.h"
#include "support/HangTimeout.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include <memory>

Q_IMPORT_QML_PLUGIN(Vemparisto_BackendPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)

namespace {

class AccountScreenTest : public ::testing::Test
{
protected:
    AccountScreenTest()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // A machine where an account has signed in before: the form opens on Sign In.
        AppAuthViewModel::rememberSignedIn();
        QObject::connect(&engine, &QQmlEngine::warnings,
                         [this](const QList<QQmlError> &list) { warnings += list; });
    }

    ~AccountScreenTest() override
    {
        view.reset();
        for (const QQmlError &warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    }

    // Creates the account view with a fixed size, so the layouts run.
    void loadView()
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vemparisto.Backend\nAppAuthView { width: 900; height: 640 }\n",
                          QUrl(QStringLiteral("qrc:/accountscreentest/Host.qml")));
        view.reset(qobject_cast<QQuickItem *>(component.create()));
        for (const QQmlError &error : component.errors())
            ADD_FAILURE() << error.toString().toStdString();
        ASSERT_NE(view, nullptr);
        model = view->property("viewModel").value<AppAuthViewModel *>();
        ASSERT_NE(model, nullptr);
    }

    // The root item of what the view currently shows.
    QQuickItem *content() const
    {
        auto *loader = view->childItems().value(0);
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }

    QQuickItem *find(const char *objectName) const
    {
        // The screen that was replaced goes away with the deferred deletions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view->findChild<QQuickItem *>(QString::fromLatin1(objectName));
    }

    BackendTestEnvironment env;
    QQmlEngine engine;
    QList<QQmlError> warnings;
    std::unique_ptr<QQuickItem> view;
    AppAuthViewModel *model = nullptr;
};

TEST_F(AccountScreenTest, EachScreenLoadsAndFollowsTheAccountState)
{
    ASSERT_TRUE(env.signIn());
    env.auth().signOut();
    loadView();
    ASSERT_NE(content(), nullptr);
    ASSERT_NE(find("submitButton"), nullptr);
    EXPECT_EQ(view->property("minimumContentWidth").toInt(), 800);

    // Create-account mode shows the name field.
    model->signIn()->selectMode(true);
    QCoreApplication::processEvents();

    model->startPasswordReset();
    EXPECT_EQ(model->screen(), AppAuthViewModel::Screen::PasswordReset);
    ASSERT_NE(find("stepButton"), nullptr);
    EXPECT_EQ(find("submitButton"), nullptr);
    EXPECT_EQ(view->property("minimumContentWidth").toInt(), 480);

    // Every step of the reset flow draws, the confirmation with only its own button.
    PasswordResetModel &reset = *model->passwordReset();
    reset.setForgotEmail(BackendTestEnvironment::defaultEmail);
    QCoro::waitFor(reset.runStep());
    ASSERT_EQ(reset.forgotStep(), PasswordResetModel::ForgotStep::Code);
    reset.setForgotCode(env.codeFor(BackendTestEnvironment::defaultEmail));
    QCoro::waitFor(reset.runStep());
    ASSERT_EQ(reset.forgotStep(), PasswordResetModel::ForgotStep::NewPassword);
    EXPECT_TRUE(find("forgotNewPasswordField")->isVisible());
    EXPECT_FALSE(find("forgotCodeField")->isVisible());
    reset.setForgotNewPassword(QStringLiteral("another long password"));
    QCoro::waitFor(reset.runStep());
    ASSERT_EQ(reset.forgotStep(), PasswordResetModel::ForgotStep::Done);
    EXPECT_TRUE(find("backToSignInButton")->isVisible());
    EXPECT_FALSE(find("stepButton")->isVisible());

    // Verification takes over even from the reset flow.
    env.auth().setPendingVerificationEmail(QStringLiteral("someone@example.edu"));
    env.auth().setNeedsEmailVerification(true);
    EXPECT_EQ(model->screen(), AppAuthViewModel::Screen::EmailVerification);
    ASSERT_NE(find("verifyButton"), nullptr);
    EXPECT_EQ(find("stepButton"), nullptr);

    model->verification()->back();
    EXPECT_EQ(model->screen(), AppAuthViewModel::Screen::PasswordReset);
    model->passwordReset()->back();
    EXPECT_EQ(model->screen(), AppAuthViewModel::Screen::SignInForm);
    ASSERT_NE(find("submitButton"), nullptr);
}

TEST_F(AccountScreenTest, ButtonsFollowTheRules)
{
    loadView();
    QQuickItem *submit = find("submitButton");
    QQuickItem *google = find("googleButton");
    ASSERT_NE(submit, nullptr);
    ASSERT_NE(google, nullptr);
    EXPECT_FALSE(submit->isEnabled());
    EXPECT_TRUE(google->isEnabled());

    model->signIn()->setEmail(QStringLiteral("student@example.edu"));
    model->signIn()->setPassword(QStringLiteral("12345678"));
    EXPECT_TRUE(submit->isEnabled());

    // While a request runs both wait and the submit button shows its spinner.
    env.server().injectFault("/v1/auth/login", backend::Fault::delayed(std::chrono::milliseconds(300)).limitedTo(1));
    model->signIn()->submit();
    EXPECT_FALSE(submit->isEnabled());
    EXPECT_FALSE(google->isEnabled());
    EXPECT_TRUE(submit->property("busy").toBool());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !env.auth().isLoading(); }, hangTimeoutMs));
    EXPECT_TRUE(submit->isEnabled());
    EXPECT_TRUE(find("errorBanner")->isVisible());
}

// Where the screen asks for a mailed code, typed digits land in the code field without a click.
TEST_F(AccountScreenTest, TheCodeFieldTakesTheKeyboardWhenItShows)
{
    ASSERT_TRUE(env.signIn()); // an account the reset flow can mail a code to
    env.auth().signOut();
    loadView();
    QQuickWindow window;
    window.resize(900, 640);
    view->setParentItem(window.contentItem());
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, hangTimeoutMs));

    env.auth().setPendingVerificationEmail(QStringLiteral("someone@example.edu"));
    env.auth().setNeedsEmailVerification(true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return find("verificationCodeField") != nullptr; }, hangTimeoutMs));
    EXPECT_TRUE(QTest::qWaitFor([this] { return find("verificationCodeField")->hasActiveFocus(); }, hangTimeoutMs));
    for (const char digit : std::string("123456"))
        QTest::keyClick(&window, digit);
    EXPECT_EQ(model->verification()->verificationCode(), QStringLiteral("123456"));

    // The reset flow's code step, reached from its address step.
    model->verification()->back();
    env.auth().setNeedsEmailVerification(false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return model->screen() == AppAuthViewModel::Screen::SignInForm; }, hangTimeoutMs));
    model->startPasswordReset();
    PasswordResetModel &reset = *model->passwordReset();
    reset.setForgotEmail(BackendTestEnvironment::defaultEmail);
    QCoro::waitFor(reset.runStep());
    ASSERT_EQ(reset.forgotStep(), PasswordResetModel::ForgotStep::Code);
    EXPECT_TRUE(QTest::qWaitFor([this] { return find("forgotCodeField") && find("forgotCodeField")->hasActiveFocus(); }, hangTimeoutMs));
    for (const char digit : std::string("654321"))
        QTest::keyClick(&window, digit);
    EXPECT_EQ(reset.forgotCode(), QStringLiteral("654321"));
    view->setParentItem(nullptr);
}

} // namespace
