// The PostgreSQL backend (libpq): a connection to a database on a server, and its statements,
// each prepared once per connection under a name of its own. Internal to host/db.
//
// Texts travel as LATIN1, whatever the server keeps: every byte 1-255 is a character there, so
// code page 437 bytes go in and come back unchanged and in byte order (the columns compare "C").
// Results come in binary where every column is of a type read here, else as text.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/db/backend.h"

#pragma GCC visibility push(hidden)

namespace zelko::db::detail {

class PostgresConnection final : public Connection {
 public:
  PostgresConnection(PGconn* conn, std::string name);
  ~PostgresConnection() override;
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  Result<std::unique_ptr<Cursor>> prepare(std::string_view sql) override;
  Status exec(std::string_view sql) override;
  std::string_view begin_sql(Database::Locking locking) const override;
  std::string_view begin_snapshot_sql() const override;
  bool in_transaction() const override;
  bool lost() const override;
  Status reconnect() override;
  Status make_read_only() override;
  Status set_durable_commits(bool durable) override;
  int changes() const override { return changes_; }
  int64_t total_changes() const override { return total_changes_; }
  std::optional<int64_t> data_version() override { return std::nullopt; }
  std::string last_error() const override;
  Status define_function(const std::string& name, int arguments, SqlFunction function) override;

  PGconn* conn() const { return conn_; }
  const std::string& name() const { return name_; }
  // Counts the connections made: a statement prepared under an earlier one is prepared again.
  uint64_t generation() const { return generation_; }
  // Runs the session settings, and remembers them for a reconnection.
  Status set_up(std::string settings);
  // A name for a statement prepared on the server, unique on this connection.
  std::string next_statement_name() { return "z" + std::to_string(++statements_); }
  // Counts the rows a finished INSERT, UPDATE or DELETE changed.
  void count_changes(const PGresult* result);
  // The failure of a call that left this result (null: none came back).
  Status failure(const PGresult* result, std::string_view doing) const;

 private:
  PGconn* conn_;
  std::string name_;                   // the URL, for messages
  std::vector<std::string> settings_;  // run again on every new connection
  uint64_t generation_ = 0;
  // Reconnection's back-off: no try before next_try_, the wait doubling after each failure.
  std::chrono::steady_clock::time_point next_try_{};
  std::chrono::milliseconds wait_{0};
  std::string last_failure_;
  uint64_t statements_ = 0;
  int changes_ = 0;
  int64_t total_changes_ = 0;
};

class PostgresCursor final : public Cursor {
 public:
  PostgresCursor(PostgresConnection& connection, std::string_view sql);
  ~PostgresCursor() override;
  PostgresCursor(const PostgresCursor&) = delete;
  PostgresCursor& operator=(const PostgresCursor&) = delete;

  void bind_int(int index, int64_t value) override;
  void bind_double(int index, double value) override;
  void bind_text(int index, std::string_view text) override;
  void bind_blob(int index, const void* data, size_t size) override;
  void bind_null(int index) override;
  bool step(Status& error) override;
  void reset() override;

  int64_t column_int(int column) const override;
  double column_double(int column) const override;
  bool column_is_null(int column) const override;
  std::string_view column_text(int column) const override;
  std::string_view column_blob(int column) const override;
  int column_count() const override;

  bool read_only() const override { return read_only_; }
  std::string_view sql() const override { return sql_; }

 private:
  struct Parameter {
    std::string value;
    Oid type = 0;  // 0: the server's choice
    bool null = true;
    bool binary = false;
  };
  Parameter* parameter(int index);
  Status prepare_on_server();
  Status execute();
  std::string_view value(int column) const;
  Oid type(int column) const { return types_[static_cast<size_t>(column)]; }

  PostgresConnection& connection_;
  std::string sql_;       // as the caller wrote it
  std::string numbered_;  // with $n parameters
  bool read_only_ = false;
  std::vector<Parameter> parameters_;
  std::vector<Oid> prepared_types_;   // the parameter types the server statement was made with
  std::string server_name_;           // empty until prepared
  uint64_t prepared_generation_ = 0;  // the connection's when it was prepared
  bool binary_results_ = false;
  std::vector<Oid> types_;  // of the result's columns
  PGresult* result_ = nullptr;
  int row_ = -1;
  int rows_ = 0;
  // Values made for a caller that reads a column as another type than it has (a number as text,
  // a blob sent as text), one per column, valid until the next step.
  mutable std::vector<std::string> converted_;
};

}  // namespace zelko::db::detail

#pragma GCC visibility pop
