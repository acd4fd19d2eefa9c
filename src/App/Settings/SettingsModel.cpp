// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Settings/SettingsModel.h"

#include "App/Settings/DataRemovalNotice.h"
#include "App/Shell/SessionEndConfirmation.h"
#include "App/Shell/SupportLinks.h"

#include "Backend/AppAuthViewModel.h"
#include "Backend/AuthService.h"
#include "Calendar/AppleCalendarManager.h"
#include "Calendar/AssignmentTimeEstimator.h"
#include "Calendar/CalendarSyncMenu.h"
#include "Calendar/GoogleCalendarManager.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "Config/AppConfigStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SecretStore.h"
#include "Platform/Workspace.h"
#include "Ui/ConfirmationTexts.h"
#include "Ui/RelativeDateFormatter.h"

#include <QUrl>

VEMPARISTO_LOG_CATEGORY(lcSettings, "com.vemparisto.canvas", "Settings")

namespace {

// One line of an account list: a two-entry map keyed "label" and "value", the shape that both
// accountRows and productAccountRows return.
QVariantMap row(const QString &label, const QString &value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

// Fire and forget: the access request publishes its outcome in the manager. Once connected,
// the window exports the due dates, which writes the calendar folder.
QCoro::Task<void> requestSystemCalendarAccess()
{
    co_await AppleCalendarManager::shared().requestAccess();
    // Checked once the request settles. A refused or failed request leaves the manager
    // unconnected, so nothing is posted and no export starts.
    if (AppleCalendarManager::shared().isConnected())
        NotificationCenter::shared().post(NotificationCenter::appleCalendarSyncRequested);
}

} // namespace

SettingsModel::SettingsModel(QObject *parent) : QObject(parent)
{
    // The school and its address are read from the store on every change, not observed elsewhere.
    connect(&DefaultsStore::standard(), &DefaultsStore::changed, this, [this](const QString &key) {
        // Only the keys this screen shows are routed. The Canvas address or the school refreshes
        // the account rows, the three stored switches refresh the switches, and any other key
        // changes nothing here.
        if (key == AppConfigStore::baseURLKey || key == AppConfigStore::institutionNameKey)
            Q_EMIT accountRowsChanged();
        else if (key == assignmentRemindersKey || key == gradeUpdatesKey || key == autoSyncGoogleCalKey)
            Q_EMIT switchesChanged();
    });
    // The product account rows follow the app's own sign-in, which changes apart from the Canvas
    // one tracked in setAuthManager.
    connect(&AuthService::shared(), &AuthService::currentUserChanged, this, &SettingsModel::productAccountRowsChanged);
}

SettingsModel::~SettingsModel() = default;

void SettingsModel::setAuthManager(CanvasAuthManager *manager)
{
    // Setting the same manager again returns before any signal, so the user connection is never
    // made twice.
    if (m_authManager == manager)
        return;
    // The old manager's connection goes first, so its user changes no longer refresh these rows
    // once it is replaced or cleared.
    disconnect(m_userConnection);
    m_authManager = manager;
    if (manager)
        m_userConnection = connect(manager, &CanvasAuthManager::currentUserChanged, this,
                                   &SettingsModel::accountRowsChanged);
    // Both signals go out even for a null manager: the rows still change, losing Name and Email
    // but keeping Canvas and any School row.
    Q_EMIT authManagerChanged();
    Q_EMIT accountRowsChanged();
}

QString SettingsModel::displayedBaseURL(const QString &address)
{
    QString shown = address;
    return shown.remove(QStringLiteral("https://"));
}

QVariantList SettingsModel::accountRows() const
{
    QVariantList rows;
    // Name and Email come only from a signed-in Canvas user, Email only when the user has one. The
    // Canvas row is always added and the School row only when a name is stored, so a signed-out
    // window without a school gives a single row.
    if (m_authManager) {
        if (const auto &user = m_authManager->currentUser()) {
            rows << row(QStringLiteral("Name"), user->name);
            if (user->email)
                rows << row(QStringLiteral("Email"), *user->email);
        }
    }
    rows << row(QStringLiteral("Canvas"), displayedBaseURL(AppConfigStore::currentBaseURL()));
    const QString school = DefaultsStore::standard().string(AppConfigStore::institutionNameKey).value_or(QString());
    if (!school.isEmpty())
        rows << row(QStringLiteral("School"), school);
    return rows;
}

QVariantList SettingsModel::productAccountRows() const
{
    QVariantList rows;
    if (const auto &user = AuthService::shared().currentUser()) {
        // A missing or empty name adds no row, while Email is added for every signed-in user; with
        // nobody signed in the list is empty.
        if (user->name && !user->name->isEmpty())
            rows << row(QStringLiteral("Name"), *user->name);
        rows << row(QStringLiteral("Email"), user->email);
    }
    return rows;
}

// ---- Switches ----

bool SettingsModel::storedSwitch(const QString &key)
{
    // A switch never stored reads as on.
    return DefaultsStore::standard().boolean(key).value_or(true);
}

void SettingsModel::storeSwitch(const QString &key, bool on)
{
    // Compares with the stored value, not the default: turning an unset switch on still writes
    // true, since an empty optional never equals a bool.
    if (DefaultsStore::standard().boolean(key) == on)
        return;
    DefaultsStore::standard().setBoolean(key, on); // `changed` tells the screen
}

bool SettingsModel::assignmentReminders() const { return storedSwitch(assignmentRemindersKey); }
bool SettingsModel::gradeUpdates() const { return storedSwitch(gradeUpdatesKey); }
bool SettingsModel::autoSyncGoogleCal() const { return storedSwitch(autoSyncGoogleCalKey); }
void SettingsModel::setAssignmentReminders(bool on) { storeSwitch(assignmentRemindersKey, on); }
void SettingsModel::setGradeUpdates(bool on) { storeSwitch(gradeUpdatesKey, on); }
void SettingsModel::setAutoSyncGoogleCal(bool on) { storeSwitch(autoSyncGoogleCalKey, on); }

// ---- Calendars ----

bool SettingsModel::showsGoogleSection() const
{
    // The Google section shows only when GoogleCalendarManager::isClientIDPlaceholder returns
    // false.
    return !GoogleCalendarManager::isClientIDPlaceholder();
}

QObject *SettingsModel::googleCalendar() const
{
    // Handed to the screen as plain QObjects; both are the shared managers, not objects this model
    // creates.
    return &GoogleCalendarManager::shared();
}

QObject *SettingsModel::systemCalendar() const
{
    return &AppleCalendarManager::shared();
}

void SettingsModel::syncGoogleNow()
{
    // Only asks for a sync; whoever handles googleCalendarSyncRequested runs it.
    NotificationCenter::shared().post(NotificationCenter::googleCalendarSyncRequested);
}

void SettingsModel::connectGoogleCalendar()
{
    GoogleCalendarManager::shared().authorize();
}

void SettingsModel::disconnectGoogleCalendar()
{
    GoogleCalendarManager::shared().disconnect();
}

void SettingsModel::connectSystemCalendar()
{
    // Not awaited: the coroutine runs until its first suspension, and the rest goes on after this
    // returns, once access is answered.
    requestSystemCalendarAccess();
}

void SettingsModel::disconnectSystemCalendar()
{
    AppleCalendarManager::shared().disconnect();
}

// ---- Confirmations ----

QVariantMap SettingsModel::clearCacheConfirmation()
{
    return ConfirmationTexts::make(QStringLiteral("Clear all cached data?"),
                                   QStringLiteral("This will delete all locally stored course content and re-download "
                                                  "everything from Canvas."),
                                   QStringLiteral("Clear & Re-sync"));
}

QVariantMap SettingsModel::disconnectGoogleConfirmation()
{
    return CalendarSyncMenu::disconnectGoogleConfirmation();
}

QVariantMap SettingsModel::disconnectSystemCalendarConfirmation()
{
    return CalendarSyncMenu::disconnectSystemConfirmation();
}

QVariantMap SettingsModel::deleteAccountConfirmation()
{
    return ConfirmationTexts::make(QStringLiteral("Delete your account?"),
                                   QStringLiteral("This permanently deletes your account and all data. This cannot "
                                                  "be undone."),
                                   QStringLiteral("Delete Account"));
}

// ---- Dates ----

QString SettingsModel::relativeDate(const QDateTime &date) const
{
    // The app's one clock, on the local calendar whose days the words name.
    return relativeDate(date, RelativeDateFormatter::shared().now());
}

QString SettingsModel::relativeDate(const QDateTime &date, const QDateTime &now)
{
    // The clock is a parameter here, so the wording can be produced against any fixed moment; the
    // one-argument form passes the shared formatter's now.
    return RelativeDateFormatter::format(date, now);
}

// ---- Data ----

void SettingsModel::setStorageSize(const QString &text)
{
    // Unchanged text emits nothing, which keeps repeated refreshes quiet.
    if (m_storageSize == text)
        return;
    m_storageSize = text;
    Q_EMIT storageSizeChanged();
}

void SettingsModel::setIsClearingCache(bool value)
{
    if (m_isClearingCache == value)
        return;
    m_isClearingCache = value;
    Q_EMIT isClearingCacheChanged();
}

void SettingsModel::refreshStorageSize()
{
    // Without a totalStorageSize hook the size reads "0 MB".
    setStorageSize(m_storage.totalStorageSize ? m_storage.totalStorageSize() : QStringLiteral("0 MB"));
}

void SettingsModel::clearCacheAndResync()
{
    // The flag rises and falls within this one synchronous call, so listeners see both changes
    // before the notification goes out.
    setIsClearingCache(true);
    // Course deletion depends on the storage hook; the time estimates' cache is cleared either
    // way, and the size is read again only after both.
    if (m_storage.deleteAllCourses)
        m_storage.deleteAllCourses();
    AssignmentTimeEstimator::clearCache();
    refreshStorageSize();
    setIsClearingCache(false);
    // Posted last, once the courses are deleted and the flag is down.
    NotificationCenter::shared().post(NotificationCenter::settingsDidClearCache);
}

void SettingsModel::logout()
{
    // The confirmation decides and signs out; the manager passed may be null.
    SessionEndConfirmation::shared().askToSignOut(m_authManager);
}

void SettingsModel::disconnectCanvas()
{
    SessionEndConfirmation::shared().askToDisconnectCanvas(m_authManager);
}

// ---- Support ----

void SettingsModel::sendFeedback()
{
    SupportLinks::openFeedbackMail();
}

void SettingsModel::openPrivacyPolicy()
{
    SupportLinks::openPrivacyPolicy();
}

// ---- Account deletion ----

void SettingsModel::setDeleteAccountState(bool deleting, const QString &error)
{
    // The error text counts too: the same deleting state with a new message still emits.
    if (m_isDeletingAccount == deleting && m_deleteAccountError == error)
        return;
    m_isDeletingAccount = deleting;
    m_deleteAccountError = error;
    Q_EMIT deleteAccountStateChanged();
}

void SettingsModel::deleteAccount()
{
    // A second request while one runs is ignored. The task is not awaited, so this returns at its
    // first suspension.
    if (m_isDeletingAccount)
        return;
    runDeleteAccount();
}

QCoro::Task<bool> SettingsModel::runDeleteAccount()
{
    // Everything needed after the request is taken now: the screen may be gone by then.
    QPointer<SettingsModel> self(this);
    // The Canvas session is held weakly and the hooks are copied, so the end below has them even
    // if this model is destroyed during the request.
    LocalDataWipe::Deletion deletion;
    deletion.canvas = m_authManager;
    const LocalDataWipe::Hooks hooks = m_wipeHooks;
    setDeleteAccountState(true, QString());

    // Noted before the first step: a start after a kill finishes the deletion. A note that cannot
    // be written does not stop it; the student is told. The account screen the deletion's
    // sign-out shows must not greet the student as returning.
    deletion.progressUnnoted = !LocalDataWipe::noteDeletionStep(LocalDataWipe::DeletionStep::account);
    // Read before the flag is removed, so that a refused deletion can put it back.
    const bool signedInBefore = AppAuthViewModel::hasSignedInOnThisMachine();
    (void)DefaultsStore::standard().remove(AppAuthViewModel::signedInBeforeKey);

    QPointer<AuthService> account(&AuthService::shared());
    // account is a QPointer to the shared service, checked again after the await before its error
    // is read.
    const bool deleted = co_await account->deleteAccount();
    if (!deleted) {
        // The account still exists: the student stays signed in everywhere and sees why.
        LocalDataWipe::abandonDeletion();
        // Only a flag that was set before is put back.
        if (signedInBefore)
            AppAuthViewModel::rememberSignedIn();
        // An empty or missing message from the service falls back to deleteAccountFailedText.
        const QString reason = account ? account->errorMessage().value_or(QString()) : QString();
        qCWarning(lcSettings).noquote() << "❌ [Settings] Account deletion failed";
        // self is checked before each use: the model may have been destroyed during the await.
        if (self)
            self->setDeleteAccountState(false, reason.isEmpty() ? deleteAccountFailedText : reason);
        if (self)
            Q_EMIT self->deleteAccountFinished(false);
        co_return false;
    }

    // The events written to Google Calendar go while the sign-in that can remove them is still
    // stored; the end below takes it.
    if (!LocalDataWipe::noteDeletionStep(LocalDataWipe::DeletionStep::googleEvents))
        deletion.progressUnnoted = true;
    // Any one of the Google keys present in the secrets counts as connected; once true, the flag
    // stays true.
    for (const QString &key : LocalDataWipe::googleConnectionKeys())
        deletion.googleWasConnected = deletion.googleWasConnected || SecretStore::shared().contains(key);
    // Without the hook the events count as removed, so nothing is noted as left.
    const bool googleEventsRemoved = hooks.removeGoogleEvents ? co_await hooks.removeGoogleEvents() : true;
    deletion.googleEventsLeft = !googleEventsRemoved;
    // A kill during the rest still tells that Google kept them.
    if (deletion.googleEventsLeft && !LocalDataWipe::noteGoogleEventsLeft())
        deletion.progressUnnoted = true;

    // The same end as a start that finishes an interrupted deletion: it signs the student out,
    // takes this screen away and tells what it did.
    (void)co_await LocalDataWipe::finishDeletion(deletion, hooks);
    // Logged once finishDeletion returns, whatever outcome it reported; the outcome itself is
    // dropped here.
    qCInfo(lcSettings).noquote() << "🗑️ [Settings] Account deleted";
    // Only reached after a confirmed backend deletion, so the state ends with no error and
    // finished(true).
    if (self) {
        self->setDeleteAccountState(false, QString());
        Q_EMIT self->deleteAccountFinished(true);
    }
    co_return true;
}
