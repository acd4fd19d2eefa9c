// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class CanvasAuthManager;
class Updater;

// Which "Account" menu items show, from the three connections. Items that are hidden are also
// disabled, so their shortcuts do nothing.
struct AccountMenuState
{
    bool syncData = false;             // "Sync Data", Ctrl+R
    bool syncGoogleCalendar = false;   // "Sync to Google Calendar", Ctrl+Shift+G
    bool canvasGroup = false;          // the separator above and "Disconnect Canvas"
    bool signOutGroup = false;         // the separator above and "Sign Out"

    static AccountMenuState forConnections(bool accountSignedIn, bool canvasConnected, bool googleConnected);
    bool operator==(const AccountMenuState &) const = default;
};

// The menu bar's commands. They reach the main window only through app-wide notifications,
// the session services directly and the desktop through the shared workspace.
class AppCommands : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool accountSignedIn READ accountSignedIn WRITE setAccountSignedIn NOTIFY stateChanged)
    Q_PROPERTY(bool canvasConnected READ canvasConnected WRITE setCanvasConnected NOTIFY stateChanged)
    // Follows the shared Google calendar manager unless set.
    Q_PROPERTY(bool googleConnected READ googleConnected WRITE setGoogleConnected NOTIFY stateChanged)
    Q_PROPERTY(bool syncDataEnabled READ syncDataEnabled NOTIFY stateChanged)
    // The "Navigate" items work only while the main window is shown.
    Q_PROPERTY(bool navigationEnabled READ navigationEnabled NOTIFY stateChanged)
    // The "Account" menu has items only while an account is signed in; otherwise it is left out.
    Q_PROPERTY(bool accountMenuShown READ accountMenuShown NOTIFY stateChanged)
    Q_PROPERTY(bool syncGoogleCalendarEnabled READ syncGoogleCalendarEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool canvasGroupVisible READ canvasGroupVisible NOTIFY stateChanged)
    Q_PROPERTY(bool signOutGroupVisible READ signOutGroupVisible NOTIFY stateChanged)
    // The update check's state, for the "Check for Updates..." dialog.
    Q_PROPERTY(bool updateChecking READ updateChecking NOTIFY updateStateChanged)
    Q_PROPERTY(QString updateStatusText READ updateStatusText NOTIFY updateStateChanged)
    Q_PROPERTY(QString updateLatestVersion READ updateLatestVersion NOTIFY updateStateChanged)
    Q_PROPERTY(QUrl updateDownloadUrl READ updateDownloadUrl NOTIFY updateStateChanged)
public:
    explicit AppCommands(QObject *parent = nullptr);

    bool accountSignedIn() const { return m_accountSignedIn; }
    void setAccountSignedIn(bool value);
    bool canvasConnected() const { return m_canvasConnected; }
    void setCanvasConnected(bool value);
    bool googleConnected() const { return m_googleConnected; }
    void setGoogleConnected(bool value);

    AccountMenuState menuState() const;
    bool syncDataEnabled() const { return menuState().syncData; }
    bool navigationEnabled() const { return m_accountSignedIn && m_canvasConnected; }
    bool accountMenuShown() const { return m_accountSignedIn; }
    bool syncGoogleCalendarEnabled() const { return menuState().syncGoogleCalendar; }
    bool canvasGroupVisible() const { return menuState().canvasGroup; }
    bool signOutGroupVisible() const { return menuState().signOutGroup; }

    // The update controller the dialog reads; the application's by default.
    void setUpdater(Updater *updater);
    bool updateChecking() const;
    QString updateStatusText() const;
    QString updateLatestVersion() const;
    QUrl updateDownloadUrl() const;

    // Posts "navigateToTab" with the tab as a DashboardTab; an index outside the tabs posts nothing.
    Q_INVOKABLE void navigate(int tabIndex);
    // Each returns whether it acted: a disabled item does nothing.
    Q_INVOKABLE bool syncData();
    Q_INVOKABLE bool syncGoogleCalendar();
    // These two ask first (SessionEndConfirmation); they act once the student confirms.
    Q_INVOKABLE bool disconnectCanvas(CanvasAuthManager *authManager);
    Q_INVOKABLE bool signOut(CanvasAuthManager *authManager);
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void openDownloadPage();
    Q_INVOKABLE void sendFeedback();
    Q_INVOKABLE void openPrivacyPolicy();

Q_SIGNALS:
    void stateChanged();
    void updateStateChanged();

private:
    bool m_accountSignedIn = false;
    bool m_canvasConnected = false;
    bool m_googleConnected = false;
    bool m_googleOverridden = false;
    QPointer<Updater> m_updater;
};
