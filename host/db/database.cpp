/*
 * Runs SQL on a backend's connection and decides when a lost one may be replaced. A Database owns
 * the connection, and its Statements point back to it, so none may outlive it. The first step of a
 * statement and exec() both reconnect before they run, but only while transaction_depth_ is 0 and
 * snapshot_ is false; both must therefore match what is open on the connection. Nested
 * transactions must end innermost first.
 */
#include "host/db/database.h"

#include <utility>

#include "host/db/backend.h"
#include "host/db/fault_injection.h"

namespace zelko::db {

Statement::Statement() = default;

Statement::Statement(Database* db, std::unique_ptr<detail::Cursor> cursor)
    : db_(db), cursor_(std::move(cursor)) {}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      cursor_(std::move(other.cursor_)),
      error_(std::move(other.error_)),
      stepping_(other.stepping_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    db_ = other.db_;
    cursor_ = std::move(other.cursor_);
    error_ = std::move(other.error_);
    stepping_ = other.stepping_;
  }
  return *this;
}

Statement::~Statement() = default;

Statement& Statement::bind(int index, int64_t value) {
  cursor_->bind_int(index, value);
  return *this;
}
Statement& Statement::bind(int index, double value) {
  cursor_->bind_double(index, value);
  return *this;
}
Statement& Statement::bind(int index, std::string_view text) {
  cursor_->bind_text(index, text);
  return *this;
}
Statement& Statement::bind_blob(int index, const void* data, size_t size) {
  cursor_->bind_blob(index, data, size);
  return *this;
}
Statement& Statement::bind_null(int index) {
  cursor_->bind_null(index);
  return *this;
}

bool Statement::step() {
  // The hook comes before stepping_ is set: an injected failure of the first step leaves the
  // statement unstarted, so the next step counts as a first one again.
  if (detail::faults_armed.load(std::memory_order_relaxed)) [[unlikely]] {
    const bool reads = cursor_->read_only();
    // A write is made by its first step; the steps after it hand out what it returned.
    if (reads || !stepping_) {
      const auto kind = reads ? FaultPlan::Step::kRead : FaultPlan::Step::kWrite;
      if (std::optional<Status> error = detail::injected_fault(kind, cursor_->sql())) {
        error_ = std::move(*error);
        return false;
      }
    }
  }
  // Later steps go straight to the cursor: a retry here could repeat rows already handed out.
  if (stepping_) return cursor_->step(error_);
  stepping_ = true;
  if (!db_) return cursor_->step(error_);
  ++db_->statements_started_;
  if (Status s = db_->reconnect_if_lost(); !s) {
    error_ = std::move(s);
    return false;
  }
  if (cursor_->step(error_)) return true;
  // At the plain end of the rows error_ is ok and nothing is retried. A failed write is not
  // either, as it may have taken effect. When may_read_again() cannot reconnect, error_ keeps the
  // first failure.
  if (error_.is_ok() || !cursor_->read_only() || !db_->may_read_again()) return false;
  return cursor_->step(error_);
}

// A false step with error_ still ok means the rows ended. The statement is left unreset so that
// the caller can read the row.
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

Result<int64_t> Statement::run_for_number() {
  if (!step()) {
    Status failed =
        error_.is_ok() ? Status::io_error("database: the statement gave no row") : error_;
    reset();
    return failed;
  }
  // Read now, because the next step invalidates the row. If the row gives 42 but a later step
  // fails, the caller gets that error and not 42.
  const int64_t number = column_int(0);
  while (step()) {
  }
  Status result = error_;
  reset();
  if (!result) return result;
  return number;
}

void Statement::reset() {
  stepping_ = false;
  cursor_->reset();
}

int64_t Statement::column_int(int column) const { return cursor_->column_int(column); }
double Statement::column_double(int column) const { return cursor_->column_double(column); }
bool Statement::column_is_null(int column) const { return cursor_->column_is_null(column); }
std::string_view Statement::column_text(int column) const { return cursor_->column_text(column); }
std::string_view Statement::column_blob(int column) const { return cursor_->column_blob(column); }
int Statement::column_count() const { return cursor_->column_count(); }

Database::Database(std::unique_ptr<detail::Connection> connection, Location location)
    : connection_(std::move(connection)), location_(std::move(location)) {}

Result<std::unique_ptr<Database>> Database::open(const std::string& path, bool create) {
  return open(Location::sqlite_file(path), create);
}

Result<std::unique_ptr<Database>> Database::open(const Location& location, bool create) {
  auto connection = location.backend == Backend::kSqlite
                        ? detail::open_sqlite(location.path, create)
                        : detail::open_postgres(location);
  if (!connection) return connection.status();
  return std::unique_ptr<Database>(new Database(std::move(connection.value()), location));
}

Result<std::unique_ptr<Database>> Database::open_another() const { return open(location_, false); }

Database::~Database() {
  // The statements go before the connection they belong to.
  cache_.clear();
}

Result<Statement*> Database::cached(std::string_view sql) {
  // Looked up by the text itself: a statement used for every record costs no allocation.
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    // The last user may have left the statement in mid-run, so it is reset on the way out, which
    // also clears its bindings.
    it->second->reset();
    return it->second.get();
  }
  auto prepared = prepare(sql);
  if (!prepared) return prepared.status();
  auto owned = std::make_unique<Statement>(std::move(prepared.value()));
  Statement* result = owned.get();
  // The map holds pointers, so a rehash leaves the statement where it is and the pointer given out
  // stays good. A failed prepare is not kept: the next call tries again.
  cache_.emplace(std::string(sql), std::move(owned));
  return result;
}

