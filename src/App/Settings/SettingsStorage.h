// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <functional>

// What the settings screen needs of the course cache: the size text of the local data and the
// removal of every cached course. Members default to the shared course-content store; tests swap
// them to count calls or to make a step fail.
struct SettingsStorage
{
    std::function<QString()> totalStorageSize;
    std::function<void()> deleteAllCourses;

    // Both members set to the shared store's operations.
    static SettingsStorage standard();
};
