// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/ShellServices.h"

#include "Backend/QuotaService.h"
#include "Calendar/AppleCalendarManager.h"
#include "Calendar/GoogleCalendarManager.h"
#include "Dashboard/FocusSessionManager.h"

ShellServices ShellServices::standard()
{
    ShellServices services;
    services.googleConnected = [] { return GoogleCalendarManager::shared().isConnected(); };
    services.exportToGoogle = [](QList<CanvasAssignment> assignments, QHash<qint64, QString> courseNames) {
        return GoogleCalendarManager::shared().syncAssignments(std::move(assignments), std::move(courseNames));
    };
    services.refuseGoogleExport = [](const QString &reason) { GoogleCalendarManager::shared().refuseExport(reason); };
    services.refuseSystemCalendarExport = [](const QString &reason) { AppleCalendarManager::shared().refuseExport(reason); };
    services.importGoogleEvents = [](QDateTime referenceDate) {
        return GoogleCalendarManager::shared().importPersonalEvents(std::move(referenceDate));
    };
    services.systemCalendarConnected = [] { return AppleCalendarManager::shared().isConnected(); };
    services.exportToSystemCalendar = [](QList<CanvasAssignment> assignments, QHash<qint64, QString> courseNames) {
        return AppleCalendarManager::shared().syncAssignments(std::move(assignments), std::move(courseNames));
    };
    services.refreshQuota = [] { return QuotaService::shared().refresh(); };
    services.startQuotaPolling = [] { QuotaService::shared().startPolling(); };
    services.endFocusSession = [] { FocusSessionManager::shared().endSession(); };
    return services;
}