Result<Statement> Database::prepare(std::string_view sql) {
  auto cursor = connection_->prepare(sql);
  if (!cursor) return cursor.status();
  return Statement(this, std::move(cursor.value()));
}

Status Database::exec(std::string_view sql) {
  if (detail::faults_armed.load(std::memory_order_relaxed)) [[unlikely]] {
    if (std::optional<Status> error = detail::injected_fault(FaultPlan::Step::kWrite, sql)) {
      return std::move(*error);
    }
  }
  if (Status s = reconnect_if_lost(); !s) return s;
  return exec_unhooked(sql);
}

bool Database::connection_lost() const { return connection_->lost(); }

Status Database::reconnect_if_lost() {
  // Inside a transaction or snapshot a lost connection is left as it is, and ok only means go on:
  // the statement then fails by itself. On a new connection it would run without the transaction's
  // earlier writes, or see other data than the snapshot did.
  if (transaction_depth_ > 0 || snapshot_ || !connection_->lost()) return Status::ok();
  return connection_->reconnect();
}

bool Database::may_read_again() {
  return transaction_depth_ == 0 && !snapshot_ && connection_->lost() &&
         connection_->reconnect().is_ok();
}

Status Database::begin(std::string_view sql, bool hooked) {
  Status s = hooked ? exec(sql) : exec_unhooked(sql);
  // Nothing was begun on a connection that was lost: the BEGIN is tried once on a new one.
  if (!s && !connection_->in_transaction() && connection_->lost() && connection_->reconnect()) {
    s = hooked ? exec(sql) : exec_unhooked(sql);
  }
  return s;
}

// Does not reconnect either: a COMMIT or ROLLBACK sent this way would have nothing to end on a new
// connection.
Status Database::exec_unhooked(std::string_view sql) {
  ++statements_started_;
  return connection_->exec(sql);
}

Status Database::begin_snapshot() {
  // Snapshots do not nest: a second call changes nothing, and the first end_snapshot() ends it for
  // both callers.
  if (snapshot_) return Status::ok();
  if (transaction_depth_ > 0)
    return Status::invalid("database: a snapshot cannot begin inside a transaction");
  // The snapshot is taken by the first read, not by BEGIN.
  if (Status s = reconnect_if_lost(); !s) return s;
  Status s = begin(connection_->begin_snapshot_sql(), false);
  if (s) snapshot_ = true;
  return s;
}

void Database::end_snapshot() {
  if (!snapshot_) return;
  // Cleared first, so that the next statement may reconnect even when both texts below fail.
  snapshot_ = false;
  // A read transaction has nothing to keep: COMMIT and ROLLBACK end it alike.
  if (!exec_unhooked("COMMIT")) (void)exec_unhooked("ROLLBACK");
}

Status Database::make_read_only() { return connection_->make_read_only(); }
Status Database::set_durable_commits(bool durable) {
  return connection_->set_durable_commits(durable);
}
int Database::changes() const { return connection_->changes(); }
int64_t Database::total_changes() const { return connection_->total_changes(); }
std::optional<int64_t> Database::data_version() { return connection_->data_version(); }
Database::ChangeMark Database::change_mark() {
  return {.commits = data_version().value_or(-1), .own_writes = total_changes()};
}
std::string Database::last_error() const { return connection_->last_error(); }

Status Database::define_function(const std::string& name, int arguments, SqlFunction function) {
  return connection_->define_function(name, arguments, std::move(function));
}

Database::Transaction::Transaction(Database& db, Locking locking) : db_(db) {
  if (db_.transaction_depth_ > 0) {
    // The outermost raises the depth from 0 to 1, so one inside it is sp1 and one inside that sp2;
    // once sp1 has ended, the next at that depth is sp1 again.
    nested_ = true;
    // Named for its depth: the same few names, whose statements the connection keeps.
    savepoint_ = "sp" + std::to_string(db_.transaction_depth_);
    begun_ = db_.exec("SAVEPOINT " + savepoint_);
  } else {
    begun_ = db_.begin(db_.connection_->begin_sql(locking), true);
    // A BEGIN of several statements may fail after the first: nothing of it stays open.
    if (!begun_ && db_.connection_->in_transaction()) (void)db_.exec_unhooked("ROLLBACK");
  }
  if (begun_) ++db_.transaction_depth_;
}

Database::Transaction::~Transaction() {
  if (done_ || !begun_) return;
  // ROLLBACK TO undoes the work but keeps the savepoint, hence the RELEASE after it.
  --db_.transaction_depth_;
  // Past the test hook: an injected fault must never leave a transaction open behind it.
  if (nested_) {
    (void)db_.exec_unhooked("ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_);
  } else {
    (void)db_.exec_unhooked("ROLLBACK");
  }
}

Status Database::Transaction::commit() {
  if (!begun_) return begun_;
  if (done_) return Status::invalid("database: transaction already ended");
  // RELEASE makes nothing lasting: the outer transaction can still undo it. When this fails, done_
  // and the depth stay as they were, so commit() can be called again, and otherwise the destructor
  // rolls back.
  Status s = db_.exec(nested_ ? "RELEASE " + savepoint_ : std::string("COMMIT"));
  if (s) {
    done_ = true;
    --db_.transaction_depth_;
  }
  return s;
}

}  // namespace zelko::db
