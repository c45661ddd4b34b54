// The one database seam: every SQL statement of the host goes through this layer (connection,
// prepared statements, transactions, busy handling). Behind it stand two backends: an SQLite file
// (the default: the stations of one machine) and a PostgreSQL server (stations on several
// machines). Several stations may share one database: writers wait for each other instead of
// failing. User text only ever travels as bound parameters.
//
// SQL is written once for both where the two accept the same text: parameters as ?1, ?2 ...
// (or ?, numbered in order), which the server backend renumbers as it needs them. The few texts
// that differ are chosen by backend() (sql_dialect.h gives the common ones).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/core/status.h"

namespace zelko::db {

enum class Backend : uint8_t { kSqlite, kPostgres };

// Where a database is: an SQLite file, or a database on a PostgreSQL server.
struct Location {
  Backend backend = Backend::kSqlite;
  std::string path;  // kSqlite: the file
  // kPostgres: a postgresql:// URL without a password, and the file the password is read from
  // (libpq's format, private to its owner); empty: PGPASSFILE, else libpq's own default.
  std::string url;
  std::string password_file;

  static Location sqlite_file(std::string path) {
    Location location;
    location.path = std::move(path);
    return location;
  }
  // The file or the URL, for messages.
  const std::string& name() const { return backend == Backend::kSqlite ? path : url; }
};

class Database;
namespace detail {
class Connection;
class Cursor;
}  // namespace detail

// A prepared statement. Binding indexes count from 1, column indexes from 0.
class Statement {
 public:
  Statement();
  Statement(Database* db, std::unique_ptr<detail::Cursor> cursor);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  bool valid() const { return cursor_ != nullptr; }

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
  // Runs a statement whose one row holds a number (INSERT ... RETURNING id) to its end, so that
  // outside a transaction its commit is made and checked, and resets it: the number, or why it
  // failed (also when no row came).
  Result<int64_t> run_for_number();
  // Resets the statement to run again; bindings are cleared.
  void reset();
  const Status& error() const { return error_; }

  // The row's values; a NULL reads as 0 or empty. Text and blob views last until the next step
  // or reset.
  int64_t column_int(int column) const;
  double column_double(int column) const;
  bool column_is_null(int column) const;
  std::string_view column_text(int column) const;
  std::string_view column_blob(int column) const;
  int column_count() const;

 private:
  Database* db_ = nullptr;
  std::unique_ptr<detail::Cursor> cursor_;
  Status error_;
  bool stepping_ = false;  // stepped since the last reset
};

// The arguments of an SQL function the caller defines (define_function).
class FunctionArguments {
 public:
  virtual int64_t integer(int index) const = 0;
  virtual std::string_view blob(int index) const = 0;

 protected:
  ~FunctionArguments() = default;
};
using SqlFunction = std::function<int64_t(const FunctionArguments&)>;

class Database {
 public:
  // Opens (creating when allowed) an SQLite database file, in WAL mode with a busy time-out.
  static Result<std::unique_ptr<Database>> open(const std::string& path, bool create);
  // Opens the database at the location: an SQLite file as above (create applies to it alone),
  // or a connection to the server, which must hold the database already.
  static Result<std::unique_ptr<Database>> open(const Location& location, bool create);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Another connection to the same database, for a reader of its own (the record manager) or a
  // test's second station.
  Result<std::unique_ptr<Database>> open_another() const;

  Backend backend() const { return location_.backend; }
  const Location& location() const { return location_; }
  // The file or the server's URL, for messages.
  const std::string& name() const { return location_.name(); }

  // A statement kept for the connection's lifetime: prepared once, reset for each use.
  // The reference stays valid until the database closes. Not reentrant for the same SQL text.
  Result<Statement*> cached(std::string_view sql);
  // A statement owned by the caller, for cursors that keep stepping across calls. On the server
  // it is prepared when it first runs, so a fault in its text shows in its first step.
  Result<Statement> prepare(std::string_view sql);
  // Runs one or more statements without parameters (schema, settings).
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

  // Makes the connection refuse every write, for readers that must not change anything; on a
  // server its statements are planned once each.
  Status make_read_only();
  // Whether a commit returns only once it is on disk, whatever a power cut does (for a peer
  // that is told "stored" after the commit). Off: durable against a crash of the program only.
  Status set_durable_commits(bool durable);

