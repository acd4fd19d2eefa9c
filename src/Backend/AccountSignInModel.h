// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AuthService;

// The sign-in / create-account form: what was typed, which mode is shown, and when the submit
// and Google buttons may be pressed. Every request and every message comes from AuthService.
class AccountSignInModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by AppAuthViewModel")

    Q_PROPERTY(bool isRegistering READ isRegistering NOTIFY isRegisteringChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool isHoveringSubmit READ isHoveringSubmit WRITE setHoveringSubmit NOTIFY isHoveringSubmitChanged)
    Q_PROPERTY(bool isFormValid READ isFormValid NOTIFY isFormValidChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
    Q_PROPERTY(bool canContinueWithGoogle READ canContinueWithGoogle NOTIFY canContinueWithGoogleChanged)
    Q_PROPERTY(bool isSubmitEnlarged READ isSubmitEnlarged NOTIFY isSubmitEnlargedChanged)
    Q_PROPERTY(QString title READ title NOTIFY isRegisteringChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY isRegisteringChanged)
    Q_PROPERTY(QString submitText READ submitText NOTIFY isRegisteringChanged)

public:
    explicit AccountSignInModel(AuthService &auth, QObject *parent = nullptr);

    // The form may be sent when the address holds an "@" and a "." (anywhere, as typed) and the
    // password has at least 8 user-perceived characters. The name plays no part.
    static bool isFormValid(const QString &email, const QString &password);

    bool isRegistering() const { return m_isRegistering; }
    QString email() const { return m_email; }
    QString password() const { return m_password; }
    QString name() const { return m_name; }
    bool isHoveringSubmit() const { return m_isHoveringSubmit; }
    bool isFormValid() const;
    bool canSubmit() const;
    bool canContinueWithGoogle() const;
    bool isSubmitEnlarged() const;
    QString title() const;
    QString subtitle() const;
    QString submitText() const;

    void setEmail(const QString &email);
    void setPassword(const QString &password);
    void setName(const QString &name);
    void setHoveringSubmit(bool hovering);

    // Selecting a segment, also the one already selected, clears the banner; the fields keep
    // their contents.
    // The mode the screen opens in, before anything is shown (leaves the account's message alone).
    void startInMode(bool registering);
    Q_INVOKABLE void selectMode(bool registering);
    // Registers or logs in with the fields exactly as typed. Return in a field calls this
    // whatever the button's state; the button itself is enabled only through canSubmit.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void continueWithGoogle();

signals:
    void isRegisteringChanged();
    void emailChanged();
    void passwordChanged();
    void nameChanged();
    void isHoveringSubmitChanged();
    void isFormValidChanged();
    void canSubmitChanged();
    void canContinueWithGoogleChanged();
    void isSubmitEnlargedChanged();

private:
    void updateDerived();

    QPointer<AuthService> m_auth;
    bool m_isRegistering = false;
    QString m_email;
    QString m_password;
    QString m_name;
    bool m_isHoveringSubmit = false;
    bool m_lastFormValid = false;
    bool m_lastCanSubmit = false;
    bool m_lastCanGoogle = true;
    bool m_lastEnlarged = false;
};
