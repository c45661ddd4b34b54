#include "host/db/database.h"

#include <sqlite3.h>

#include <utility>

namespace zelko::db {
namespace {
constexpr int kBusyTimeoutMs = 10000;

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
}  // namespace

Statement::Statement(Database* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), error_(std::move(other.error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}
Statement& Statement::bind(int index, double value) {
  sqlite3_bind_double(stmt_, index, value);
  return *this;
}
Statement& Statement::bind(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::bind_blob(int index, const void* data, size_t size) {
  sqlite3_bind_blob(stmt_, index, size ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    error_ = Status::ok();
    return false;
  }
  error_ = Status::error(std::string("database: ") + sqlite3_errmsg(sqlite3_db_handle(stmt_)));
  return false;
}

Status Statement::run() {
  while (step()) {
  }
  Status result = error_;
  reset();
  return result;
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int64_t Statement::column_int(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }
bool Statement::column_is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
std::string_view Statement::column_text(int column) const {
  const auto* p = sqlite3_column_text(stmt_, column);
  const int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n))
           : std::string_view();
}
std::string_view Statement::column_blob(int column) const {
  const void* p = sqlite3_column_blob(stmt_, column);
  const int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n))
           : std::string_view();
}
int Statement::column_count() const { return sqlite3_column_count(stmt_); }

Result<std::unique_ptr<Database>> Database::open(const std::string& path, bool create) {
  configure_sqlite_once();
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message =
        "cannot open database " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    sqlite3_close(raw);
    return Status::error(message);
  }
  std::unique_ptr<Database> db(new Database(raw, path));
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  sqlite3_extended_result_codes(raw, 1);
  // Savepoints keep their sub-journals in memory: a temporary file per nested transaction costs
  // a file and a write per page.
  if (Status s = db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                          " PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY;");
      !s) {
    return Status::error("cannot set up database " + path + ": " + s.message());
  }
  return db;
}

Database::~Database() {
  cache_.clear();
  sqlite3_close(db_);
}

Result<Statement*> Database::cached(std::string_view sql) {
  // Looked up by the text itself: a statement used for every record costs no allocation.
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    it->second->reset();
    return it->second.get();
  }
  auto prepared = prepare(sql);
  if (!prepared) return prepared.status();
  auto owned = std::make_unique<Statement>(std::move(prepared.value()));
  Statement* result = owned.get();
  cache_.emplace(std::string(sql), std::move(owned));
  return result;
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &stmt, nullptr) != SQLITE_OK) {
    return Status::error("database: " + std::string(sqlite3_errmsg(db_)) +
                         " in: " + std::string(sql));
  }
  return Statement(this, stmt);
}

Status Database::exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return Status::error("database: " + error);
  }
  return Status::ok();
}

int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Database::changes() const { return sqlite3_changes(db_); }
std::string Database::last_error() const { return sqlite3_errmsg(db_); }

Database::Transaction::Transaction(Database& db) : db_(db) {
  if (db_.transaction_depth_ > 0) {
    nested_ = true;
    savepoint_ = "sp" + std::to_string(++db_.savepoint_counter_);
    begun_ = db_.exec("SAVEPOINT " + savepoint_);
  } else {
    begun_ = db_.exec("BEGIN IMMEDIATE");
  }
  if (begun_) ++db_.transaction_depth_;
}

Database::Transaction::~Transaction() {
  if (done_ || !begun_) return;
  --db_.transaction_depth_;
  if (nested_) {
    (void)db_.exec("ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_);
  } else {
    (void)db_.exec("ROLLBACK");
  }
}

Status Database::Transaction::commit() {
  if (!begun_) return begun_;
  if (done_) return Status::error("database: transaction already ended");
  Status s = db_.exec(nested_ ? "RELEASE " + savepoint_ : std::string("COMMIT"));
  if (s) {
    done_ = true;
    --db_.transaction_depth_;
  }
  return s;
}

}  // namespace zelko::db
