#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/db/postgres_backend.h"
#include "host/db/postgres_errors.h"
#include "host/db/server_location.h"

namespace zelko::db::detail {
namespace {

// How long a statement waits for a lock another connection holds before it fails as busy, as
// SQLite's busy time-out does; and the isolation of a writer's transaction, whatever the server's
// default: each statement sees what was committed before it.
constexpr const char* kSessionSettings =
    "SET lock_timeout = '10s'; SET bytea_output = 'hex'; SET standard_conforming_strings = on;"
    " SET default_transaction_isolation = 'read committed'";

// Writers of a database take this lock first and hold it to their commit, as SQLite's BEGIN
// IMMEDIATE makes them queue: what a writer reads in its transaction stays true until it ends.
// The server keeps advisory locks apart per database, so one number serves every installation.
constexpr const char* kBeginWholeDatabase = "BEGIN; SELECT pg_advisory_xact_lock(7350412)";
constexpr const char* kBeginRows = "BEGIN";
// The snapshot is taken by the first read, as on SQLite, and kept to the end.
constexpr const char* kBeginSnapshot = "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY";

constexpr int kOldestServer = 130000;

// A server that is not back yet is tried again after a wait that doubles up to the longest.
constexpr std::chrono::milliseconds kFirstWait{250};
constexpr std::chrono::milliseconds kLongestWait{8000};

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

struct ResultFree {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultFree>;

}  // namespace

PostgresConnection::PostgresConnection(PGconn* conn, std::string name)
    : conn_(conn), name_(std::move(name)) {}

PostgresConnection::~PostgresConnection() { PQfinish(conn_); }

Result<std::unique_ptr<Cursor>> PostgresConnection::prepare(std::string_view sql) {
  return std::unique_ptr<Cursor>(new PostgresCursor(*this, sql));
}

Status PostgresConnection::exec(std::string_view sql) {
  const std::string text(sql);
  ResultPtr result(PQexec(conn_, text.c_str()));
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return failure(result.get(), sql);
  }
  // The server ends a transaction that met an error with a rollback, whatever COMMIT asks.
  if (sql == "COMMIT" && std::strcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0) {
    return Status::io_error("database: the transaction was rolled back after an earlier failure");
  }
  count_changes(result.get());
  return Status::ok();
}

std::string_view PostgresConnection::begin_sql(Database::Locking locking) const {
  return locking == Database::Locking::kRows ? kBeginRows : kBeginWholeDatabase;
}

std::string_view PostgresConnection::begin_snapshot_sql() const { return kBeginSnapshot; }

bool PostgresConnection::in_transaction() const {
  // A connection that is lost holds no transaction any more.
  const PGTransactionStatusType status = PQtransactionStatus(conn_);
  return status != PQTRANS_IDLE && status != PQTRANS_UNKNOWN;
}

bool PostgresConnection::lost() const { return PQstatus(conn_) == CONNECTION_BAD; }

Status PostgresConnection::reconnect() {
  using Clock = std::chrono::steady_clock;
  if (const auto now = Clock::now(); now < next_try_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_try_ - now);
    return Status::io_error("database: the connection to the database server " + name_ +
                            " is lost, and connecting again failed: " + last_failure_ +
                            "; the next try is in " + std::to_string(left.count()) + " ms");
  }
  // The same parameters: a URL naming several servers finds the one that takes writes now.
  PQreset(conn_);
  Status s = PQstatus(conn_) == CONNECTION_OK ? Status::ok()
                                              : Status::io_error(trimmed(PQerrorMessage(conn_)));
  for (const std::string& settings : settings_) {
    if (s) s = exec(settings);
  }
  if (!s) {
    last_failure_ = s.message();
    wait_ = std::clamp(wait_ * 2, kFirstWait, kLongestWait);
    next_try_ = Clock::now() + wait_;
    return Status::io_error("database: cannot connect to the database server " + name_ +
                            " again: " + last_failure_);
  }
  ++generation_;
  wait_ = std::chrono::milliseconds(0);
  next_try_ = {};
  return Status::ok();
}

