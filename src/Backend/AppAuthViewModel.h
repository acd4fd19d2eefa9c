// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Backend/AccountSignInModel.h"
#include "Backend/EmailVerificationModel.h"
#include "Backend/PasswordResetModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AuthService;

// The account screen shown while no account is signed in: the sign-in form, the e-mail
// verification screen and the password-reset flow, and which of them is shown. Its state
// belongs to one visit of the screen; nothing is persisted.
class AppAuthViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AccountSignInModel *signIn READ signIn CONSTANT)
    Q_PROPERTY(EmailVerificationModel *verification READ verification CONSTANT)
    Q_PROPERTY(PasswordResetModel *passwordReset READ passwordReset CONSTANT)
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isGoogleSignInRunning READ isGoogleSignInRunning NOTIFY isGoogleSignInRunningChanged)

public:
    enum class Screen { SignInForm, EmailVerification, PasswordReset };
    Q_ENUM(Screen)

    // Set once an account has been signed in on this machine; until then the screen opens in
    // Create Account mode, since a new student has nothing to sign in with yet.
    static inline const QString signedInBeforeKey = QStringLiteral("account_hasSignedInOnThisMachine");
    static bool hasSignedInOnThisMachine();
    static void rememberSignedIn();

    // The shared account service.
    explicit AppAuthViewModel(QObject *parent = nullptr);
    explicit AppAuthViewModel(AuthService &auth, QObject *parent = nullptr);

    AccountSignInModel *signIn() const { return m_signIn; }
    EmailVerificationModel *verification() const { return m_verification; }
    PasswordResetModel *passwordReset() const { return m_passwordReset; }
    // Verification wins over everything, then the reset flow, then the form.
    Screen screen() const;
    bool isLoading() const;
    QString errorMessage() const;
    bool hasErrorMessage() const;
    bool isGoogleSignInRunning() const;

    // "Forgot password?": the reset flow starts at its first step with the form's address.
    Q_INVOKABLE void startPasswordReset();
    Q_INVOKABLE void cancelGoogleSignIn();

signals:
    void screenChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void isGoogleSignInRunningChanged();

private:
    void updateScreen();

    QPointer<AuthService> m_auth;
    AccountSignInModel *m_signIn = nullptr;
    EmailVerificationModel *m_verification = nullptr;
    PasswordResetModel *m_passwordReset = nullptr;
    Screen m_lastScreen = Screen::SignInForm;
};
