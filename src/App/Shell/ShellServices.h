// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasAssignment.h"

#include <QDateTime>
#include <QHash>
#include <QList>

#include <QCoro/QCoroTask>
#include <functional>

// The services the main window drives besides its hub: the two calendar managers, the quota
// mirror and the focus tracker. The shared instances by default; tests put recorders in.
struct ShellServices
{
    using ExportAction = std::function<QCoro::Task<void>(QList<CanvasAssignment>, QHash<qint64, QString>)>;

    std::function<bool()> googleConnected;
    ExportAction exportToGoogle;
    // An export the window would not start, with the reason to show where the calendar's state is.
    std::function<void(const QString &reason)> refuseGoogleExport;
    std::function<void(const QString &reason)> refuseSystemCalendarExport;
    std::function<QCoro::Task<void>(QDateTime referenceDate)> importGoogleEvents;
    std::function<bool()> systemCalendarConnected;
    ExportAction exportToSystemCalendar;
    std::function<QCoro::Task<void>()> refreshQuota;
    std::function<void()> startQuotaPolling;
    std::function<void()> endFocusSession;

    static ShellServices standard();
};
