// The SQLite backend: one database file per installation, in WAL mode, writers queued on a busy
// time-out.
#include <sqlite3.h>

#include <map>
#include <string>
#include <utility>

#include "host/db/backend.h"

namespace zelko::db::detail {
namespace {

constexpr int kBusyTimeoutMs = 10000;

// What went wrong, from SQLite's (extended) result code, in the seam's terms: the server backend
// maps its own codes to the same kinds. A key already used is a conflict; a value the schema
// refuses (another constraint, a text too long) is invalid; an error of no other kind is a
// failed read or write, never the caller's input.
StatusKind kind_of(int code) {
  switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_ROWID:
      return StatusKind::kConflict;
    default:
      break;
  }
  switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return StatusKind::kOk;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return StatusKind::kBusy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return StatusKind::kCorrupt;
    case SQLITE_CONSTRAINT:
    case SQLITE_TOOBIG:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
      return StatusKind::kInvalid;
    default:  // SQLITE_IOERR, SQLITE_FULL, SQLITE_CANTOPEN, SQLITE_READONLY, SQLITE_NOMEM, ...
      return StatusKind::kIoError;
  }
}

// Every failure SQLite reports becomes a Status here, and only here.
Status failure(int code, std::string message) {
  return Status::of(kind_of(code), "database: " + std::move(message));
}

// SQLite keeps allocation statistics, under a global lock, for every allocation it makes; a
// record read makes several, and nothing here reads the statistics. They can only be switched
// off before SQLite starts, so the first open does it.
void configure_sqlite_once() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

class SqliteCursor final : public Cursor {
 public:
  explicit SqliteCursor(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~SqliteCursor() override { sqlite3_finalize(stmt_); }
  SqliteCursor(const SqliteCursor&) = delete;
  SqliteCursor& operator=(const SqliteCursor&) = delete;

  void bind_int(int index, int64_t value) override { sqlite3_bind_int64(stmt_, index, value); }
  void bind_double(int index, double value) override { sqlite3_bind_double(stmt_, index, value); }
  void bind_text(int index, std::string_view text) override {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void bind_blob(int index, const void* data, size_t size) override {
    sqlite3_bind_blob(stmt_, index, size ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
  }
  void bind_null(int index) override { sqlite3_bind_null(stmt_, index); }

  bool step(Status& error) override {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
      error = Status::ok();
      return false;
    }
    error = failure(rc, sqlite3_errmsg(sqlite3_db_handle(stmt_)));
    return false;
  }
  void reset() override {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  int64_t column_int(int column) const override { return sqlite3_column_int64(stmt_, column); }
  double column_double(int column) const override { return sqlite3_column_double(stmt_, column); }
  bool column_is_null(int column) const override {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
  }
  std::string_view column_text(int column) const override {
    const auto* p = sqlite3_column_text(stmt_, column);
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n))
             : std::string_view();
  }
  std::string_view column_blob(int column) const override {
    const void* p = sqlite3_column_blob(stmt_, column);
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n))
             : std::string_view();
  }
  int column_count() const override { return sqlite3_column_count(stmt_); }

  bool read_only() const override { return sqlite3_stmt_readonly(stmt_) != 0; }
  std::string_view sql() const override {
    const char* sql = sqlite3_sql(stmt_);
    return sql ? std::string_view(sql) : std::string_view();
  }

 private:
  sqlite3_stmt* stmt_;
};

class SqliteArguments final : public FunctionArguments {
 public:
  explicit SqliteArguments(sqlite3_value** values) : values_(values) {}
  int64_t integer(int index) const override { return sqlite3_value_int64(values_[index]); }
  std::string_view blob(int index) const override {
    const void* p = sqlite3_value_blob(values_[index]);
    const int n = sqlite3_value_bytes(values_[index]);
    return p ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n))
             : std::string_view();
  }

 private:
  sqlite3_value** values_;
};

void call_function(sqlite3_context* context, int, sqlite3_value** values) {
  const auto* function = static_cast<const SqlFunction*>(sqlite3_user_data(context));
  sqlite3_result_int64(context, (*function)(SqliteArguments(values)));
}

