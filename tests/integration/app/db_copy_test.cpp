// `zelko db copy` on the tests' PostgreSQL server: the demo lab moves from its SQLite file to an
// empty database and gives the same report bytes there; what would leave the lab half moved (a
// target holding anything, a source in use or of another version, a value the server cannot
// keep, a failure or a difference found before the commit) is refused with the target as empty
// as it was and zelko.toml untouched; a URL holding a password is refused. Registered only where
// the tests have a server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/db/database.h"
#include "host/db/schema.h"
#include "host/db/server_location.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/setup_failure.h"
#include "tests/support/test_database.h"
#include "tools/dbcopy/database_copy.h"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ServerDbCopy : public ::testing::Test {
 protected:
  // The target belongs to an account that must give its password, as a lab's would.
  ServerDbCopy() : target_("zelko_password") {
    char pattern[] = "/tmp/zelko-copy-XXXXXX";
    if (!mkdtemp(pattern)) setup_failure("cannot make a temporary directory");
    parent_ = pattern;
    const ProgramRun made = zelko({"init", lab().string(), "--demo", "--demo-password", "copysec"});
    if (made.exit_status != 0) setup_failure("cannot make the demo lab: " + made.err);
  }
  ~ServerDbCopy() override {
    std::error_code ec;
    fs::remove_all(parent_, ec);
  }

  fs::path lab() const { return parent_ / "lab"; }
  fs::path settings() const { return lab() / "zelko.toml"; }
  // The target as the tests' superuser reaches it, for what the tests look at and do.
  std::string url() const { return target_.settings().url; }
  // And as the lab reaches it.
  std::string lab_url() const { return test_server_url(target_.name(), "zelko_password"); }
  std::string password_file() const {
    const fs::path file = parent_ / "pgpass";
    std::ofstream(file) << "*:*:*:zelko_password:" << test_server_password() << "\n";
    ::chmod(file.c_str(), 0600);
    return file.string();
  }

  ProgramRun zelko(const std::vector<std::string>& args) const {
    ProgramOptions options;
    options.unset_env.push_back("ZELKO_INSTALL");
    return run_program(zelko_program(), args, options);
  }
  ProgramRun copy(const std::string& to) const {
    return zelko({"db", "copy", "--to", to, "--install", lab().string()});
  }
  std::unique_ptr<db::Database> open_target() const {
    auto location = db::server_location(url(), "");
    auto opened = location ? db::Database::open(*location, false) : location.status();
    if (!opened) setup_failure("cannot open the target: " + opened.message());
    return std::move(opened.value());
  }
  std::unique_ptr<db::Database> open_source() const {
    auto opened = db::Database::open((lab() / "DATA" / "lab.db").string(), false);
    if (!opened) setup_failure("cannot open the demo lab: " + opened.message());
    return std::move(opened.value());
  }
  // Tables, views and sequences in the target, as the copy counts them.
  int64_t relations() const {
    auto target = open_target();
    auto s = target->prepare(
        "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
        " WHERE n.nspname NOT IN ('pg_catalog', 'information_schema')"
        " AND n.nspname NOT LIKE 'pg\\_%' AND c.relkind IN ('r', 'v', 'S')");
    if (!s || !s->step()) return -1;
    return s->column_int(0);
  }
  // The report's bytes, as `zelko report` writes them for the screen.
  std::string report(const fs::path& install, const std::string& kind) const {
    const ProgramRun run =
        zelko({"report", "--kind", kind, "--site", "Screen", "--install", install.string()});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return run.out;
  }

  TestDatabase target_;
  fs::path parent_;
};

TEST_F(ServerDbCopy, TheDemoLabMovesAndItsReportsStayTheSame) {
  const fs::path before = parent_ / "before";
  fs::copy(lab(), before, fs::copy_options::recursive);
  const std::string old_settings = file_text(settings());
  struct stat old_mode {};
  ASSERT_EQ(::stat(settings().c_str(), &old_mode), 0);

  const std::string pgpass = password_file();
  const ProgramRun run = zelko(
      {"db", "copy", "--to", lab_url(), "--password-file", pgpass, "--install", lab().string()});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("the row counts and checksums of every table agree"));
  EXPECT_THAT(run.out, HasSubstr("The installation now keeps its data in " + lab_url()));

  const std::string now = file_text(settings());
  EXPECT_EQ(now.substr(0, old_settings.size()), old_settings) << "the rest is kept as it was";
  EXPECT_THAT(now.substr(old_settings.size()), HasSubstr("\n[database]\n"));
  EXPECT_THAT(now, HasSubstr("url = \"" + lab_url() + "\"\npassword_file = \"" + pgpass + "\"\n"));
  EXPECT_THAT(now, Not(HasSubstr(test_server_password())));
  struct stat new_mode {};
  ASSERT_EQ(::stat(settings().c_str(), &new_mode), 0);
  EXPECT_EQ(new_mode.st_mode, old_mode.st_mode);

  // The same bytes from both; the heading shows the minute, so a pair that straddles one is run
  // again.
  for (const std::string kind : {"abnormal", "critical"}) {
    SCOPED_TRACE(kind);
    std::string on_sqlite, on_server;
    for (int attempt = 0; attempt < 3; ++attempt) {
      on_sqlite = report(before, kind);
      on_server = report(lab(), kind);
      if (on_sqlite == on_server) break;
    }
    EXPECT_FALSE(on_server.empty());
    EXPECT_EQ(on_server, on_sqlite);
  }

  // New rows continue past the copied ids.
  auto target = open_target();
  auto highest = target->prepare("SELECT max(unique_id) FROM sites");
  ASSERT_TRUE(highest && highest->step());
  const int64_t copied = highest->column_int(0);
  highest->reset();
  auto added = target->prepare(
      "INSERT INTO sites (name, site_type) VALUES ('After the copy', 1) RETURNING unique_id");
  ASSERT_TRUE(added);
  auto id = added->run_for_number();
  ASSERT_TRUE(id) << id.message();
  EXPECT_GT(*id, copied);

  const ProgramRun again = copy(lab_url());
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_THAT(again.err, HasSubstr("the installation's data is on a server already"));
}

