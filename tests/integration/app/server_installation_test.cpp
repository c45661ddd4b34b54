// `zelko init --database` on the tests' PostgreSQL server, as an account that must give its
// password: the password comes from a file private to its owner and never reaches zelko.toml; a
// URL holding one, a file others may read, a wrong password and a database already in use are
// refused with nothing left behind. Registered only where the tests have a server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/db/server_location.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/setup_failure.h"
#include "tests/support/test_database.h"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the real program as a child process against a test database and checks each run from three
// sides: its exit status and output, the directory on disk, and the table count read over a
// connection of the test's own. The fixture only names the installation directory and leaves
// making it to init, so the path existing afterwards shows that init left something there. Runs go
// through zelko(), which strips the environment, except where a test wants PGPASSFILE to be seen
// and calls run_program itself.
class ServerInstallation : public ::testing::Test {
 protected:
  ServerInstallation() : database_("zelko_password") {
    // mkdtemp writes the final name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/zelko-server-XXXXXX";
    if (!mkdtemp(pattern)) setup_failure("cannot make a temporary directory");
    parent_ = pattern;
  }
  ~ServerInstallation() override {
    // With an error code, a failed removal is reported there instead of thrown; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(parent_, ec);
  }

  std::string url() const { return test_server_url(database_.name(), "zelko_password"); }
  fs::path lab() const { return parent_ / "lab"; }

  // A password file in libpq's format holding the password, with the mode given.
  std::string password_file(const std::string& password, mode_t mode) const {
    // The counter gives every file a new name (pgpass-1, then pgpass-2), so a test can write
    // several with different modes without one replacing another.
    const fs::path file = parent_ / ("pgpass-" + std::to_string(++files_));
    // The stream is a temporary, closed at the end of this statement, so the line is on disk
    // before the program reads it. The stars match any host, port and database; only the user is
    // fixed.
    std::ofstream(file) << "*:*:*:zelko_password:" << password << "\n";
    ::chmod(file.c_str(), mode);
    return file.string();
  }

  ProgramRun zelko(const std::vector<std::string>& args, ProgramOptions options = {}) const {
    // Without these two removals, a variable set in the tester's own shell could supply an
    // installation or a password. The options are a copy, so the caller's stay as they were.
    options.unset_env.push_back("ZELKO_INSTALL");
    options.unset_env.push_back("PGPASSFILE");
    return run_program(zelko_program(), args, options);
  }
  ProgramRun init(const std::string& database_url, const std::string& file,
                  ProgramOptions options = {}) const {
    std::vector<std::string> args = {"init", lab().string(), "--database", database_url};
    // An empty name leaves the option out altogether; it is not passed on as an empty path.
    if (!file.empty()) args.insert(args.end(), {"--password-file", file});
    return zelko(args, std::move(options));
  }

  // The tables in the database, as its superuser sees them.
  int64_t tables() const {
    auto location = db::server_location(test_server_url(database_.name()), "");
    // A bad location is turned into a failed open, so the one check below covers both errors.
    auto db = location ? db::Database::open(*location, false) : location.status();
    if (!db) {
      ADD_FAILURE() << db.message();
      // No count is negative, so a check against 0 or for more than 10 fails when the database
      // could not be read.
      return -1;
    }
    // Only the public schema is counted: the server's own catalog views would otherwise make an
    // empty database look used.
    auto s = (*db)->prepare(
        "SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'");
    if (!s || !s->step()) return -1;
    return s->column_int(0);
  }

  // The default of 0 suits a database no init has filled yet; a test that has already installed
  // into it passes the count taken beforehand.
  void ExpectNothingMade(const ProgramRun& run, int64_t tables_before = 0) {
    EXPECT_EQ(run.exit_status, 1) << run.out;
    EXPECT_FALSE(fs::exists(lab())) << run.err;
    EXPECT_EQ(tables(), tables_before);
  }

  TestDatabase database_;
  fs::path parent_;
  mutable int files_ = 0;
};