Status PostgresConnection::set_up(std::string settings) {
  Status s = exec(settings);
  if (s) settings_.push_back(std::move(settings));
  return s;
}

Status PostgresConnection::make_read_only() {
  // A reader's statements are the record manager's, prepared once and run for every batch and
  // point read: one plan each, made once. Left to choose, the server plans a walk (its LIMIT a
  // parameter) afresh every time it runs.
  return set_up("SET default_transaction_read_only = on; SET plan_cache_mode = force_generic_plan");
}

Status PostgresConnection::set_durable_commits(bool durable) {
  // Off gives back the server's own setting, which is durable unless its administrator chose.
  return set_up(durable ? "SET synchronous_commit = on" : "RESET synchronous_commit");
}

std::string PostgresConnection::last_error() const { return trimmed(PQerrorMessage(conn_)); }

Status PostgresConnection::define_function(const std::string& name, int, SqlFunction) {
  return Status::invalid("database: the function " + name +
                         " cannot run on the database server, which runs none of this program");
}

void PostgresConnection::count_changes(const PGresult* result) {
  const char* command = PQcmdStatus(const_cast<PGresult*>(result));
  const bool writes = std::strncmp(command, "INSERT", 6) == 0 ||
                      std::strncmp(command, "UPDATE", 6) == 0 ||
                      std::strncmp(command, "DELETE", 6) == 0;
  if (!writes) return;
  changes_ = std::atoi(PQcmdTuples(const_cast<PGresult*>(result)));
  total_changes_ += changes_;
}

Status PostgresConnection::failure(const PGresult* result, std::string_view doing) const {
  // A server that crashed has said nothing but a warning before its end, and libpq calls the
  // connection good until it reads that end: read it, so that the failure counts as a lost
  // connection. A server's own error always has its SQLSTATE.
  const bool from_server = result && PQresultErrorField(result, PG_DIAG_SQLSTATE) != nullptr;
  if (!from_server && PQstatus(conn_) == CONNECTION_OK) (void)PQconsumeInput(conn_);
  return postgres_failure(conn_, result, name_, doing);
}

Result<std::unique_ptr<Connection>> open_postgres(const Location& location) {
  if (Status s = check_password_file(location); !s) return s;
  // Defaults before the URL, which may set its own; what the seam relies on after it.
  std::vector<const char*> keywords = {"application_name", "connect_timeout", "dbname"};
  std::vector<const char*> values = {"zelko", "10", location.url.c_str()};
  keywords.push_back("client_encoding");
  values.push_back("LATIN1");
  if (!location.password_file.empty()) {
    keywords.push_back("passfile");
    values.push_back(location.password_file.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectdbParams(keywords.data(), values.data(), 1);
  auto connection = std::make_unique<PostgresConnection>(conn, location.url);
  if (!conn) return Status::io_error("cannot connect to the database server " + location.url);
  if (PQstatus(conn) != CONNECTION_OK) {
    return Status::io_error("cannot connect to the database server " + location.url + ": " +
                            trimmed(PQerrorMessage(conn)));
  }
  if (PQserverVersion(conn) < kOldestServer) {
    return Status::invalid("the database server " + location.url + " runs PostgreSQL " +
                           std::to_string(PQserverVersion(conn) / 10000) +
                           "; Zelko needs PostgreSQL 13 or newer");
  }
  const char* encoding = PQparameterStatus(conn, "server_encoding");
  const std::string server_encoding = encoding ? encoding : "";
  if (server_encoding != "UTF8" && server_encoding != "SQL_ASCII" && server_encoding != "LATIN1") {
    return Status::invalid("the database at " + location.url + " keeps its texts as " +
                           server_encoding +
                           ", which cannot hold every character of the lab's texts; make it with "
                           "ENCODING 'UTF8'");
  }
  if (Status s = connection->set_up(kSessionSettings); !s) {
    return s.prefixed("cannot set up the connection to " + location.url + ": ");
  }
  return std::unique_ptr<Connection>(std::move(connection));
}

}  // namespace zelko::db::detail
