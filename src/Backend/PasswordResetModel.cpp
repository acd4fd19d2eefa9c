// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backend/PasswordResetModel.h"

#include "Backend/AccountScreenModel.h"
#include "Backend/AuthService.h"

PasswordResetModel::PasswordResetModel(AuthService &auth, QObject *parent)
    : QObject(parent)
    , m_auth(&auth)
{
    // Only loading needs a connection: the field and step setters call updateDerived themselves.
    connect(&auth, &AuthService::isLoadingChanged, this, &PasswordResetModel::updateDerived);
}

// Done always counts as acceptable; a value outside the four steps is never acceptable.
bool PasswordResetModel::isStepAcceptable(ForgotStep step, const QString &email, const QString &code,
                                          const QString &newPassword)
{
    switch (step) {
    case ForgotStep::Email:
        return AccountScreenModel::looksLikeEmail(email);
    case ForgotStep::Code:
        return AccountScreenModel::isCodeComplete(code);
    case ForgotStep::NewPassword:
        return AccountScreenModel::isPasswordLongEnough(newPassword);
    case ForgotStep::Done:
        return true;
    }
    return false;
}

bool PasswordResetModel::isForgotStepValid() const
{
    return isStepAcceptable(m_step, m_email, m_code, m_newPassword);
}

bool PasswordResetModel::canSubmitStep() const
{
    // A valid step still cannot be submitted while the service is loading or after it is gone.
    return isForgotStepValid() && m_auth && !m_auth->isLoading();
}

bool PasswordResetModel::isCodeComplete() const
{
    return AccountScreenModel::isCodeComplete(m_code);
}

QString PasswordResetModel::headerSymbol() const
{
    return m_step == ForgotStep::Done ? QStringLiteral("checkmark.circle") : QStringLiteral("lock.rotation");
}

QString PasswordResetModel::title() const
{
    return m_step == ForgotStep::Done ? QStringLiteral("Password updated") : QStringLiteral("Reset your password");
}

QString PasswordResetModel::line() const
{
    switch (m_step) {
    case ForgotStep::Email:
        return QStringLiteral("Enter your email and we'll send a reset code");
    case ForgotStep::Code:
        // Only this step's line includes the address, which is why setForgotEmail emits
        // lineChanged in the Code step alone.
        return QStringLiteral("Enter the 6-digit code sent to ") + m_email;
    case ForgotStep::NewPassword:
        return QStringLiteral("Choose a new password");
    case ForgotStep::Done:
        return QStringLiteral("You can now sign in with your new password");
    }
    return {};
}

QString PasswordResetModel::buttonText() const
{
    switch (m_step) {
    case ForgotStep::Email:
    case ForgotStep::Code:
        return QStringLiteral("Continue");
    case ForgotStep::NewPassword:
        return QStringLiteral("Update Password");
    case ForgotStep::Done:
        return QStringLiteral("Back to Sign In");
    }
    return {};
}

void PasswordResetModel::setForgotEmail(const QString &email)
{
    // Like the other setters, a same-value write returns before any signal.
    if (email == m_email)
        return;
    m_email = email;
    emit forgotEmailChanged();
    if (m_step == ForgotStep::Code)
        emit lineChanged();
    updateDerived();
}

void PasswordResetModel::setForgotCode(const QString &code)
{
    if (code == m_code)
        return;
    m_code = code;
    emit forgotCodeChanged();
    updateDerived();
}

void PasswordResetModel::setForgotNewPassword(const QString &password)
{
    if (password == m_newPassword)
        return;
    m_newPassword = password;
    emit forgotNewPasswordChanged();
    updateDerived();
}

void PasswordResetModel::start(const QString &signInEmail)
{
    // Bumped first, so any runStep still waiting from an earlier visit finds a different
    // generation and no longer moves the step.
    ++m_generation;
    setForgotEmail(signInEmail);
    setForgotCode(QString());
    setForgotNewPassword(QString());
    // The setters emit only on real changes, so re-entering with the same values stays quiet apart
    // from what differs.
    setStep(ForgotStep::Email);
    if (m_auth)
        AccountScreenModel::clearErrorMessage(*m_auth);
    if (!m_show) {
        m_show = true;
        emit showForgotPasswordChanged();
    }
}

void PasswordResetModel::submitStep()
{
    // Same work as runStep, without waiting for it.
    runStep();
}

void PasswordResetModel::acceptStep()
{
    if (canSubmitStep())
        submitStep();
}

QCoro::Task<> PasswordResetModel::runStep()
{
    QPointer<PasswordResetModel> self(this);
    QPointer<AuthService> auth = m_auth;
    if (!auth)
        co_return;
    // Cleared first, so an error read after the await can only come from this step's request.
    AccountScreenModel::clearErrorMessage(*auth);
    // Captured before awaiting; after the await, the step advances only if the model and service
    // still exist, no new entry began and no error message was set.
    const quint64 generation = m_generation;
    switch (m_step) {
    case ForgotStep::Email:
        co_await auth->forgotPassword(m_email);
        if (self && auth && self->m_generation == generation && !auth->errorMessage())
            self->setStep(ForgotStep::Code);
        break;
    case ForgotStep::Code:
        // The backend tests the code only together with the new password.
        setStep(ForgotStep::NewPassword);
        break;
    case ForgotStep::NewPassword:
        // The reset request carries the address, code and new password together.
        co_await auth->resetPassword(m_email, m_code, m_newPassword);
        if (self && auth && self->m_generation == generation && !auth->errorMessage())
            self->setStep(ForgotStep::Done);
        break;
    case ForgotStep::Done:
        break;
    }
}

void PasswordResetModel::back()
{
    // Hiding emits only when the flow was shown.
    if (m_show) {
        m_show = false;
        emit showForgotPasswordChanged();
    }
    if (m_auth)
        AccountScreenModel::clearErrorMessage(*m_auth);
}

void PasswordResetModel::setStep(ForgotStep step)
{
    // Repeating the current step emits nothing; a change notifies the step, its line and the
    // derived flags.
    if (step == m_step)
        return;
    m_step = step;
    emit forgotStepChanged();
    emit lineChanged();
    updateDerived();
}

// Compares against cached values so each flag emits only when it flips; both start false, so a
// first true emits.
void PasswordResetModel::updateDerived()
{
    const bool valid = isForgotStepValid();
    const bool submittable = canSubmitStep();
    if (valid != m_lastValid) {
        m_lastValid = valid;
        emit isForgotStepValidChanged();
    }
    if (submittable != m_lastCanSubmit) {
        m_lastCanSubmit = submittable;
        emit canSubmitStepChanged();
    }
}
