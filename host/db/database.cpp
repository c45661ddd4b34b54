#include "host/db/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zelko::db {
namespace {
constexpr int kBusyTimeoutMs = 10000;

// The armed faults. The flag is all a step looks at while none is armed.
struct ArmedFault {
  FaultPlan plan;
  uint64_t seen = 0;
};
struct Faults {
  std::mutex mutex;
  std::vector<ArmedFault> armed;
  uint64_t fired = 0;
};
std::atomic<bool> faults_armed{false};

Faults& faults() {
  static Faults f;
  return f;
}

// The error a step of this kind and SQL text must fail with, if any; runs the actions due, with
// the lock released, since they may use the database.
std::optional<Status> injected_fault(FaultPlan::Step step, std::string_view sql) {
  std::vector<std::function<void()>> actions;
  std::optional<Status> error;
  {
    Faults& f = faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    for (ArmedFault& a : f.armed) {
      if (a.plan.step != step) continue;
      if (!a.plan.sql_contains.empty() && sql.find(a.plan.sql_contains) == std::string_view::npos)
        continue;
      const uint64_t seen = ++a.seen;
      if (seen < a.plan.nth || (seen > a.plan.nth && !a.plan.sticky)) continue;
      ++f.fired;
      if (seen == a.plan.nth && a.plan.action) actions.push_back(a.plan.action);
      if (!a.plan.error.empty() && !error) {
        error = Status::of(a.plan.kind == StatusKind::kOk ? StatusKind::kIoError : a.plan.kind,
                           "database: " + a.plan.error);
      }
    }
  }
  for (const std::function<void()>& action : actions) action();
  return error;
}

// What went wrong, from SQLite's (extended) result code, in the seam's terms: a server backend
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

Status failure(int code, std::string message) {
  return Status::of(kind_of(code), std::move(message));
}

std::string_view statement_sql(sqlite3_stmt* stmt) {
  const char* sql = sqlite3_sql(stmt);
  return sql ? std::string_view(sql) : std::string_view();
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
  if (faults_armed.load(std::memory_order_relaxed)) [[unlikely]] {
    const auto kind =
        sqlite3_stmt_readonly(stmt_) ? FaultPlan::Step::kRead : FaultPlan::Step::kWrite;
    if (std::optional<Status> error = injected_fault(kind, statement_sql(stmt_))) {
      error_ = std::move(*error);
      return false;
    }
  }
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    error_ = Status::ok();
    return false;
  }
  error_ = failure(rc, std::string("database: ") + sqlite3_errmsg(sqlite3_db_handle(stmt_)));
  return false;
}

Status Statement::find_row(std::string missing) {
  if (step()) return Status::ok();
  return error_ ? Status::not_found(std::move(missing)) : error_;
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
    return failure(rc, message);
  }
  std::unique_ptr<Database> db(new Database(raw, path));
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  sqlite3_extended_result_codes(raw, 1);
  // Savepoints keep their sub-journals in memory: a temporary file per nested transaction costs
  // a file and a write per page.
  if (Status s = db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                          " PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY;");
      !s) {
    return s.prefixed("cannot set up database " + path + ": ");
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
  if (const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
      rc != SQLITE_OK) {
    return failure(rc,
                   "database: " + std::string(sqlite3_errmsg(db_)) + " in: " + std::string(sql));
  }
  return Statement(this, stmt);
}

Status Database::exec(std::string_view sql) {
  if (faults_armed.load(std::memory_order_relaxed)) [[unlikely]] {
    if (std::optional<Status> error = injected_fault(FaultPlan::Step::kWrite, sql)) {
      return std::move(*error);
    }
  }
  return run_sql(sql);
}

Status Database::run_sql(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  if (const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message); rc != SQLITE_OK) {
    std::string error = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return failure(rc, "database: " + error);
  }
  return Status::ok();
}

Status Database::begin_snapshot() {
  if (snapshot_) return Status::ok();
  if (transaction_depth_ > 0)
    return Status::invalid("database: a snapshot cannot begin inside a transaction");
  // Deferred: the snapshot is taken by the first read, not by BEGIN.
  Status s = run_sql("BEGIN DEFERRED");
  if (s) snapshot_ = true;
  return s;
}

void Database::end_snapshot() {
  if (!snapshot_) return;
  snapshot_ = false;
  // A read transaction has nothing to keep: COMMIT and ROLLBACK end it alike, and neither fails
  // for statements still stepping.
  if (!run_sql("COMMIT")) (void)run_sql("ROLLBACK");
}

int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Database::changes() const { return sqlite3_changes(db_); }

Database::ChangeMark Database::change_mark() {
  ChangeMark mark;
  // data_version changes with every commit of another connection; this one's count its own.
  if (auto s = cached("PRAGMA data_version"); s) {
    if ((*s)->step()) mark.commits = (*s)->column_int(0);
    (*s)->reset();
  }
  mark.own_writes = sqlite3_total_changes64(db_);
  return mark;
}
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
  // Past the test hook: an injected fault must never leave a transaction open behind it.
  if (nested_) {
    (void)db_.run_sql("ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_);
  } else {
    (void)db_.run_sql("ROLLBACK");
  }
}

Status Database::Transaction::commit() {
  if (!begun_) return begun_;
  if (done_) return Status::invalid("database: transaction already ended");
  Status s = db_.exec(nested_ ? "RELEASE " + savepoint_ : std::string("COMMIT"));
  if (s) {
    done_ = true;
    --db_.transaction_depth_;
  }
  return s;
}

// In WAL mode a commit is in the journal (the -wal file) once it returns; with synchronous=NORMAL
// SQLite syncs that file only at checkpoints, and a checkpoint syncs it before it copies the
// journal into the database and syncs the database. So syncing the journal file after commits
// makes them durable: the file is only ever rewritten from its start after a checkpoint has put
// everything it held safely into the database, and it is never removed while a connection
// (this one) has it open, so a descriptor of our own reaches the file SQLite writes.
Result<std::unique_ptr<JournalSync>> JournalSync::open(const Database& db) {
  const std::string journal = db.path() + "-wal";
  const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    return Status::io_error("database: its journal " + journal +
                            " cannot be opened: " + std::strerror(errno));
  }
  std::string directory = db.path();
  const size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? "." : directory.substr(0, slash + 1);
  const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    const int error = errno;
    ::close(fd);
    return Status::io_error("database: " + directory +
                            " cannot be opened: " + std::strerror(error));
  }
  return std::unique_ptr<JournalSync>(new JournalSync(fd, dir_fd, journal));
}

JournalSync::~JournalSync() {
  ::close(journal_fd_);
  ::close(directory_fd_);
}

Status JournalSync::sync() {
  if (::fdatasync(journal_fd_) != 0) {
    return Status::io_error("database: its journal " + path_ +
                            " cannot be synced: " + std::strerror(errno));
  }
  if (!directory_synced_.load()) {
    if (::fsync(directory_fd_) != 0) {
      return Status::io_error("database: the directory of " + path_ +
                              " cannot be synced: " + std::strerror(errno));
    }
    directory_synced_.store(true);
  }
  return Status::ok();
}

void arm_fault(FaultPlan plan) {
  Faults& f = faults();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.armed.push_back(ArmedFault{std::move(plan)});
  faults_armed.store(true, std::memory_order_relaxed);
}

void disarm_faults() {
  Faults& f = faults();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.armed.clear();
  f.fired = 0;
  faults_armed.store(false, std::memory_order_relaxed);
}

uint64_t faults_fired() {
  Faults& f = faults();
  std::lock_guard<std::mutex> lock(f.mutex);
  return f.fired;
}

}  // namespace zelko::db
