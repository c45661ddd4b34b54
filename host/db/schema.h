// The installation database's tables: the lab's record files, the host services' data and the
// spool queue, in one database per installation. Text columns hold code page 437 bytes with
// trailing blanks trimmed; the record manager pads them to their widths again.
//
// A database records the version of its tables. An SQLite file of an older version is brought
// up to date when it is opened, as it always was: its stations run one program on one machine.
// A server's database is brought up to date only by `zelko db upgrade`, so that a station of
// another machine never meets tables changed under it; until then the program refuses it.
#pragma once

#include "host/db/database.h"

namespace zelko::db {

inline constexpr int kSchemaVersion = 5;

// Creates every table of a new installation in an empty database.
Status create_schema(Database& db);
// Makes sure the database's tables are this program's: brings an older SQLite file up to date,
// refuses a server database of an older version (naming `zelko db upgrade`), and refuses any
// database of a newer version or without the installation's tables.
Status check_schema(Database& db);

struct SchemaUpgrade {
  int from = 0;
  int to = 0;
};
// Brings the database up to this program's version, in one transaction; from == to when it was
// already. Refuses a database of a newer version or without the installation's tables.
Result<SchemaUpgrade> upgrade_schema(Database& db);

// Drops every table create_schema made, for an installation whose making failed half-way.
Status drop_schema(Database& db);

// The version the database records; 0 for a database without the installation's tables.
Result<int> schema_version(Database& db);
// Records a version, for tests of what meets an older or newer database.
Status set_schema_version(Database& db, int version);

}  // namespace zelko::db
