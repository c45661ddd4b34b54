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

}  // namespace

Status postgres_failure(PGconn* conn, const PGresult* result, std::string_view server,
                        std::string_view doing) {
  if (PQstatus(conn) == CONNECTION_BAD) {
    // A lost connection stays lost: every later call fails the same way, never as an end.
    return Status::error("database: the connection to the database server " + std::string(server) +
                         " is lost: " + trimmed(PQerrorMessage(conn)));
  }
  std::string message = field(result, PG_DIAG_MESSAGE_PRIMARY);
  if (message.empty()) message = trimmed(result ? PQresultErrorMessage(result) : "");
  if (message.empty()) message = trimmed(PQerrorMessage(conn));
  const std::string detail = field(result, PG_DIAG_MESSAGE_DETAIL);
  if (!detail.empty()) message += " (" + detail + ")";
  const std::string state = field(result, PG_DIAG_SQLSTATE);
  // Class 42: the text itself is at fault (a syntax error, a table that is not there).
  if (state.starts_with("42")) message += " in: " + std::string(doing);
  return Status::error("database: " + message);
}

}  // namespace zelko::db::detail
