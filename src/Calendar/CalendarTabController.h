// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/AppleCalendarManager.h"
#include "Calendar/CalendarViewModel.h"
#include "Calendar/GoogleCalendarManager.h"
#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasSubmission.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <chrono>

class DashboardViewModel;

// What the calendar tab does besides drawing: it feeds its calendar view model from the
// dashboard hub, keeps both calendars in step with Canvas (export of the unsubmitted assignments
// when the tab appears and when the assignment list changes; import of personal events around the
// shown month when the tab appears and when the month changes), merges the imported events
// (system calendar first, then Google), answers the "Sync Calendar" menu and Google's
// "googleCalendarDidConnect", and opens study sessions from its rows.
//
// Exports run only after a load that fetched every course's assignments (CalendarExport's guard):
// the managers delete the events of assignments missing from what they get, so an offline
// launch's empty list must not reach them. What did not work is listed with a retry.
//
// The tab makes one controller when it is shown; the tasks it starts run to their end.
class CalendarTabController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The dashboard hub (a DashboardViewModel).
    Q_PROPERTY(QObject *hub READ hub WRITE setHub NOTIFY hubChanged)
    // The shared managers unless another is set.
    Q_PROPERTY(GoogleCalendarManager *googleCalendarManager READ googleCalendarManager WRITE setGoogleCalendarManager NOTIFY managersChanged)
    Q_PROPERTY(AppleCalendarManager *appleCalendarManager READ appleCalendarManager WRITE setAppleCalendarManager NOTIFY managersChanged)
    Q_PROPERTY(CalendarViewModel *viewModel READ viewModel CONSTANT)
    // The selected day (see CalendarRows::dayPanel) and the fourteen-day cards.
    Q_PROPERTY(QVariantMap dayPanel READ dayPanel NOTIFY dayPanelChanged)
    Q_PROPERTY(QVariantList upcomingCards READ upcomingCards NOTIFY upcomingCardsChanged)
    // The "Sync Calendar" menu (see CalendarSyncMenu).
    Q_PROPERTY(QVariantMap syncMenuFace READ syncMenuFace NOTIFY syncMenuChanged)
    Q_PROPERTY(QVariantList syncMenuItems READ syncMenuItems NOTIFY syncMenuChanged)
    // What did not work at the last export, disconnect or import (see CalendarSyncStatus).
    Q_PROPERTY(QVariantList syncStatusRows READ syncStatusRows NOTIFY syncStatusChanged)
    // The alert on screen; `alertSerial` grows with every new alert, also one with the same texts.
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY alertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)
    Q_PROPERTY(bool alertShown READ alertShown NOTIFY alertChanged)
    Q_PROPERTY(int alertSerial READ alertSerial NOTIFY alertChanged)
public:
    static inline const QString googleNotConfiguredTitle = QStringLiteral("Google Calendar Not Configured");
    static inline const QString systemCalendarAlertTitle = QStringLiteral("System Calendar");
    static QString googleSetupMessage();

    explicit CalendarTabController(QObject *parent = nullptr);
    // Tests choose the calendar (locale, time zone, clock) of the view model.
    explicit CalendarTabController(CalendarContext calendar, QObject *parent = nullptr);
    ~CalendarTabController() override;

    QObject *hub() const;
    void setHub(QObject *hub);
    GoogleCalendarManager *googleCalendarManager() const { return m_google; }
    void setGoogleCalendarManager(GoogleCalendarManager *manager);
    AppleCalendarManager *appleCalendarManager() const { return m_system; }
    void setAppleCalendarManager(AppleCalendarManager *manager);
    CalendarViewModel *viewModel() const { return m_viewModel; }

    QVariantMap dayPanel() const { return m_dayPanel; }
    QVariantList upcomingCards() const { return m_upcomingCards; }
    QVariantMap syncMenuFace() const { return m_syncMenuFace; }
    QVariantList syncMenuItems() const { return m_syncMenuItems; }
    QVariantList syncStatusRows() const { return m_syncStatusRows; }
    QString alertTitle() const { return m_alertTitle; }
    QString alertMessage() const { return m_alertMessage; }
    bool alertShown() const { return m_alertShown; }
    int alertSerial() const { return m_alertSerial; }

    // --- what the screen calls ---
    // The tab came into view: feed the view model, merge what the managers hold, import, export.
    Q_INVOKABLE void appeared();
    // A menu item or a status row's retry was chosen (CalendarSyncMenu's and CalendarSyncStatus's
    // action names).
    Q_INVOKABLE void triggerMenuAction(const QString &action);
    Q_INVOKABLE void dismissAlert();
    // A row's Start/Resume button.
    Q_INVOKABLE void openStudySession(const QString &assignmentId, const QString &courseName);

    // --- the steps, for tests ---
    void feedViewModel();
    // The export to both connected calendars; `manual` when the student asked for it, who is then
    // told why an export was refused.
    void syncConnectedCalendars(bool manual = false);
    void importConnectedCalendars();
    void mergeImportedEvents();
    QCoro::Task<void> refreshGoogle(bool manual = true);
    void connectGoogle();
    QCoro::Task<void> connectSystemCalendar();
    void disconnectSystemCalendar();
    void disconnectGoogle();
    QCoro::Task<void> followUpGoogleConnection();

    // The hub's assignments without a submitted submission, in their order.
    QList<CanvasAssignment> unsubmittedAssignments() const;
    // Course id → its code when it has one, else its name: the exports' and the overview's
    // course names.
    QHash<qint64, QString> courseNameMap() const;
    // Whether the hub's last load fetched every course's assignments (CalendarExport's guard).
    bool mayExport() const;

    // The pause between Google's "connected" and the refresh.
    std::chrono::milliseconds googleFollowUpDelay{500};

Q_SIGNALS:
    void hubChanged();
    void managersChanged();
    void dayPanelChanged();
    void upcomingCardsChanged();
    void syncMenuChanged();
    void syncStatusChanged();
    void alertChanged();
    // A task started by the controller has ended (for tests).
    void googleRefreshFinished();
    void systemCalendarConnectFinished();

private:
    DashboardViewModel *hubModel() const;
    QList<CanvasAssignment> hubAssignments() const;
    QList<CanvasCourse> hubCourses() const;
    QHash<qint64, CanvasSubmission> hubSubmissions() const;
    void hubAssignmentsChanged();
    void showAlert(const QString &title, const QString &message);
    void refreshDayPanel();
    void refreshUpcomingCards();
    void startRefreshGoogle();
    void startConnectSystemCalendar();
    void watchManager(CalendarManagerState *manager);
    void refreshSyncMenu();
    void refreshSyncStatus();
    // The guard before an export; a refused manual export tells the student through `manager`.
    bool allowExport(CalendarManagerState *manager, bool manual);

    CalendarViewModel *m_viewModel = nullptr;
    QPointer<QObject> m_hub;
    QPointer<GoogleCalendarManager> m_google;
    QPointer<AppleCalendarManager> m_system;
    QList<QMetaObject::Connection> m_hubConnections;
    // The list the tab last reacted to, to tell a new list from the same one published again.
    QList<CanvasAssignment> m_seenAssignments;
    QVariantMap m_dayPanel;
    QVariantList m_upcomingCards;
    QVariantMap m_syncMenuFace;
    QVariantList m_syncMenuItems;
    QVariantList m_syncStatusRows;
    QString m_alertTitle;
    QString m_alertMessage;
    bool m_alertShown = false;
    int m_alertSerial = 0;
};
