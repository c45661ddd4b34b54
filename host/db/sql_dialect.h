// The few pieces of SQL the two backends write differently, for texts otherwise written once.
#pragma once

#include <string>
#include <string_view>

#include "host/db/database.h"

namespace zelko::db {

// "left = right" without regard to ASCII case, as SQLite's NOCASE compares: lower() on both
// sides on the server, where lower() folds ASCII alone in the columns' "C" collation.
inline std::string nocase_equals(const Database& db, std::string_view left,
                                 std::string_view right) {
  if (db.backend() == Backend::kSqlite) {
    return std::string(left) + " = " + std::string(right) + " COLLATE NOCASE";
  }
  return "lower(" + std::string(left) + ") = lower(" + std::string(right) + ")";
}

// An ORDER BY term that sorts a text as NOCASE does: by its ASCII letters folded to small ones.
inline std::string nocase_order(const Database& db, std::string_view column) {
  if (db.backend() == Backend::kSqlite) return std::string(column) + " COLLATE NOCASE";
  return "lower(" + std::string(column) + ")";
}

}  // namespace zelko::db
