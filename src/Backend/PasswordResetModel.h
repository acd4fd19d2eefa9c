// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class AuthService;

// The password-reset flow: ask for the address, take the mailed code, choose a new password,
// confirmation. Which step shows, its texts and when its button may be pressed.
class PasswordResetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by AppAuthViewModel")

    Q_PROPERTY(bool showForgotPassword READ showForgotPassword NOTIFY showForgotPasswordChanged)
    Q_PROPERTY(QString forgotEmail READ forgotEmail WRITE setForgotEmail NOTIFY forgotEmailChanged)
    Q_PROPERTY(QString forgotCode READ forgotCode WRITE setForgotCode NOTIFY forgotCodeChanged)
    Q_PROPERTY(QString forgotNewPassword READ forgotNewPassword WRITE setForgotNewPassword NOTIFY forgotNewPasswordChanged)
    Q_PROPERTY(ForgotStep forgotStep READ forgotStep NOTIFY forgotStepChanged)
    Q_PROPERTY(bool isForgotStepValid READ isForgotStepValid NOTIFY isForgotStepValidChanged)
    Q_PROPERTY(bool canSubmitStep READ canSubmitStep NOTIFY canSubmitStepChanged)
    Q_PROPERTY(bool isCodeComplete READ isCodeComplete NOTIFY forgotCodeChanged)
    Q_PROPERTY(QString headerSymbol READ headerSymbol NOTIFY forgotStepChanged)
    Q_PROPERTY(QString title READ title NOTIFY forgotStepChanged)
    Q_PROPERTY(QString line READ line NOTIFY lineChanged)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY forgotStepChanged)

public:
    enum class ForgotStep { Email, Code, NewPassword, Done };
    Q_ENUM(ForgotStep)

    explicit PasswordResetModel(AuthService &auth, QObject *parent = nullptr);

    static bool isStepAcceptable(ForgotStep step, const QString &email, const QString &code,
                                 const QString &newPassword);

    bool showForgotPassword() const { return m_show; }
    QString forgotEmail() const { return m_email; }
    QString forgotCode() const { return m_code; }
    QString forgotNewPassword() const { return m_newPassword; }
    ForgotStep forgotStep() const { return m_step; }
    bool isForgotStepValid() const;
    bool canSubmitStep() const;
    bool isCodeComplete() const;
    QString headerSymbol() const;
    QString title() const;
    QString line() const;
    QString buttonText() const;

    void setForgotEmail(const QString &email);
    void setForgotCode(const QString &code);
    void setForgotNewPassword(const QString &password);

    // Every entry starts at the first step with the sign-in form's address and the other
    // fields empty.
    void start(const QString &signInEmail);
    Q_INVOKABLE void submitStep();
    // Return in a step's field: submits the step when its button could.
    Q_INVOKABLE void acceptStep();
    // Back to the sign-in form; the flow's fields stay until the next entry resets them.
    Q_INVOKABLE void back();

    // The step button's work, awaitable for callers that need to know when it is done.
    QCoro::Task<> runStep();

signals:
    void showForgotPasswordChanged();
    void forgotEmailChanged();
    void forgotCodeChanged();
    void forgotNewPasswordChanged();
    void forgotStepChanged();
    void isForgotStepValidChanged();
    void canSubmitStepChanged();
    void lineChanged();

private:
    void setStep(ForgotStep step);
    void updateDerived();

    QPointer<AuthService> m_auth;
    bool m_show = false;
    QString m_email;
    QString m_code;
    QString m_newPassword;
    ForgotStep m_step = ForgotStep::Email;
    // Bumped on every entry, so a request started in an earlier visit cannot move the new one.
    quint64 m_generation = 0;
    bool m_lastValid = false;
    bool m_lastCanSubmit = false;
};