TEST_F(ServerDbCopy, WhatWouldLeaveTheLabHalfMovedIsRefusedWithNothingChanged) {
  struct Case {
    const char* name;
    std::function<void()> set_up;
    std::string expected;
  };
  std::unique_ptr<db::Database> station;
  const std::vector<Case> cases = {
      {"a target that holds a table",
       [this] { ASSERT_TRUE(open_target()->exec("CREATE TABLE notes (n BIGINT)")); },
       "is not empty: it holds 1 tables, views or sequences (notes)"},
      {"a station that has the lab open", [this, &station] { station = open_source(); },
       "is in use by another program (a station, an import, a listener or a spool runner)"},
      {"a lab of an older version",
       [this] {
         ASSERT_TRUE(open_source()->exec("PRAGMA user_version = " +
                                         std::to_string(db::kSchemaVersion - 1)));
       },
       "bring it up to date with zelko db upgrade first"},
      // The last table written: every table before it is on the server when the copy fails.
      {"a value the server's column cannot keep",
       [this] { ASSERT_TRUE(open_source()->exec("UPDATE site_params SET text = x'00ff'")); },
       "the table site_params holds a value of type blob in its column text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(lab());
    ASSERT_EQ(zelko({"init", lab().string(), "--demo", "--demo-password", "copysec"}).exit_status,
              0);
    ASSERT_TRUE(
        open_target()->exec("SET client_min_messages = warning; DROP TABLE IF EXISTS notes"));
    c.set_up();
    const int64_t held = relations();
    const std::string old_settings = file_text(settings());

    const ProgramRun run = copy(url());
    EXPECT_EQ(run.exit_status, 1) << run.out;
    EXPECT_THAT(run.err, HasSubstr(c.expected));
    EXPECT_THAT(run.err, HasSubstr("nothing was copied"));
    EXPECT_EQ(relations(), held);
    EXPECT_EQ(file_text(settings()), old_settings);
    station.reset();
  }
}

TEST_F(ServerDbCopy, AUrlHoldingAPasswordIsRefusedWithoutShowingIt) {
  std::string with_password = url();
  with_password.replace(with_password.find("///"), 3, "//zelko:not-to-be-shown@/");
  const std::string old_settings = file_text(settings());
  const ProgramRun run = copy(with_password);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("the database URL holds a password"));
  EXPECT_THAT(run.err + run.out, Not(HasSubstr("not-to-be-shown")));
  EXPECT_EQ(relations(), 0);
  EXPECT_EQ(file_text(settings()), old_settings);
}

// In the copying process itself: a write that fails halfway, and a table that reads back other
// than it was written (changed just before its check), each roll the whole copy back.
TEST_F(ServerDbCopy, AFailureOrADifferenceBeforeTheCommitLeavesTheTargetEmpty) {
  struct Case {
    const char* name;
    std::function<db::FaultPlan(db::Database& target)> plan;
    std::string expected;
    StatusKind kind;
  } cases[] = {
      {"a write that fails",
       [](db::Database&) {
         return db::FaultPlan{.step = db::FaultPlan::Step::kWrite,
                              .sql_contains = "INSERT INTO results "};
       },
       "table results: database: disk I/O error", StatusKind::kIoError},
      {"a table changed before its check",
       [](db::Database& target) {
         // Just before the server's rows of the table are read for its check.
         return db::FaultPlan{
             .step = db::FaultPlan::Step::kWrite,
             .sql_contains = "DECLARE check_procedures ",
             .error = "",
             .action = [&target] {
               ASSERT_TRUE(
                   target.exec("UPDATE procedures SET name = name || '.'"
                               " WHERE proc_number = (SELECT min(proc_number) FROM procedures)"));
             }};
       },
       "table procedures: the checksums of its 26 rows differ between the SQLite file and the "
       "server; nothing was copied",
       StatusKind::kCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = open_source();
    auto target = open_target();
    db::arm_fault(c.plan(*target));
    auto copied = dbcopy::copy_database(*source, *target);
    const uint64_t fired = db::faults_fired();
    db::disarm_faults();
    ASSERT_FALSE(copied);
    EXPECT_EQ(fired, 1u);
    EXPECT_EQ(copied.message(), c.expected);
    EXPECT_EQ(copied.kind(), c.kind);
    target.reset();
    EXPECT_EQ(relations(), 0);
  }
}

}  // namespace
}  // namespace zelko::testing
