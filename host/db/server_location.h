// A PostgreSQL server as an installation names it: a postgresql:// URL, which must never hold a
// password, and the password's file (libpq's format), which must be private to its owner. Used
// by zelko init --database, the installation's settings and the server backend.
#pragma once

#include <string_view>

#include "host/core/status.h"
#include "host/db/database.h"

namespace zelko::db {

// Whether the text names a server (postgresql:// or postgres://) rather than a file.
bool is_server_url(std::string_view text);

// The location of a database on a server. Refuses a URL that libpq cannot read, one that holds
// a password, and a password file given but not absolute.
Result<Location> server_location(std::string_view url, std::string_view password_file);

// Checks the file the password would be read from: the location's own, else $PGPASSFILE, else
// ~/.pgpass when there is one. Refuses a file that is missing (when named), not a plain file, or
// that its group or others may read or change.
Status check_password_file(const Location& location);

}  // namespace zelko::db
