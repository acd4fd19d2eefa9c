// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "Backend/AuthService.h"
#include "CanvasAuth/CanvasAuthManager.h"

// The Canvas sign-in screen: clears what is left of an old session, opens the school picker,
// then the sign-in sheet on the chosen school, and stays busy until the session manager has
// checked the captured session.
class LoginViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CanvasAuthManager *authManager READ authManager WRITE setAuthManager NOTIFY authManagerChanged)
    // The account service; the shared one when none is set.
    Q_PROPERTY(AuthService *authService READ authService WRITE setAuthService NOTIFY authServiceChanged)
    Q_PROPERTY(bool showingSchoolPicker READ showingSchoolPicker WRITE setShowingSchoolPicker NOTIFY showingSchoolPickerChanged)
    Q_PROPERTY(bool showingWebLogin READ showingWebLogin WRITE setShowingWebLogin NOTIFY showingWebLoginChanged)
    Q_PROPERTY(bool isFinishingLogin READ isFinishingLogin NOTIFY isFinishingLoginChanged)
    // From the choice of school until the sign-in sheet closes: the sheet's browser can take
    // seconds to start, and the screen shows it is at work meanwhile.
    Q_PROPERTY(bool isOpeningSignIn READ isOpeningSignIn NOTIFY isBusyChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    // The school address the sign-in sheet opens, read from the store when the sheet opens.
    Q_PROPERTY(QString webLoginURL READ webLoginURL NOTIFY showingWebLoginChanged)
    Q_PROPERTY(QVariantList features READ features CONSTANT)
    // What "Back" asks first, since it signs the student out: {title, message, confirmLabel}.
    Q_PROPERTY(QVariantMap backConfirmation READ backConfirmation CONSTANT)
    Q_PROPERTY(int sheetSwitchDelayMs MEMBER m_sheetSwitchDelayMs NOTIFY sheetSwitchDelayMsChanged)
public:
    explicit LoginViewModel(QObject *parent = nullptr);

    CanvasAuthManager *authManager() const { return m_authManager; }
    void setAuthManager(CanvasAuthManager *manager);
    AuthService *authService() const;
    void setAuthService(AuthService *service);
    bool showingSchoolPicker() const { return m_showingSchoolPicker; }
    void setShowingSchoolPicker(bool value);
    bool showingWebLogin() const { return m_showingWebLogin; }
    void setShowingWebLogin(bool value);
    bool isFinishingLogin() const { return m_isFinishingLogin; }
    bool isOpeningSignIn() const { return m_isOpeningSignIn; }
    bool isBusy() const;
    QString webLoginURL() const { return m_webLoginURL; }
    // The four feature rows: icon (symbol name), title, description.
    static QVariantList features();
    static QVariantMap backConfirmation();

    // "Sign in with Canvas".
    Q_INVOKABLE void startSignIn();
    // The picker stored a school and closed: busy at once, and the sign-in sheet opens once the
    // picker is gone.
    Q_INVOKABLE void schoolSelected();
    // The sign-in sheet captured a session; busy until the manager's check ends.
    Q_INVOKABLE void credentialsCaptured();
    // The session-expired banner's close button.
    Q_INVOKABLE void dismissExpiredBanner();
    // "Back", once confirmed: leaves the Canvas step by signing out of the product account only.
    Q_INVOKABLE void back();

Q_SIGNALS:
    void authManagerChanged();
    void authServiceChanged();
    void showingSchoolPickerChanged();
    void showingWebLoginChanged();
    void isFinishingLoginChanged();
    void isBusyChanged();
    void sheetSwitchDelayMsChanged();

private:
    void managerLoadingChanged();
    void setIsFinishingLogin(bool value);
    void setIsOpeningSignIn(bool value);

    QPointer<CanvasAuthManager> m_authManager;
    QPointer<AuthService> m_authService;
    bool m_showingSchoolPicker = false;
    bool m_showingWebLogin = false;
    bool m_isFinishingLogin = false;
    bool m_isOpeningSignIn = false;
    QString m_webLoginURL;
    int m_sheetSwitchDelayMs = 350;
    QMetaObject::Connection m_loadingConnection;
};
