// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The seven tabs of the main window, in sidebar order; a tab's index is its position.
namespace DashboardTabs {
Q_NAMESPACE
QML_NAMED_ELEMENT(DashboardTab)

enum class DashboardTab {
    assignments = 0,
    calendar = 1,
    courseMaterial = 2,
    studyTools = 3,
    history = 4,
    analytics = 5,
    settings = 6,
};
Q_ENUM_NS(DashboardTab)

// The sidebar label of a tab ("Assignments", "Course Material", …).
QString title(DashboardTab tab);

} // namespace DashboardTabs

using DashboardTab = DashboardTabs::DashboardTab;
