#pragma once

namespace backend {
class Database;
// Creates the tables on first start; later starts find them in place.
void createSchema(Database &db);
} // namespace backend
