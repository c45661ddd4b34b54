// How the host services reach the current installation's database: the connection, and
// cached statements that are reset when the caller is done with them, so that no finished
// read keeps its snapshot open.
#pragma once

#include <string_view>

#include "host/core/status.h"
#include "host/db/database.h"
#include "host/db/installation.h"

namespace zelko::services {

// The current installation's database, or an error naming what is missing.
inline Result<db::Database*> service_db() {
  db::Installation* inst = db::current_installation();
  if (!inst) return Status::invalid("no installation is open");
  return &inst->db();
}

// A cached statement borrowed for one use.
class CachedStatement {
 public:
  CachedStatement(db::Database& db, std::string_view sql) : result_(db.cached(sql)) {}
  ~CachedStatement() {
    if (result_) (*result_)->reset();
  }
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;

  bool ok() const { return result_.is_ok(); }
  const Status& status() const { return result_.status(); }
  db::Statement& operator*() { return **result_; }
  db::Statement* operator->() { return *result_; }

 private:
  Result<db::Statement*> result_;
};

}  // namespace zelko::services
