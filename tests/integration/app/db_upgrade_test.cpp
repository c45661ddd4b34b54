// `zelko db upgrade` and what meets a database of another version: a server's older database
// waits for the command (its stations refuse it, naming the command), an SQLite file of an
// older version is brought up to date by either, and a newer one is refused by both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/db/schema.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/test_installation.h"

namespace zelko::testing {
namespace {

using ::testing::HasSubstr;

class DbUpgrade : public ::testing::Test {
 protected:
  ProgramRun zelko(const std::vector<std::string>& args) const {
    ProgramOptions options;
    options.unset_env.push_back("ZELKO_INSTALL");
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--install", lab_.root().string()});
    return run_program(zelko_program(), all, options);
  }
  std::string name() { return lab_.db().name(); }

  TestInstallation lab_;
};

TEST_F(DbUpgrade, AnUpToDateDatabaseIsLeftAsItIs) {
  const ProgramRun run = zelko({"db", "upgrade"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "The database " + name() + " is at version " +
                         std::to_string(db::kSchemaVersion) + " already.\n");
}

TEST_F(DbUpgrade, ANewerDatabaseIsRefusedByTheCommandAndByTheStations) {
  const std::string newer = std::to_string(db::kSchemaVersion + 1);
  ASSERT_TRUE(db::set_schema_version(lab_.db(), db::kSchemaVersion + 1));
  const std::string refusal = "database " + name() + " has version " + newer +
                              ", this program needs version " + std::to_string(db::kSchemaVersion);
  const ProgramRun upgrade = zelko({"db", "upgrade"});
  EXPECT_EQ(upgrade.exit_status, 1);
  EXPECT_EQ(upgrade.err, "zelko db upgrade: " + refusal + "; nothing was changed.\n");
  const ProgramRun list = zelko({"site", "list"});
  EXPECT_EQ(list.exit_status, 1);
  EXPECT_THAT(list.err, HasSubstr(refusal));
  EXPECT_EQ(*db::schema_version(lab_.db()), db::kSchemaVersion + 1);
}

// On a server an older database is upgraded by the command alone, in one transaction, once the
// stations of the older program are stopped; until then every program refuses it. Registered
// only where the tests have a server.
class ServerDbUpgrade : public DbUpgrade {};

TEST_F(ServerDbUpgrade, AnOlderDatabaseWaitsForTheCommand) {
  // The tables of version 4, before a spool job kept its report.
  const int older = db::kSchemaVersion - 1;
  ASSERT_TRUE(lab_.db().exec("ALTER TABLE spool_jobs DROP COLUMN report"));
  ASSERT_TRUE(db::set_schema_version(lab_.db(), older));
  const ProgramRun list = zelko({"site", "list"});
  EXPECT_EQ(list.exit_status, 1);
  EXPECT_THAT(list.err,
              HasSubstr("has version " + std::to_string(older) + ", this program needs version " +
                        std::to_string(db::kSchemaVersion) +
                        ": bring it up to date with zelko db upgrade"));
  const ProgramRun upgrade = zelko({"db", "upgrade"});
  EXPECT_EQ(upgrade.exit_status, 0) << upgrade.err;
  EXPECT_EQ(upgrade.out, "The database " + name() + " was brought from version " +
                             std::to_string(older) + " to version " +
                             std::to_string(db::kSchemaVersion) + ".\n");
  EXPECT_EQ(zelko({"site", "list"}).exit_status, 0);
  EXPECT_TRUE(lab_.db().exec("UPDATE spool_jobs SET report = NULL")) << "the column is back";
}

// An SQLite file of version 2 (before failed sign-ons were counted), brought up by the command.
TEST_F(DbUpgrade, AnOlderSqliteFileIsBroughtUpByTheCommandToo) {
  ASSERT_TRUE(
      lab_.db().exec("DROP TABLE signon_failures; ALTER TABLE spool_jobs DROP COLUMN report"));
  ASSERT_TRUE(db::set_schema_version(lab_.db(), 2));
  const ProgramRun upgrade = zelko({"db", "upgrade"});
  EXPECT_EQ(upgrade.exit_status, 0) << upgrade.err;
  EXPECT_EQ(upgrade.out, "The database " + name() + " was brought from version 2 to version " +
                             std::to_string(db::kSchemaVersion) + ".\n");
  EXPECT_TRUE(lab_.db().exec("DELETE FROM signon_failures")) << "the table is back";
}

}  // namespace
}  // namespace zelko::testing
