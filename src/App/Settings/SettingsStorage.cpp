// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Settings/SettingsStorage.h"

#include "CourseContent/CourseContentStorage.h"

SettingsStorage SettingsStorage::standard()
{
    SettingsStorage storage;
    storage.totalStorageSize = [] { return CourseContentStorage::shared().totalStorageSize(); };
    storage.deleteAllCourses = [] { CourseContentStorage::shared().deleteAllCourses(); };
    return storage;
}
