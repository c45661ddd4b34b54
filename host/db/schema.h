// The installation database's tables: the lab's record files, the host services' data and the
// spool queue, in one database per installation. Text columns hold code page 437 bytes with
// trailing blanks trimmed; the record manager pads them to their widths again.
#pragma once

#include "host/db/database.h"

namespace zelko::db {

inline constexpr int kSchemaVersion = 4;

// Creates every table of a new installation.
Status create_schema(Database& db);
// Brings a database made by an older version of the program up to this one's, and refuses one
// made by a newer version.
Status check_schema(Database& db);

}  // namespace zelko::db
