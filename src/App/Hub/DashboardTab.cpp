// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Hub/DashboardTab.h"

namespace DashboardTabs {

QString title(DashboardTab tab)
{
    switch (tab) {
    case DashboardTab::assignments: return QStringLiteral("Assignments");
    case DashboardTab::calendar: return QStringLiteral("Calendar");
    case DashboardTab::courseMaterial: return QStringLiteral("Course Material");
    case DashboardTab::studyTools: return QStringLiteral("AI Study Tools");
    case DashboardTab::history: return QStringLiteral("History");
    case DashboardTab::analytics: return QStringLiteral("Analytics");
    case DashboardTab::settings: return QStringLiteral("Settings");
    }
    return {};
}

} // namespace DashboardTabs
