#include "tests/support/test_database.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "host/db/server_location.h"
#include "tests/support/setup_failure.h"

namespace zelko::testing {

std::optional<std::string> test_server() {
  const char* url = std::getenv(kTestServerVariable);
  if (!url || !*url) return std::nullopt;
  return std::string(url);
}

bool on_test_server() { return test_server().has_value(); }

namespace {

// The value of a parameter of the server's URL ("host" in ...?host=/tmp/x&port=5432).
std::string url_parameter(const std::string& url, const std::string& name) {
  const size_t query = url.find('?');
  if (query == std::string::npos) return "";
  size_t at = query + 1;
  while (at < url.size()) {
    size_t end = url.find('&', at);
    if (end == std::string::npos) end = url.size();
    const std::string pair = url.substr(at, end - at);
    if (pair.starts_with(name + "=")) return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return "";
}

}  // namespace

std::string test_server_url(const std::string& database, const std::string& user) {
  const std::string server = *test_server();
  return "postgresql:///" + database + "?host=" + url_parameter(server, "host") +
         "&port=" + url_parameter(server, "port") + "&user=" + user;
}

std::string test_server_password() {
  const std::string file = url_parameter(*test_server(), "host") + "/password";
  std::ifstream in(file);
  std::string password;
  if (!std::getline(in, password)) setup_failure("cannot read the test server's password " + file);
  return password;
}

Status run_on_test_server(const std::string& sql) {
  auto server = test_server();
  if (!server) return Status::invalid("no test server (" + std::string(kTestServerVariable) + ")");
  auto location = db::server_location(*server, "");
  if (!location) return location.status();
  auto admin = db::Database::open(*location, false);
  if (!admin) return admin.status();
  return (*admin)->exec(sql);
}

Status end_other_connections(db::Database& db) {
  // Ended in the select list, so that only the rows the WHERE keeps are ended, never this
  // connection. A program's connection that closes by itself meanwhile is no longer there to
  // end (the server only warns): what counts is that none is left after.
  static constexpr std::string_view kOthers =
      " FROM pg_stat_activity WHERE datname = current_database()"
      " AND backend_type = 'client backend' AND pid <> pg_backend_pid()";
  auto ended = db.prepare("SELECT count(pg_terminate_backend(pid, 10000))" + std::string(kOthers));
  if (!ended) return ended.status();
  if (!ended->step()) return ended->error();
  // The server keeps what it showed of its activity until the transaction ends.
  if (Status s = db.exec("SELECT pg_stat_clear_snapshot()"); !s) return s;
  auto left = db.prepare("SELECT count(*)" + std::string(kOthers));
  if (!left) return left.status();
  if (!left->step()) return left->error();
  if (left->column_int(0) != 0) return Status::io_error("a connection outlived its ending");
  return Status::ok();
}

Status without_reference_checks(db::Database& db) {
  if (db.backend() == db::Backend::kSqlite) return db.exec("PRAGMA foreign_keys = OFF");
  // The tests' account is the server's superuser, which may switch the checks' triggers off.
  return db.exec("SET session_replication_role = replica");
}

Status without_value_checks(db::Database& db, const std::string& table) {
  if (db.backend() == db::Backend::kSqlite) return db.exec("PRAGMA ignore_check_constraints = ON");
  return db.exec(
      "DO $$ DECLARE c text; BEGIN FOR c IN SELECT conname FROM pg_constraint "
      "WHERE conrelid = '" +
      table +
      "'::regclass AND contype = 'c' LOOP "
      "EXECUTE format('ALTER TABLE " +
      table +
      " DROP CONSTRAINT %I', c); "
      "END LOOP; END $$");
}

Status settle_database_files(db::Database& db) {
  if (db.backend() == db::Backend::kSqlite) return db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  return Status::ok();
}

TestDatabase::TestDatabase(const std::string& owner) {
  if (!on_test_server()) return;
  static int made = 0;
  name_ = "zelko_test_" + std::to_string(getpid()) + "_" + std::to_string(++made);
  // Made in UTF8 with a collation other than "C", as an IT department's server may have it: the
  // installation's own columns must not depend on the database's defaults.
  if (Status s = run_on_test_server("CREATE DATABASE " + name_ +
                                    " TEMPLATE template0 ENCODING "
                                    "'UTF8' LC_COLLATE 'C.UTF-8' LC_CTYPE 'C.UTF-8'" +
                                    (owner.empty() ? "" : " OWNER " + owner));
      !s) {
    setup_failure("cannot make the test database: " + s.message());
  }
  settings_.url = test_server_url(name_);
}

TestDatabase::~TestDatabase() {
  if (name_.empty()) return;
  (void)run_on_test_server("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
}

}  // namespace zelko::testing
