#include "host/db/postgres_errors.h"

#include <string>

namespace zelko::db::detail {
namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string field(const PGresult* result, int code) {
  const char* text = result ? PQresultErrorField(result, code) : nullptr;
  return text ? text : "";
}

// What went wrong, from the server's SQLSTATE, in the same kinds as SQLite's codes.
StatusKind kind_of(std::string_view state) {
  if (state == "23505") return StatusKind::kConflict;  // unique_violation
  // Another constraint, or a value the column refuses (too long, out of range).
  if (state.starts_with("23") || state.starts_with("22")) return StatusKind::kInvalid;
  // A lock held past lock_timeout, a deadlock, a serialization failure: may succeed later.
  if (state == "55P03" || state == "40001" || state == "40P01") return StatusKind::kBusy;
  if (state == "XX001" || state == "XX002") return StatusKind::kCorrupt;  // data or index damaged
  return StatusKind::kIoError;
}

}  // namespace

Status postgres_failure(PGconn* conn, const PGresult* result, std::string_view server,
                        std::string_view doing) {
  if (PQstatus(conn) == CONNECTION_BAD) {
    // A lost connection stays lost: every later call fails the same way, never as an end.
    return Status::io_error("database: the connection to the database server " +
                            std::string(server) + " is lost: " + trimmed(PQerrorMessage(conn)));
  }
  std::string message = field(result, PG_DIAG_MESSAGE_PRIMARY);
  if (message.empty()) message = trimmed(result ? PQresultErrorMessage(result) : "");
  if (message.empty()) message = trimmed(PQerrorMessage(conn));
  const std::string detail = field(result, PG_DIAG_MESSAGE_DETAIL);
  if (!detail.empty()) message += " (" + detail + ")";
  const std::string state = field(result, PG_DIAG_SQLSTATE);
  // Class 42: the text itself is at fault (a syntax error, a table that is not there).
  if (state.starts_with("42")) message += " in: " + std::string(doing);
  return Status::of(kind_of(state), "database: " + message);
}

}  // namespace zelko::db::detail
