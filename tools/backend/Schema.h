// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace backend {
class Database;
// Creates the tables on first start; later starts find them in place.
void createSchema(Database &db);
} // namespace backend
