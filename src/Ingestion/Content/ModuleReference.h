// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <cstdint>

// Where an item is listed in the course's module list.
struct ModuleReference
{
    std::int64_t moduleId = 0;
    QString moduleName;
    std::int64_t position = 0; // 0 when Canvas gives none

    bool operator==(const ModuleReference &) const = default;
};
