// The database seam's read snapshots and its fault injection, on a real installation database:
// what the record manager and the fault tests rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/db/database.h"
#include "tests/support/scratch_installation.h"

namespace {

using zelko::db::arm_fault;
using zelko::db::Database;
using zelko::db::disarm_faults;
using zelko::db::FaultPlan;
using zelko::db::faults_fired;

class DatabaseSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db().exec("CREATE TABLE seam (n INTEGER)"));
    for (int n = 1; n <= 3; ++n) insert(db(), n);
  }
  void TearDown() override { disarm_faults(); }

  Database& db() { return install.db(); }
  static zelko::Status insert(Database& on, int n) {
    auto s = on.prepare("INSERT INTO seam (n) VALUES (?1)");
    if (!s) return s.status();
    s->bind(1, n);
    return s->run();
  }
  // The values of the table, or the error that stopped the read, as text.
  static std::string values(Database& on) {
    auto s = on.prepare("SELECT n FROM seam ORDER BY n");
    if (!s) return s.message();
    std::string out;
    while (s->step()) out += std::to_string(s->column_int(0)) + " ";
    return s->error() ? out : out + "[" + s->error().message() + "]";
  }

  zelko::testing::ScratchInstallation install;
};

TEST_F(DatabaseSeam, ASnapshotSeesTheDatabaseOfItsFirstRead) {
  auto reader = install.db().open_another();
  ASSERT_TRUE(reader);
  Database& r = **reader;
  ASSERT_TRUE(r.begin_snapshot());
  EXPECT_TRUE(r.in_snapshot());
  ASSERT_TRUE(insert(db(), 4)) << "committed after begin_snapshot, before the first read";
  EXPECT_EQ(values(r), "1 2 3 4 ");
  ASSERT_TRUE(insert(db(), 5));
  EXPECT_EQ(values(r), "1 2 3 4 ") << "not what is committed after the first read";
  r.end_snapshot();
  EXPECT_FALSE(r.in_snapshot());
  EXPECT_EQ(values(r), "1 2 3 4 5 ");
  r.end_snapshot();  // without one: nothing

  Database::Transaction tx(db());
  ASSERT_TRUE(tx.begun());
  EXPECT_FALSE(db().begin_snapshot()) << "not inside a transaction";
}

TEST_F(DatabaseSeam, ReadFaultsByCountTextAndStickiness) {
  struct Case {
    const char* what;
    FaultPlan plan;
    const char* first;
    const char* second;
  } cases[] = {
      {"the second step of any read", {.nth = 2}, "1 [database: disk I/O error]", "1 2 3 "},
      {"a read of another table is not counted",
       {.nth = 1, .sql_contains = "FROM other"},
       "1 2 3 ",
       "1 2 3 "},
      {"a chosen error, from the first step on, for good",
       {.nth = 1, .error = "database disk image is malformed", .sticky = true},
       "[database: database disk image is malformed]",
       "[database: database disk image is malformed]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arm_fault(c.plan);
    EXPECT_EQ(values(db()), std::string(c.first));
    EXPECT_EQ(values(db()), std::string(c.second));
    disarm_faults();
    EXPECT_EQ(faults_fired(), 0u) << "disarming starts the count again";
    EXPECT_EQ(values(db()), "1 2 3 ");
  }
}

TEST_F(DatabaseSeam, WriteFaultsNeverLeaveATransactionOpen) {
  arm_fault({.step = FaultPlan::Step::kWrite, .nth = 1, .sql_contains = "COMMIT"});
  {
    Database::Transaction tx(db());
    ASSERT_TRUE(tx.begun());
    ASSERT_TRUE(insert(db(), 9));
    const zelko::Status committed = tx.commit();
    EXPECT_EQ(committed.message(), "database: disk I/O error");
  }
  EXPECT_EQ(faults_fired(), 1u);
  EXPECT_EQ(values(db()), "1 2 3 ") << "rolled back";
  EXPECT_TRUE(insert(db(), 9)) << "and no transaction is left open";

  arm_fault({.step = FaultPlan::Step::kWrite, .nth = 1, .sql_contains = "INSERT"});
  EXPECT_FALSE(insert(db(), 10));
  EXPECT_EQ(values(db()), "1 2 3 9 ");
}

TEST_F(DatabaseSeam, AnActionRunsOnceJustBeforeItsStep) {
  std::vector<std::string> seen;
  auto other = install.db().open_another();
  ASSERT_TRUE(other);
  arm_fault({.nth = 2, .error = "", .action = [&] {
               seen.push_back("action");
               ASSERT_TRUE(insert(**other, 7)) << "it may use the database";
             }});
  auto s = db().prepare("SELECT n FROM seam ORDER BY n");
  ASSERT_TRUE(s);
  while (s->step()) seen.push_back(std::to_string(s->column_int(0)));
  EXPECT_TRUE(s->error());
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "action", "2", "3"}))
      << "the statement's own read does not see the row the action added";
  EXPECT_EQ(faults_fired(), 1u);
}

}  // namespace
