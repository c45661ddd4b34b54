// What a backend gives the seam (database.h): a connection that prepares statements and runs
// plain SQL, and the statements themselves. The seam keeps what both share (the statement cache,
// transaction depth and savepoints, snapshots, the test hook); a backend knows only its library.
// Internal to host/db.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/status.h"
#include "host/db/database.h"

#pragma GCC visibility push(hidden)

namespace zelko::db::detail {

// One prepared statement of a backend.
class Cursor {
 public:
  virtual ~Cursor() = default;

  virtual void bind_int(int index, int64_t value) = 0;
  virtual void bind_double(int index, double value) = 0;
  virtual void bind_text(int index, std::string_view text) = 0;
  virtual void bind_blob(int index, const void* data, size_t size) = 0;
  virtual void bind_null(int index) = 0;

  // True with a row ready; false at the end (error left ok) or on a failure (error set).
  virtual bool step(Status& error) = 0;
  // Back to the start, bindings cleared.
  virtual void reset() = 0;

  virtual int64_t column_int(int column) const = 0;
  virtual double column_double(int column) const = 0;
  virtual bool column_is_null(int column) const = 0;
  virtual std::string_view column_text(int column) const = 0;
  virtual std::string_view column_blob(int column) const = 0;
  virtual int column_count() const = 0;

  // Whether the statement only reads (for the test hook), and its text as the caller wrote it.
  virtual bool read_only() const = 0;
  virtual std::string_view sql() const = 0;
};

// One connection of a backend.
class Connection {
 public:
  virtual ~Connection() = default;

  virtual Result<std::unique_ptr<Cursor>> prepare(std::string_view sql) = 0;
  virtual Status exec(std::string_view sql) = 0;

  // The texts that open a transaction of each kind, and a read snapshot, on this backend.
  virtual std::string_view begin_sql(Database::Locking locking) const = 0;
  virtual std::string_view begin_snapshot_sql() const = 0;
  // Whether a transaction is open (after a BEGIN that failed half-way, one may be).
  virtual bool in_transaction() const = 0;

  // Whether the server ended the connection (a restart, a failover); never for a file.
  virtual bool lost() const { return false; }
  // Connects again as first connected, with the same session settings; refused at once while
  // an earlier try's back-off runs. Statements prepared before are made again as they run.
  virtual Status reconnect() { return Status::ok(); }

  virtual Status make_read_only() = 0;
  virtual Status set_durable_commits(bool durable) = 0;
  virtual int changes() const = 0;
  virtual int64_t total_changes() const = 0;
  virtual std::optional<int64_t> data_version() = 0;
  virtual std::string last_error() const = 0;
  virtual Status define_function(const std::string& name, int arguments, SqlFunction function) = 0;
};

Result<std::unique_ptr<Connection>> open_sqlite(const std::string& path, bool create);
Result<std::unique_ptr<Connection>> open_postgres(const Location& location);

}  // namespace zelko::db::detail

#pragma GCC visibility pop
