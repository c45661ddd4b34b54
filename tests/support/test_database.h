// Which database the tests' installations keep their data in. By default DATA/lab.db, as
// `zelko init` makes it; when ZELKO_TEST_POSTGRES names a PostgreSQL server (the URL of a
// database to connect to for administration, as tools/pg_test_server.sh gives it), every
// installation gets a database of its own on it, made when the installation is and dropped
// with it, so that the tests stay apart and may run in parallel.
#pragma once

#include <optional>
#include <string>

#include "host/core/settings.h"
#include "host/db/database.h"

namespace zelko::testing {

// The environment variable that names the server.
inline constexpr const char* kTestServerVariable = "ZELKO_TEST_POSTGRES";

// The administration URL of the tests' server; none: the tests run on SQLite.
std::optional<std::string> test_server();
bool on_test_server();

// A database of its own on the tests' server, dropped on destruction (with any connection left
// to it). Without a server it is empty and names nothing.
class TestDatabase {
 public:
  // Owned by the tests' superuser, or by the account given.
  explicit TestDatabase(const std::string& owner = "");
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // The [database] settings of an installation on it; an empty URL without a server.
  const core::DatabaseSettings& settings() const { return settings_; }
  // The database's name on the server.
  const std::string& name() const { return name_; }

 private:
  core::DatabaseSettings settings_;
  std::string name_;
};

// Damage a test makes on purpose, on either backend: rows that refer to nothing (foreign keys
// left unchecked on this connection), values the table's CHECK constraints would refuse.
Status without_reference_checks(db::Database& db);
Status without_value_checks(db::Database& db, const std::string& table);
// Puts everything committed into the database file itself, so that a test may limit the file
// sizes of a program that follows (SQLite's journal; a server keeps its own files).
Status settle_database_files(db::Database& db);

// Runs one statement on the server's administration database (CREATE and DROP DATABASE).
Status run_on_test_server(const std::string& sql);
// Ends every other connection to the database the connection is on, as a server restart or a
// failover would end them, and waits until they are gone.
Status end_other_connections(db::Database& db);
// The URL of a database of the test server by its name, reached as the account given.
std::string test_server_url(const std::string& database, const std::string& user = "zelko");
// The password of the server's account zelko_password, which must give it as a client would
// (tools/pg_test_server.sh keeps it in the file "password" beside the server's socket).
std::string test_server_password();

}  // namespace zelko::testing
