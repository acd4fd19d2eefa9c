// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backend/AccountSignInModel.h"

#include "Backend/AccountScreenModel.h"
#include "Backend/AuthService.h"

namespace {

// Reads the form as the press happens; the service publishes everything that follows.
QCoro::Task<> sendForm(QPointer<AuthService> auth, bool registering, QString email, QString password, QString name)
{
    // The service may be gone by the time the task runs; a null pointer makes the press do
    // nothing.
    if (!auth)
        co_return;
    if (registering) {
        std::optional<QString> optionalName;
        // An empty name becomes nullopt; registerAccount would also drop an empty string, so this
        // only keeps the intent explicit.
        if (!name.isEmpty())
            optionalName = name;
        // The form values were copied into the parameters, so edits made while the request runs do
        // not change what is sent.
        co_await auth->registerAccount(email, password, optionalName);
    } else {
        co_await auth->login(email, password);
    }
}

QCoro::Task<> startGoogleSignIn(QPointer<AuthService> auth)
{
    if (auth)
        co_await auth->signInWithGoogle();
}

} // namespace

AccountSignInModel::AccountSignInModel(AuthService &auth, QObject *parent)
    : QObject(parent)
    , m_auth(&auth)
{
    // isLoading is the one service state that canSubmit and canContinueWithGoogle read, so it is
    // the only service signal watched.
    connect(&auth, &AuthService::isLoadingChanged, this, &AccountSignInModel::updateDerived);
    // Seeds the cached Google flag from the service's current loading state; the other cached
    // flags start false, which matches an empty, unhovered form.
    m_lastCanGoogle = canContinueWithGoogle();
}

bool AccountSignInModel::isFormValid(const QString &email, const QString &password)
{
    return AccountScreenModel::looksLikeEmail(email) && AccountScreenModel::isPasswordLongEnough(password);
}

bool AccountSignInModel::isFormValid() const
{
    return isFormValid(m_email, m_password);
}

bool AccountSignInModel::canSubmit() const
{
    // A null service blocks submitting just as a loading one does, whatever the form holds.
    return isFormValid() && m_auth && !m_auth->isLoading();
}

bool AccountSignInModel::canContinueWithGoogle() const
{
    return m_auth && !m_auth->isLoading();
}

bool AccountSignInModel::isSubmitEnlarged() const
{
    // Enlargement needs hover and a valid form but not canSubmit, so the button can grow while a
    // request is loading.
    return m_isHoveringSubmit && isFormValid();
}

QString AccountSignInModel::title() const
{
    return m_isRegistering ? QStringLiteral("Create your account") : QStringLiteral("Welcome back");
}

QString AccountSignInModel::subtitle() const
{
    return m_isRegistering ? QStringLiteral("Get started with Vemparisto") : QStringLiteral("Sign in to continue");
}

QString AccountSignInModel::submitText() const
{
    return m_isRegistering ? QStringLiteral("Create Account") : QStringLiteral("Sign In");
}

void AccountSignInModel::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    emit emailChanged();
    updateDerived();
}

void AccountSignInModel::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit passwordChanged();
    updateDerived();
}

void AccountSignInModel::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    // The name feeds no derived property, so updateDerived is not called.
    emit nameChanged();
}

void AccountSignInModel::setHoveringSubmit(bool hovering)
{
    if (hovering == m_isHoveringSubmit)
        return;
    m_isHoveringSubmit = hovering;
    emit isHoveringSubmitChanged();
    updateDerived();
}

void AccountSignInModel::startInMode(bool registering)
{
    if (registering == m_isRegistering)
        return;
    m_isRegistering = registering;
    emit isRegisteringChanged();
}

void AccountSignInModel::selectMode(bool registering)
{
    if (registering != m_isRegistering) {
        m_isRegistering = registering;
        emit isRegisteringChanged();
    }
    if (m_auth)
        AccountScreenModel::clearErrorMessage(*m_auth);
}

void AccountSignInModel::submit()
{
    // The returned task is dropped; the coroutine runs on by itself and the model is never told
    // when it ends.
    sendForm(m_auth, m_isRegistering, m_email, m_password, m_name);
}

void AccountSignInModel::continueWithGoogle()
{
    startGoogleSignIn(m_auth);
}

void AccountSignInModel::updateDerived()
{
    // Each signal fires only when its value differs from the last one emitted; adding a ninth
    // password character to an already valid form changes nothing and emits nothing.
    const bool valid = isFormValid();
    const bool submittable = canSubmit();
    const bool google = canContinueWithGoogle();
    const bool enlarged = isSubmitEnlarged();
    if (valid != m_lastFormValid) {
        m_lastFormValid = valid;
        emit isFormValidChanged();
    }
    if (submittable != m_lastCanSubmit) {
        m_lastCanSubmit = submittable;
        emit canSubmitChanged();
    }
    if (google != m_lastCanGoogle) {
        m_lastCanGoogle = google;
        emit canContinueWithGoogleChanged();
    }
    if (enlarged != m_lastEnlarged) {
        m_lastEnlarged = enlarged;
        emit isSubmitEnlargedChanged();
    }
}
