// What a libpq failure means to the seam's callers, in one place: the Status a failed call
// becomes. Internal to host/db.
#pragma once

#include <libpq-fe.h>

#include <string_view>

#include "host/core/status.h"

#pragma GCC visibility push(hidden)

namespace zelko::db::detail {

// The failure of a call on the connection that left the result (null when none came back):
// the server's message, or that the connection is lost. `doing` is the SQL it ran, named in the
// message when the server could not take the text itself.
Status postgres_failure(PGconn* conn, const PGresult* result, std::string_view server,
                        std::string_view doing);

}  // namespace zelko::db::detail

#pragma GCC visibility pop