void delete_function(void* function) { delete static_cast<SqlFunction*>(function); }

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override {
    // Every statement goes first: sqlite3_close leaves a connection with one open.
    data_version_.reset();
    for (auto& [text, stmt] : transaction_statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  Result<std::unique_ptr<Cursor>> prepare(std::string_view sql) override {
    sqlite3_stmt* stmt = nullptr;
    if (const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        rc != SQLITE_OK) {
      return failure(rc, std::string(sqlite3_errmsg(db_)) + " in: " + std::string(sql));
    }
    return std::unique_ptr<Cursor>(new SqliteCursor(stmt));
  }

  Status exec(std::string_view sql) override {
    if (sqlite3_stmt* stmt = transaction_statement(sql)) {
      const int rc = sqlite3_step(stmt);
      std::string error = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db_);
      sqlite3_reset(stmt);
      if (rc != SQLITE_DONE) return failure(rc, std::move(error));
      return Status::ok();
    }
    std::string text(sql);
    char* message = nullptr;
    if (const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
        rc != SQLITE_OK) {
      std::string error = message ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      return failure(rc, std::move(error));
    }
    return Status::ok();
  }

  // IMMEDIATE: writers queue on the busy time-out instead of deadlocking. Deferred for a
  // snapshot: it is taken by the first read.
  std::string_view begin_sql(Database::Locking) const override { return "BEGIN IMMEDIATE"; }
  std::string_view begin_snapshot_sql() const override { return "BEGIN DEFERRED"; }
  bool in_transaction() const override { return sqlite3_get_autocommit(db_) == 0; }

  Status make_read_only() override { return exec("PRAGMA query_only = ON"); }
  Status set_durable_commits(bool durable) override {
    return exec(durable ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
  }
  int changes() const override { return sqlite3_changes(db_); }
  int64_t total_changes() const override { return sqlite3_total_changes64(db_); }
  std::optional<int64_t> data_version() override {
    if (!data_version_) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v3(db_, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &stmt,
                             nullptr) != SQLITE_OK) {
        return std::nullopt;
      }
      data_version_ = std::make_unique<SqliteCursor>(stmt);
    }
    Status error;
    std::optional<int64_t> version;
    if (data_version_->step(error)) version = data_version_->column_int(0);
    data_version_->reset();
    return version;
  }
  std::string last_error() const override { return sqlite3_errmsg(db_); }

  Status define_function(const std::string& name, int arguments, SqlFunction function) override {
    int rc = SQLITE_OK;
    if (function) {
      rc = sqlite3_create_function_v2(db_, name.c_str(), arguments, SQLITE_UTF8,
                                      new SqlFunction(std::move(function)), call_function, nullptr,
                                      nullptr, delete_function);
    } else {
      rc = sqlite3_create_function_v2(db_, name.c_str(), arguments, SQLITE_UTF8, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK)
      return failure(rc, "cannot define the function " + name + ": " + sqlite3_errmsg(db_));
    return Status::ok();
  }

 private:
  // The statements that open and end every transaction and savepoint, the same few texts again
  // and again: each is parsed once, which a writer of many small transactions feels. Null for
  // any other text, and for one that cannot be prepared (exec then says why).
  sqlite3_stmt* transaction_statement(std::string_view sql) {
    static constexpr std::string_view kKinds[] = {"BEGIN ", "COMMIT", "SAVEPOINT ", "RELEASE "};
    constexpr size_t kMost = 32;  // nested savepoints are few
    bool kept = false;
    for (std::string_view kind : kKinds) kept = kept || sql.starts_with(kind);
    if (!kept || sql.find(';') != std::string_view::npos) return nullptr;
    if (auto it = transaction_statements_.find(sql); it != transaction_statements_.end()) {
      return it->second;
    }
    if (transaction_statements_.size() >= kMost) return nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &stmt, nullptr) != SQLITE_OK ||
        !stmt) {
      sqlite3_finalize(stmt);
      return nullptr;
    }
    transaction_statements_.emplace(std::string(sql), stmt);
    return stmt;
  }

  sqlite3* db_;
  std::unique_ptr<SqliteCursor> data_version_;
  std::map<std::string, sqlite3_stmt*, std::less<>> transaction_statements_;
};

}  // namespace

Result<std::unique_ptr<Connection>> open_sqlite(const std::string& path, bool create) {
  configure_sqlite_once();
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message =
        "cannot open database " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    sqlite3_close(raw);
    return Status::of(kind_of(rc), message);
  }
  auto connection = std::make_unique<SqliteConnection>(raw);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  sqlite3_extended_result_codes(raw, 1);
  // Savepoints keep their sub-journals in memory: a temporary file per nested transaction costs
  // a file and a write per page.
  if (Status s = connection->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                                  " PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY;");
      !s) {
    return s.prefixed("cannot set up database " + path + ": ");
  }
  return std::unique_ptr<Connection>(std::move(connection));
}

}  // namespace zelko::db::detail
