// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/AppleCalendarManager.h"
#include "Calendar/GoogleCalendarManager.h"

GoogleCalendarManager &GoogleCalendarManager::shared()
{
    static GoogleCalendarManager *instance = new GoogleCalendarManager;
    return *instance;
}

QCoro::Task<void> GoogleCalendarManager::syncAssignments(QList<CanvasAssignment>, QHash<qint64, QString>)
{
    co_return;
}

QCoro::Task<void> GoogleCalendarManager::importPersonalEvents(QDateTime)
{
    co_return;
}

AppleCalendarManager &AppleCalendarManager::shared()
{
    static AppleCalendarManager *instance = new AppleCalendarManager;
    return *instance;
}

QCoro::Task<void> AppleCalendarManager::requestAccess()
{
    co_return;
}

QCoro::Task<void> AppleCalendarManager::syncAssignments(QList<CanvasAssignment>, QHash<qint64, QString>)
{
    co_return;
}

void AppleCalendarManager::importPersonalEvents(QDateTime)
{
}