  // Rows the last INSERT, UPDATE or DELETE changed, and all this connection changed.
  int changes() const;
  int64_t total_changes() const;
  // A number that changes when another connection commits; none when the backend cannot tell
  // without a round trip to the server (ask again later, or read what is needed).
  std::optional<int64_t> data_version();
  // Where the database stands, to tell whether anything was written since: the commits of other
  // connections, and this connection's own writes. Two equal marks of one connection mean that
  // nothing was written between them. Commits is -1 when the backend cannot tell (a server, or a
  // database that cannot be read): such callers also read again after a while.
  struct ChangeMark {
    int64_t commits = -1;
    int64_t own_writes = -1;
    bool operator==(const ChangeMark&) const = default;
  };
  ChangeMark change_mark();
  // Whether the server ended this connection (a restart, a failover). The call that met it
  // failed, and so does every call inside the transaction or snapshot it ended; the next call
  // outside them connects again (trying no more often than a back-off allows), and a read or a
  // BEGIN that meets a connection just lost is tried once more on a new one. A write is never
  // sent twice: whether a write cut off in flight was made is for its caller to find out.
  bool connection_lost() const;
  // Statements this connection has started (a step from the beginning, or an exec).
  uint64_t statements_started() const { return statements_started_; }
  std::string last_error() const;

  // Defines an SQL function of this connection, for queries that test rows in C++. SQLite only:
  // a server runs none of our code, and says so. An empty function removes it.
  Status define_function(const std::string& name, int arguments, SqlFunction function);

  // How a transaction keeps other writers out.
  enum class Locking {
    // Every other writer waits until it ends (BEGIN IMMEDIATE; on the server a lock of the
    // whole database that writers take first): reads within it stay true until it ends.
    kWholeDatabase,
    // Only the rows it changes or locks (FOR UPDATE) are kept from others, for work written for
    // it; on SQLite the same as kWholeDatabase.
    kRows,
  };

  // Nested transactions become savepoints of the outermost, whose locking holds.
  class Transaction {
   public:
    explicit Transaction(Database& db, Locking locking = Locking::kWholeDatabase);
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

 private:
  friend class Statement;
  Database(std::unique_ptr<detail::Connection> connection, Location location);
  Status exec_unhooked(std::string_view sql);  // exec() without the test hook
  // Connects again when the connection is lost and no transaction or snapshot is open.
  Status reconnect_if_lost();
  // Whether a read that failed on a connection just lost may run again on a new one.
  bool may_read_again();
  // Opens the outermost transaction or the snapshot.
  Status begin(std::string_view sql, bool hooked);
  std::unique_ptr<detail::Connection> connection_;
  Location location_;
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, std::unique_ptr<Statement>, TextHash, std::equal_to<>> cache_;
  int transaction_depth_ = 0;
  bool snapshot_ = false;
  uint64_t statements_started_ = 0;
};

// Durability. A commit survives a crash of the process as soon as commit() returns, but may be
// lost with the machine's power until the journal is next synced. A writer that tells others
// what it stored (an acknowledgement) syncs it with a JournalSync before it tells them: one sync
// then covers every commit made before it began, its own and other connections', and may run
// on a thread of its own while the connection goes on writing the next ones.
class JournalSync {
 public:
  // For the database the connection has open; its journal must stay open meanwhile, which it
  // does while the connection is open. On a server every commit of this connection is made
  // synchronous instead, so that a commit returns once it is on the server's disk and sync()
  // has nothing left to do.
  static Result<std::unique_ptr<JournalSync>> open(Database& db);
  ~JournalSync();
  JournalSync(const JournalSync&) = delete;
  JournalSync& operator=(const JournalSync&) = delete;

  // Returns once every commit made before the call is on disk. Any thread may call it.
  Status sync();

 private:
  JournalSync(int journal_fd, int directory_fd, std::string path)
      : journal_fd_(journal_fd), directory_fd_(directory_fd), path_(std::move(path)) {}
  int journal_fd_;    // -1 on a server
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
    kWrite,  // a statement that writes (its first step, which writes), or an exec()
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
