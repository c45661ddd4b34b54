// The one database seam: every SQL statement of the host goes through this layer (connection,
// prepared statements, transactions, busy handling). Several stations may share one database:
// WAL mode and a busy time-out let their processes wait for each other instead of failing.
// User text only ever travels as bound parameters.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/core/status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zelko::db {

class Database;

// A prepared statement. Binding indexes count from 1, column indexes from 0.
class Statement {
 public:
  Statement() = default;
  Statement(Database* db, sqlite3_stmt* stmt);  // takes the statement over
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  bool valid() const { return stmt_ != nullptr; }

  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, uint32_t value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);  // copied
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind_blob(int index, const void* data, size_t size);  // copied
  Statement& bind_null(int index);

  // Steps once: true when a row is ready. At the end, or on an error, false; error() tells.
  // Errors carry the kind of what went wrong (status.h): busy past the time-out, an I/O
  // failure or a full disk, a damaged database, a key already used (conflict), a statement
  // refused (invalid).
  bool step();
  // Steps to the one row a look-up wants: ok with the row ready; not found, said by missing,
  // when there is none; the step's error otherwise.
  Status find_row(std::string missing);
  // Runs a statement that returns no rows; resets it afterwards.
  Status run();
  // Resets the statement to run again; bindings are cleared.
  void reset();
  const Status& error() const { return error_; }

  int64_t column_int(int column) const;
  double column_double(int column) const;
  bool column_is_null(int column) const;
  std::string_view column_text(int column) const;
  std::string_view column_blob(int column) const;
  int column_count() const;

 private:
  Database* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  Status error_;
};

class Database {
 public:
  // Opens (creating when allowed) the database file, in WAL mode with a busy time-out.
  static Result<std::unique_ptr<Database>> open(const std::string& path, bool create);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // A statement kept for the connection's lifetime: prepared once, reset for each use.
  // The reference stays valid until the database closes. Not reentrant for the same SQL text.
  Result<Statement*> cached(std::string_view sql);
  // A statement owned by the caller, for cursors that keep stepping across calls.
  Result<Statement> prepare(std::string_view sql);
  // Runs one or more statements without parameters (schema, pragmas).
  Status exec(std::string_view sql);

  // One read snapshot on this connection: every read from the first one after begin_snapshot()
  // until end_snapshot() sees the database as it was at that first read, whatever other
  // connections commit meanwhile. For a run of reads that must agree with each other; never to
  // be held while a person is awaited, since the journal cannot be checkpointed past it.
  // Fails inside a transaction.
  Status begin_snapshot();
  // Ends the snapshot; a statement still stepping keeps its own view until it is reset, so reset
  // them first. Nothing happens without a snapshot.
  void end_snapshot();
  bool in_snapshot() const { return snapshot_; }

  int64_t last_insert_rowid() const;
  int changes() const;

  // Where the database stands, to tell whether anything was written since: the commits every
  // connection made, and this connection's own writes. Two equal marks of one connection mean
  // that nothing was written between them. Commits is -1 when the database cannot be read.
  struct ChangeMark {
    int64_t commits = -1;
    int64_t own_writes = -1;
    bool operator==(const ChangeMark&) const = default;
  };
  ChangeMark change_mark();
  std::string last_error() const;
  const std::string& path() const { return path_; }

  // BEGIN IMMEDIATE, so that writers queue on the busy time-out instead of deadlocking.
  // Nested transactions become savepoints.
  class Transaction {
   public:
    explicit Transaction(Database& db);
    ~Transaction();  // rolls back unless committed
    Status commit();
    const Status& begun() const { return begun_; }

   private:
    Database& db_;
    Status begun_;
    bool done_ = false;
    bool nested_ = false;
    std::string savepoint_;
  };

  sqlite3* handle() const { return db_; }

 private:
  Database(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  Status run_sql(std::string_view sql);  // exec() without the test hook
  sqlite3* db_;
  std::string path_;
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, std::unique_ptr<Statement>, TextHash, std::equal_to<>> cache_;
  int transaction_depth_ = 0;
  int savepoint_counter_ = 0;
  bool snapshot_ = false;
};

// Durability. A commit survives a crash of the process as soon as commit() returns, but may be
// lost with the machine's power until the journal is next synced. A writer that tells others
// what it stored (an acknowledgement) syncs it with a JournalSync before it tells them: one sync
// then covers every commit made before it began, its own and other connections', and may run
// on a thread of its own while the connection goes on writing the next ones.
class JournalSync {
 public:
  // For the database the connection has open; its journal must stay open meanwhile, which it
  // does while the connection is open.
  static Result<std::unique_ptr<JournalSync>> open(const Database& db);
  ~JournalSync();
  JournalSync(const JournalSync&) = delete;
  JournalSync& operator=(const JournalSync&) = delete;

  // Returns once every commit made before the call is on disk. Any thread may call it.
  Status sync();

 private:
  JournalSync(int journal_fd, int directory_fd, std::string path)
      : journal_fd_(journal_fd), directory_fd_(directory_fd), path_(std::move(path)) {}
  int journal_fd_;
  int directory_fd_;  // synced once, for a journal made since the directory last was
  std::string path_;
  std::atomic<bool> directory_synced_{false};
};

// Test hook: faults that a test arms to see how callers meet a failing database (the report's
// read-error tests, tests/faults). Compiled into every build, but nothing here acts until a
// test calls arm_fault(): no setting, option or environment variable reaches it.
struct FaultPlan {
  enum class Step {
    kRead,   // a step of a statement that only reads
    kWrite,  // a step of a statement that writes, or an exec() (BEGIN, COMMIT, schema)
  };
  Step step = Step::kRead;
  uint64_t nth = 1;            // the nth matching step after arming, from 1
  std::string sql_contains{};  // only statements whose SQL text holds this; empty: any
  // The step fails with the message "database: " + error and does nothing; empty: it runs as
  // usual after the action.
  std::string error = "disk I/O error";
  StatusKind kind = StatusKind::kIoError;  // the failure's kind (kOk counts as kIoError)
  bool sticky = false;  // every matching step from the nth on fails, as a database gone bad does
  // Runs just before the nth matching step, on the thread that steps (a commit by another
  // process, a kill); it may use the database itself.
  std::function<void()> action{};
};

// Adds a fault to those armed; each counts its own matching steps.
void arm_fault(FaultPlan plan);
// Removes every armed fault.
void disarm_faults();
// How many times an armed fault has failed a step or run its action since the last disarming.
uint64_t faults_fired();

}  // namespace zelko::db
