// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backend/EmailVerificationModel.h"

#include "Backend/AccountScreenModel.h"
#include "Backend/AuthService.h"

namespace {

// Holds its own copies of the pointer and the code, and rechecks the service before reading the
// pending address; with no service or no address it ends without sending anything.
QCoro::Task<> sendCode(QPointer<AuthService> auth, QString code)
{
    if (!auth)
        co_return;
    const std::optional<QString> email = auth->pendingVerificationEmail();
    if (!email)
        co_return;
    co_await auth->verifyEmail(*email, code);
}

// Same guards as sendCode, then asks the service to mail a new code to the pending address.
QCoro::Task<> askForNewCode(QPointer<AuthService> auth)
{
    if (!auth)
        co_return;
    const std::optional<QString> email = auth->pendingVerificationEmail();
    if (!email)
        co_return;
    co_await auth->resendVerification(*email);
}

} // namespace

EmailVerificationModel::EmailVerificationModel(AuthService &auth, QObject *parent)
    : QObject(parent)
    , m_auth(&auth)
{
    // Loading changes move canVerify, so they rerun updateDerived; the pending-address signal is
    // forwarded as is and serves both address properties.
    connect(&auth, &AuthService::isLoadingChanged, this, &EmailVerificationModel::updateDerived);
    connect(&auth, &AuthService::pendingVerificationEmailChanged, this,
            &EmailVerificationModel::pendingEmailChanged);
}

bool EmailVerificationModel::isCodeComplete(const QString &code)
{
    return AccountScreenModel::isCodeComplete(code);
}

QString EmailVerificationModel::pendingEmail() const
{
    return m_auth ? m_auth->pendingVerificationEmail().value_or(QString()) : QString();
}

bool EmailVerificationModel::hasPendingEmail() const
{
    return m_auth && m_auth->pendingVerificationEmail().has_value();
}

bool EmailVerificationModel::isCodeComplete() const
{
    return isCodeComplete(m_code);
}

bool EmailVerificationModel::canVerify() const
{
    return isCodeComplete() && m_auth && !m_auth->isLoading();
}

void EmailVerificationModel::setVerificationCode(const QString &code)
{
    if (code == m_code)
        return;
    m_code = code;
    emit verificationCodeChanged();
    // Runs after the code is stored so isCodeComplete and canVerify see the new text.
    updateDerived();
}

void EmailVerificationModel::verify()
{
    sendCode(m_auth, m_code);
}

void EmailVerificationModel::acceptCode()
{
    if (canVerify())
        verify();
}

void EmailVerificationModel::resend()
{
    askForNewCode(m_auth);
}

void EmailVerificationModel::back()
{
    if (m_auth)
        AccountScreenModel::leaveEmailVerification(*m_auth);
    // Emptying goes through the setter so the field and the derived flags are notified.
    setVerificationCode(QString());
}

// Compares with the cached last values and emits only on a real change; both caches start false,
// so a first true emits.
void EmailVerificationModel::updateDerived()
{
    const bool complete = isCodeComplete();
    const bool verifiable = canVerify();
    if (complete != m_lastComplete) {
        m_lastComplete = complete;
        emit isCodeCompleteChanged();
    }
    if (verifiable != m_lastCanVerify) {
        m_lastCanVerify = verifiable;
        emit canVerifyChanged();
    }
}
