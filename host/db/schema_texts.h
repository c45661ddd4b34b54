// The installation's tables as each backend writes them, for schema.cpp. Internal to host/db.
#pragma once

#include <span>

#pragma GCC visibility push(hidden)

namespace zelko::db::detail {

// What one version adds to the one before it.
struct SchemaUpgrade {
  int version;
  const char* sql;
  const char* tables = nullptr;  // made as a new database makes them
};

struct SchemaTexts {
  std::span<const char* const> create;      // run in order for a new database
  std::span<const SchemaUpgrade> upgrades;  // in order of version
  const char* drop;                         // removes what create made
};

const SchemaTexts& sqlite_schema();
const SchemaTexts& postgres_schema();

}  // namespace zelko::db::detail

#pragma GCC visibility pop
