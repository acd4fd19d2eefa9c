// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "App/Hub/DashboardViewModel.h"
#include "App/Shell/ShellServices.h"
#include "CanvasAuth/CanvasAuthManager.h"

#include "Platform/StorageError.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <chrono>

// What the main window does, apart from its layout: it owns the dashboard hub for its whole life,
// runs the start-up sequence when shown (load, calendar export, quota), schedules the first-run
// tour, answers the app-wide notifications while it exists, and carries out the toolbar's and the
// study-session layer's actions.
class MainWindowController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(DashboardViewModel *hub READ hub CONSTANT)
    Q_PROPERTY(CanvasAuthManager *authManager READ authManager WRITE setAuthManager NOTIFY authManagerChanged)
    Q_PROPERTY(int selectedTabIndex READ selectedTabIndex NOTIFY selectedTabIndexChanged)
    Q_PROPERTY(bool showOnboarding READ showOnboarding WRITE setShowOnboarding NOTIFY showOnboardingChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY hubStateChanged)
    // The study session's layer is up: a session is open and the Settings tab is not chosen.
    Q_PROPERTY(bool studySessionShown READ studySessionShown NOTIFY hubStateChanged)
    Q_PROPERTY(QString studySessionTitle READ studySessionTitle NOTIFY hubStateChanged)
    Q_PROPERTY(bool practiceExamShown READ practiceExamShown NOTIFY hubStateChanged)
    Q_PROPERTY(bool googleButtonVisible READ googleButtonVisible NOTIFY googleStateChanged)
    Q_PROPERTY(bool googleSyncing READ googleSyncing NOTIFY googleStateChanged)
    Q_PROPERTY(bool hasCurrentUser READ hasCurrentUser NOTIFY currentUserChanged)
    Q_PROPERTY(QString accountMenuTitle READ accountMenuTitle NOTIFY currentUserChanged)
    Q_PROPERTY(QString accountName READ accountName NOTIFY currentUserChanged)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY currentUserChanged)
    // The hub's failure message ("" when none), shown in the window's banner.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    // "Syncing…", "Last synced 5 minutes ago", or "" before the first sync.
    Q_PROPERTY(QString syncStatusText READ syncStatusText NOTIFY syncStatusChanged)
    // The settings screen, when the application has one; empty otherwise.
    Q_PROPERTY(QUrl settingsScreenUrl READ settingsScreenUrl CONSTANT)
public:
    explicit MainWindowController(QObject *parent = nullptr);
    ~MainWindowController() override;

    DashboardViewModel *hub() const { return m_hub; }
    CanvasAuthManager *authManager() const { return m_authManager; }
    void setAuthManager(CanvasAuthManager *manager);

    int selectedTabIndex() const;
    bool showOnboarding() const { return m_showOnboarding; }
    void setShowOnboarding(bool show);
    bool isSyncing() const;
    bool studySessionShown() const;
    QString studySessionTitle() const;
    bool practiceExamShown() const;
    bool googleButtonVisible() const;
    bool googleSyncing() const;
    bool hasCurrentUser() const;
    QString accountMenuTitle() const;
    QString accountName() const;
    QString accountEmail() const;
    static QUrl settingsScreenUrl();
    QString errorMessage() const;
    QString syncStatusText() const;

    Q_INVOKABLE static QString tabTitle(int tabIndex);
    Q_INVOKABLE static QString themeSymbolFor(const QString &mode);
    Q_INVOKABLE static QString themeTooltipFor(const QString &mode);

    // The window is on screen: the start-up sequence, and the tour 1 s later unless it was
    // finished before (read now, not when the timer fires).
    Q_INVOKABLE void windowShown();
    // Sidebar and account menu.
    Q_INVOKABLE void selectTab(int tabIndex);
    Q_INVOKABLE void openSettings();
    // Toolbar.
    Q_INVOKABLE void requestFullSync();
    Q_INVOKABLE void requestGoogleExport();
    // Account menu "Disconnect Canvas": asks, then ends the Canvas session only.
    Q_INVOKABLE void logout();
    // Account menu "Sign Out of Vemparisto": asks, then ends the Canvas session and the account session.
    Q_INVOKABLE void signOut();
    // The banner: hide the message, or hide it and sync again.
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void retrySync();
    // The study-session layer's close: the focus session ends before the hub's flags clear.
    Q_INVOKABLE void closeStudySession();
    Q_INVOKABLE void dismissPracticeExam();

    // The steps, for tests.
    QCoro::Task<void> runStartup();
    QCoro::Task<void> exportAfterLoad(bool loadComplete);
    QCoro::Task<void> exportToGoogle();
    QCoro::Task<void> exportToSystemCalendar();
    QCoro::Task<void> followUpGoogleConnection();
    void handleNotification(const QString &name, const QVariant &object);

    void setServicesForTesting(ShellServices services) { m_services = std::move(services); }
    std::chrono::milliseconds tourDelay{1000};
    std::chrono::milliseconds googleFollowUpDelay{500};

Q_SIGNALS:
    void authManagerChanged();
    void selectedTabIndexChanged();
    void showOnboardingChanged();
    void hubStateChanged();
    void googleStateChanged();
    void currentUserChanged();
    void errorMessageChanged();
    void syncStatusChanged();
    // A step of the start-up sequence or a notification's task has ended (for tests).
    void startupFinished();
    // "navigateToTab" changed the tab: the window eases the new screen in (a sidebar pick does not).
    void tabNavigated();
    void googleFollowUpFinished();

private:
    QCoro::Task<void> runFullSync();
    void watchStudySession();
    void showStorageFailure(StorageError error);
    void clearStorageFailure();

    DashboardViewModel *m_hub = nullptr;
    QPointer<CanvasAuthManager> m_authManager;
    ShellServices m_services;
    bool m_showOnboarding = false;
    // A setting or secret that could not be saved; shown when no sync error is.
    QString m_storageFailure;
    // Moves "Last synced … ago" on as time passes.
};
