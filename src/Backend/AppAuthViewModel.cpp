// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backend/AppAuthViewModel.h"

#include "Backend/AuthService.h"
#include "Platform/DefaultsStore.h"

// Delegates to the shared AuthService, so every view model built without an explicit service
// watches the one session that QML and C++ also use.
AppAuthViewModel::AppAuthViewModel(QObject *parent)
    : AppAuthViewModel(AuthService::shared(), parent)
{
}

// The three child models are parented to this object, so Qt deletes them with it; m_auth is a
// QPointer, so once the service is destroyed the getters below fall back to false or empty instead
// of reading a dangling pointer.
AppAuthViewModel::AppAuthViewModel(AuthService &auth, QObject *parent)
    : QObject(parent)
    , m_auth(&auth)
    , m_signIn(new AccountSignInModel(auth, this))
    , m_verification(new EmailVerificationModel(auth, this))
    , m_passwordReset(new PasswordResetModel(auth, this))
{
    // Both inputs of screen() are routed through updateScreen, which drops any emission that
    // leaves the visible screen unchanged.
    connect(&auth, &AuthService::needsEmailVerificationChanged, this, &AppAuthViewModel::updateScreen);
    connect(m_passwordReset, &PasswordResetModel::showForgotPasswordChanged, this, &AppAuthViewModel::updateScreen);
    connect(&auth, &AuthService::isLoadingChanged, this, &AppAuthViewModel::isLoadingChanged);
    connect(&auth, &AuthService::errorMessageChanged, this, &AppAuthViewModel::errorMessageChanged);
    connect(&auth, &AuthService::isGoogleSignInRunningChanged, this, &AppAuthViewModel::isGoogleSignInRunningChanged);
    // Records the first sign-in on this machine whenever the service turns authenticated; a change
    // to signed out does nothing here.
    connect(&auth, &AuthService::isAuthenticatedChanged, this, [this] {
        if (m_auth && m_auth->isAuthenticated())
            rememberSignedIn();
    });
    // With no earlier sign-in recorded this passes true, which per the key's comment opens the
    // form in Create Account mode.
    m_signIn->startInMode(!hasSignedInOnThisMachine());
    // Seeds the comparison from the real state: if the service already needed verification and
    // this stayed SignInForm, a later return to the form would compare equal and never emit
    // screenChanged.
    m_lastScreen = screen();
}

bool AppAuthViewModel::hasSignedInOnThisMachine()
{
    // An absent or unreadable value counts as never signed in.
    return DefaultsStore::standard().boolean(signedInBeforeKey).value_or(false);
}

void AppAuthViewModel::rememberSignedIn()
{
    // Reading first skips a settings write on every later authentication.
    if (!hasSignedInOnThisMachine())
        DefaultsStore::standard().setBoolean(signedInBeforeKey, true);
}

AppAuthViewModel::Screen AppAuthViewModel::screen() const
{
    // The order is the precedence: a pending verification hides the reset flow even while
    // showForgotPassword is true.
    if (m_auth && m_auth->needsEmailVerification())
        return Screen::EmailVerification;
    if (m_passwordReset->showForgotPassword())
        return Screen::PasswordReset;
    return Screen::SignInForm;
}

bool AppAuthViewModel::isLoading() const
{
    return m_auth && m_auth->isLoading();
}

QString AppAuthViewModel::errorMessage() const
{
    // Yields an empty string both for no message and for a lost service; hasErrorMessage tells
    // these apart from an empty message.
    return m_auth ? m_auth->errorMessage().value_or(QString()) : QString();
}

bool AppAuthViewModel::hasErrorMessage() const
{
    return m_auth && m_auth->errorMessage().has_value();
}

bool AppAuthViewModel::isGoogleSignInRunning() const
{
    return m_auth && m_auth->isGoogleSignInRunning();
}

void AppAuthViewModel::startPasswordReset()
{
    m_passwordReset->start(m_signIn->email());
}

void AppAuthViewModel::cancelGoogleSignIn()
{
    if (m_auth)
        m_auth->cancelGoogleSignIn();
}

void AppAuthViewModel::updateScreen()
{
    const Screen current = screen();
    // Repeated signals that leave the screen unchanged (for example the reset flag toggling under
    // a pending verification) emit nothing.
    if (current == m_lastScreen)
        return;
    m_lastScreen = current;
    emit screenChanged();
}
