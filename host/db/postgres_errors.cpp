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

// What went wrong, from the server's SQLSTATE, in the kinds SQLite's codes map to: a key already
// used is a conflict; a value the schema or a type refuses is invalid; a lock not had in time,
// or a transaction the server chose to end for another, is busy; damaged data is corrupt;
// anything else (a text at fault included, as on SQLite) a failed read or write.
StatusKind kind_of(const std::string& state) {
  if (state == "23505") return StatusKind::kConflict;
  if (state.starts_with("23") || state.starts_with("22")) return StatusKind::kInvalid;
  if (state == "55P03" || state == "40001" || state == "40P01" || state == "57014") {
    return StatusKind::kBusy;
  }
  if (state.starts_with("XX")) return StatusKind::kCorrupt;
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