TEST_F(ServerInstallation, ThePasswordComesFromAPrivateFileAndNeverReachesTheSettings) {
  const std::string password = test_server_password();
  const std::string file = password_file(password, 0600);
  const ProgramRun made = init(url(), file);
  ASSERT_EQ(made.exit_status, 0) << made.err;
  EXPECT_THAT(made.out, HasSubstr("Its data is in the database " + url()));
  // A loose lower bound: it shows that the schema was created without tying the test to the exact
  // number of tables.
  EXPECT_GT(tables(), 10);
  EXPECT_FALSE(fs::exists(lab() / "DATA" / "lab.db"));
  std::ifstream in(lab() / "zelko.toml");
  const std::string settings((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  EXPECT_THAT(settings, HasSubstr("url = \"" + url() + "\""));
  EXPECT_THAT(settings, HasSubstr("password_file = \"" + file + "\""));
  EXPECT_THAT(settings, Not(HasSubstr(password)));

  // Another program of the installation reads the same file.
  const ProgramRun site = zelko({"site", "list", "--install", lab().string()});
  // zelko() removes PGPASSFILE, so this run can learn of the password file only from the settings
  // init wrote.
  EXPECT_EQ(site.exit_status, 0) << site.err;
  EXPECT_THAT(site.out, HasSubstr("Screen"));
}

TEST_F(ServerInstallation, PGPASSFILEServesWhenTheSettingsNameNoFile) {
  ProgramOptions options;
  options.env["PGPASSFILE"] = password_file(test_server_password(), 0600);
  std::vector<std::string> args = {"init", lab().string(), "--database", url()};
  // Called directly because zelko() would take PGPASSFILE away again. The later run that must fail
  // uses zelko() for just that reason.
  const ProgramRun made = run_program(zelko_program(), args, options);
  ASSERT_EQ(made.exit_status, 0) << made.err;
  EXPECT_EQ(run_program(zelko_program(), {"site", "list", "--install", lab().string()}, options)
                .exit_status,
            0);

  // Without it the server is asked without a password, and says no.
  const ProgramRun without = zelko({"site", "list", "--install", lab().string()});
  EXPECT_EQ(without.exit_status, 1);
  EXPECT_THAT(without.err, HasSubstr("cannot connect to the database server"));
}

// The cases share one directory and one database, so each relies on the refusals before it:
// anything left behind by one would also fail the checks of the next.
TEST_F(ServerInstallation, WhatWouldGiveThePasswordAwayIsRefusedAndNothingIsMade) {
  const std::string password = test_server_password();
  {
    SCOPED_TRACE("a URL holding the password");
    std::string with_password = url();
    with_password.replace(with_password.find("///"), 3, "//zelko_password:" + password + "@/");
    const ProgramRun run = init(with_password, "");
    ExpectNothingMade(run);
    EXPECT_THAT(run.err, HasSubstr("the database URL holds a password"));
    EXPECT_THAT(run.err + run.out, Not(HasSubstr(password)));
  }
  {
    SCOPED_TRACE("a password file its group may read");
    const std::string file = password_file(password, 0640);
    const ProgramRun run = init(url(), file);
    ExpectNothingMade(run);
    EXPECT_THAT(run.err, HasSubstr("the password file " + file));
    EXPECT_THAT(run.err, HasSubstr("chmod 600 " + file));
  }
  {
    SCOPED_TRACE("PGPASSFILE others may read");
    ProgramOptions options;
    // 0640 above opens the file to the group alone and 0604 to others alone, so each permission is
    // tested by itself.
    options.env["PGPASSFILE"] = password_file(password, 0604);
    const ProgramRun run =
        run_program(zelko_program(), {"init", lab().string(), "--database", url()}, options);
    ExpectNothingMade(run);
    EXPECT_THAT(run.err, HasSubstr("(PGPASSFILE) has mode 0604"));
  }
  {
    SCOPED_TRACE("a password file that is not there");
    const ProgramRun run = init(url(), (parent_ / "missing").string());
    ExpectNothingMade(run);
    EXPECT_THAT(run.err, HasSubstr("cannot be read"));
  }
  {
    SCOPED_TRACE("a wrong password");
    // The file is well formed and private, so it passes the file checks and the refusal has to
    // come from the server.
    const ProgramRun run = init(url(), password_file("not-" + password, 0600));
    ExpectNothingMade(run);
    EXPECT_THAT(run.err, HasSubstr("password authentication failed"));
  }
}

TEST_F(ServerInstallation, ADatabaseAlreadyInUseIsRefused) {
  const std::string file = password_file(test_server_password(), 0600);
  ASSERT_EQ(init(url(), file).exit_status, 0);
  const fs::path first = parent_ / "first";
  // Moving the first installation away frees the path, so the second init is refused because of
  // the database and not the directory, and the check that lab() does not exist still means
  // something.
  fs::rename(lab(), first);
  const int64_t before = tables();

  const ProgramRun again = init(url(), file);
  ExpectNothingMade(again, before);
  EXPECT_THAT(again.err, HasSubstr("already holds an installation's tables"));
  // The first installation still works from its new place: its password file lies beside it in
  // parent_, so the path in its settings holds after the move.
  EXPECT_EQ(zelko({"site", "list", "--install", first.string()}).exit_status, 0);
}

}  // namespace
}  // namespace zelko::testing
