// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "App/Settings/LocalDataWipe.h"
#include "App/Settings/SettingsStorage.h"
#include "Calendar/CalendarExport.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class CanvasAuthManager;

// The rules of the Settings tab: which account rows show, the three stored switches, the size of
// the local data and its clearing, logout, account deletion, the calendar connections and the
// support links. The screen makes one each time it is shown; nothing here outlives it except the
// account deletion and the calendar access request, which run to their end.
class SettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CanvasAuthManager *authManager READ authManager WRITE setAuthManager NOTIFY authManagerChanged)
    // [{label, value}] for the "Account" section.
    // The Canvas user and school ("Canvas" heading).
    Q_PROPERTY(QVariantList accountRows READ accountRows NOTIFY accountRowsChanged)
    // The Vemparisto account: its name (when it has one) and e-mail ("Vemparisto Account" heading).
    Q_PROPERTY(QVariantList productAccountRows READ productAccountRows NOTIFY productAccountRowsChanged)
    Q_PROPERTY(bool assignmentReminders READ assignmentReminders WRITE setAssignmentReminders NOTIFY switchesChanged)
    Q_PROPERTY(bool gradeUpdates READ gradeUpdates WRITE setGradeUpdates NOTIFY switchesChanged)
    Q_PROPERTY(bool autoSyncGoogleCal READ autoSyncGoogleCal WRITE setAutoSyncGoogleCal NOTIFY switchesChanged)
    Q_PROPERTY(QString storageSize READ storageSize NOTIFY storageSizeChanged)
    Q_PROPERTY(bool isClearingCache READ isClearingCache NOTIFY isClearingCacheChanged)
    Q_PROPERTY(QString autoSyncInterval READ autoSyncInterval CONSTANT)
    Q_PROPERTY(bool showsGoogleSection READ showsGoogleSection CONSTANT)
    // The two shared calendar managers (isConnected, isSyncing, lastSyncDate, syncedEventCount,
    // errorMessage; Google also isAuthenticating and userEmail).
    Q_PROPERTY(QObject *googleCalendar READ googleCalendar CONSTANT)
    Q_PROPERTY(QObject *systemCalendar READ systemCalendar CONSTANT)
    Q_PROPERTY(bool isDeletingAccount READ isDeletingAccount NOTIFY deleteAccountStateChanged)
    // Why the last account deletion failed; empty when it did not.
    Q_PROPERTY(QString deleteAccountError READ deleteAccountError NOTIFY deleteAccountStateChanged)
    // The confirmations: {title, message, confirmLabel}.
    Q_PROPERTY(QVariantMap clearCacheConfirmation READ clearCacheConfirmation CONSTANT)
    Q_PROPERTY(QVariantMap disconnectGoogleConfirmation READ disconnectGoogleConfirmation CONSTANT)
    Q_PROPERTY(QVariantMap disconnectSystemCalendarConfirmation READ disconnectSystemCalendarConfirmation CONSTANT)
    Q_PROPERTY(QVariantMap deleteAccountConfirmation READ deleteAccountConfirmation CONSTANT)

public:
    static inline const QString assignmentRemindersKey = QStringLiteral("settings_assignmentReminders");
    static inline const QString gradeUpdatesKey = QStringLiteral("settings_gradeUpdates");
    // Also read by the window's export after a load.
    static inline const QString &autoSyncGoogleCalKey = CalendarExport::autoSyncGoogleKey;
    static inline const QString deleteAccountFailedText = QStringLiteral("Failed to delete account. Please try again.");

    explicit SettingsModel(QObject *parent = nullptr);
    ~SettingsModel() override;

    // Tests replace the course store and the parts of the data removal that reach shared objects.
    void setStorage(SettingsStorage storage) { m_storage = std::move(storage); }
    void setWipeHooks(LocalDataWipe::Hooks hooks) { m_wipeHooks = std::move(hooks); }

    CanvasAuthManager *authManager() const { return m_authManager; }
    void setAuthManager(CanvasAuthManager *manager);

    QVariantList accountRows() const;
    QVariantList productAccountRows() const;
    // The Canvas address as shown: every "https://" removed.
    static QString displayedBaseURL(const QString &address);

    bool assignmentReminders() const;
    bool gradeUpdates() const;
    bool autoSyncGoogleCal() const;
    void setAssignmentReminders(bool on);
    void setGradeUpdates(bool on);
    void setAutoSyncGoogleCal(bool on);

    QString storageSize() const { return m_storageSize; }
    bool isClearingCache() const { return m_isClearingCache; }
    QString autoSyncInterval() const { return QStringLiteral("30 min"); }
    bool showsGoogleSection() const;
    QObject *googleCalendar() const;
    QObject *systemCalendar() const;
    bool isDeletingAccount() const { return m_isDeletingAccount; }
    QString deleteAccountError() const { return m_deleteAccountError; }

    static QVariantMap clearCacheConfirmation();
    static QVariantMap disconnectGoogleConfirmation();
    static QVariantMap disconnectSystemCalendarConfirmation();
    static QVariantMap deleteAccountConfirmation();

    // "yesterday", "5 minutes ago", "in 2 hours": a date relative to now in named words (days,
    // weeks and months of the calendar of `now`'s zone).
    Q_INVOKABLE QString relativeDate(const QDateTime &date) const;
    static QString relativeDate(const QDateTime &date, const QDateTime &now);

    Q_INVOKABLE void refreshStorageSize();
    Q_INVOKABLE void clearCacheAndResync();
    Q_INVOKABLE void syncGoogleNow();
    Q_INVOKABLE void connectGoogleCalendar();
    Q_INVOKABLE void disconnectGoogleCalendar();
    Q_INVOKABLE void connectSystemCalendar();
    Q_INVOKABLE void disconnectSystemCalendar();
    // "Sign Out of Vemparisto": asks, then ends the Canvas session and the account session.
    Q_INVOKABLE void logout();
    // "Disconnect Canvas": asks, then ends the Canvas session only; the account stays signed in.
    Q_INVOKABLE void disconnectCanvas();
    Q_INVOKABLE void sendFeedback();
    Q_INVOKABLE void openPrivacyPolicy();
    // Starts the deletion and returns at once; `deleteAccountFinished` tells when it has ended.
    Q_INVOKABLE void deleteAccount();
    // The deletion itself: on success the local data goes (what could not be removed is told by
    // DataRemovalNotice) and the Canvas session ends; on failure nothing changes and
    // `deleteAccountError` says why. Runs to its end even when the model is destroyed meanwhile.
    QCoro::Task<bool> runDeleteAccount();

Q_SIGNALS:
    void authManagerChanged();
    void accountRowsChanged();
    void productAccountRowsChanged();
    void switchesChanged();
    void storageSizeChanged();
    void isClearingCacheChanged();
    void deleteAccountStateChanged();
    void deleteAccountFinished(bool succeeded);

private:
    void setStorageSize(const QString &text);
    void setIsClearingCache(bool value);
    void setDeleteAccountState(bool deleting, const QString &error);
    static bool storedSwitch(const QString &key);
    void storeSwitch(const QString &key, bool on);

    QPointer<CanvasAuthManager> m_authManager;
    QMetaObject::Connection m_userConnection;
    SettingsStorage m_storage = SettingsStorage::standard();
    LocalDataWipe::Hooks m_wipeHooks = LocalDataWipe::Hooks::standard();
    QString m_storageSize = QStringLiteral("\u2026");
    bool m_isClearingCache = false;
    bool m_isDeletingAccount = false;
    QString m_deleteAccountError;
};
