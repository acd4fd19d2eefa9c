// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AuthService;

// The e-mail verification screen: the typed code, the address the code went to, and the
// verify, resend and back actions.
class EmailVerificationModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by AppAuthViewModel")

    Q_PROPERTY(QString verificationCode READ verificationCode WRITE setVerificationCode NOTIFY verificationCodeChanged)
    Q_PROPERTY(QString pendingEmail READ pendingEmail NOTIFY pendingEmailChanged)
    Q_PROPERTY(bool hasPendingEmail READ hasPendingEmail NOTIFY pendingEmailChanged)
    Q_PROPERTY(bool isCodeComplete READ isCodeComplete NOTIFY isCodeCompleteChanged)
    Q_PROPERTY(bool canVerify READ canVerify NOTIFY canVerifyChanged)

public:
    explicit EmailVerificationModel(AuthService &auth, QObject *parent = nullptr);

    // A code is complete with exactly six user-perceived characters, of any kind.
    static bool isCodeComplete(const QString &code);

    QString verificationCode() const { return m_code; }
    QString pendingEmail() const;
    bool hasPendingEmail() const;
    bool isCodeComplete() const;
    bool canVerify() const;

    void setVerificationCode(const QString &code);

    // Without a pending address both do nothing.
    Q_INVOKABLE void verify();
    // Return in the code field: verifies when the button could (a complete code, nothing running).
    Q_INVOKABLE void acceptCode();
    Q_INVOKABLE void resend();
    // Leaves verification: the account service forgets the pending address and the message,
    // and the typed code is emptied.
    Q_INVOKABLE void back();

signals:
    void verificationCodeChanged();
    void pendingEmailChanged();
    void isCodeCompleteChanged();
    void canVerifyChanged();

private:
    void updateDerived();

    QPointer<AuthService> m_auth;
    QString m_code;
    bool m_lastComplete = false;
    bool m_lastCanVerify = false;
};
