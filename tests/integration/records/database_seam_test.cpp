// The database seam's read snapshots, the kinds of its failures and its fault injection, on a
// real installation database: what the record manager, the services and the fault tests rely on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/db/database.h"
#include "tests/support/scratch_installation.h"

namespace {

using zelko::Status;
using zelko::StatusKind;
using zelko::db::arm_fault;
using zelko::db::Database;
using zelko::db::disarm_faults;
using zelko::db::FaultPlan;
using zelko::db::faults_fired;

// Each test gets a scratch installation of its own whose table seam starts with the rows 1, 2 and
// 3. The tests change it through insert() and compare it as text through values(), so a row count,
// an order and a read error all show in one string. Tests that need a second station open another
// connection to the same database. Faults are armed by free functions outside the fixture, not on
// one Database, so they outlast a test unless they are disarmed.
class DatabaseSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db().exec("CREATE TABLE seam (n INTEGER)"));
    for (int n = 1; n <= 3; ++n) insert(db(), n);
  }
  // Runs also when an ASSERT has ended the test early, so a fault still armed cannot hit the
  // CREATE TABLE or the inserts of the next test's SetUp.
  void TearDown() override { disarm_faults(); }

  Database& db() { return install.db(); }
  // Takes the database to write on, so a test can write over a second connection too. A failed
  // prepare comes back as the same Status as a failed run, which leaves callers one result to
  // check.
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
    // error() converts to true when the reading ended without a fault. Rows read before a failure
    // stay in the text: a fault at the second step gives "1 [database: disk I/O error]", while a
    // whole read gives "1 2 3 " with its last blank.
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
  // Row 5 is committed by now, but r goes on reading its old state until the snapshot ends; only
  // then does the same query bring it.
  r.end_snapshot();
  EXPECT_FALSE(r.in_snapshot());
  EXPECT_EQ(values(r), "1 2 3 4 5 ");
  r.end_snapshot();  // without one: nothing

  // This transaction is on the fixture's own connection, not on r, whose snapshot has ended. It is
  // not committed, and it wrote nothing.
  Database::Transaction tx(db());
  ASSERT_TRUE(tx.begun());
  EXPECT_FALSE(db().begin_snapshot()) << "not inside a transaction";
}

// nth counts steps of reads whose SQL contains the given text. With nth = 2 the first step
// delivers 1 and the second fails; the fault is then spent, so the second read is whole. A sticky
// fault fails the second read as well, until it is disarmed.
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
    // A third read shows that disarming ends a sticky fault too, and leaves the table as it was
    // for the next case.
    EXPECT_EQ(values(db()), "1 2 3 ");
  }
}

TEST_F(DatabaseSeam, WriteFaultsNeverLeaveATransactionOpen) {
  // The text limits the count to the COMMIT, so the insert inside the transaction succeeds and the
  // failure comes at the last moment, when there is work to undo.
  arm_fault({.step = FaultPlan::Step::kWrite, .nth = 1, .sql_contains = "COMMIT"});
  {
    // The inner block destroys tx before the checks below, which look at what the failed commit
    // left behind: row 9 must be gone, and a new insert of 9 must go through by itself.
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

// A batch writer opens savepoint after savepoint at the same depth, whose statements the
// connection keeps: each still undoes its own work alone, nested ones too, and the outermost
// transaction keeps what they kept.
TEST_F(DatabaseSeam, SavepointsOpenedAgainAndAgainUndoOnlyTheirOwn) {
  // Round 0 is never committed, so the rows come from round 1. The even n stay: 10, 12 and 14.
  // Their n * 10 stays only if n is no multiple of 3: 100 and 140, but not 120. For 11 and 13 the
  // inner commit succeeds, yet 110 and 130 go with the enclosing rollback.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Database::Transaction outer(db());
    ASSERT_TRUE(outer.begun());
    for (int n = 10; n < 16; ++n) {
      Database::Transaction message(db());
      ASSERT_TRUE(message.begun());
      ASSERT_TRUE(insert(db(), n));
      {
        Database::Transaction kept(db());
        ASSERT_TRUE(kept.begun());
        ASSERT_TRUE(insert(db(), n * 10));
        if (n % 3 != 0) {
          ASSERT_TRUE(kept.commit());
        }
      }
      if (n % 2 == 0) {
        ASSERT_TRUE(message.commit());  // the odd ones are rolled back whole
      }
    }
    if (round == 0) continue;  // rolled back: nothing of it stays
    ASSERT_TRUE(outer.commit());
  }
  EXPECT_EQ(values(db()), "1 2 3 10 12 14 100 140 ");
}

TEST_F(DatabaseSeam, AnActionRunsOnceJustBeforeItsStep) {
  std::vector<std::string> seen;
  auto other = install.db().open_another();
  ASSERT_TRUE(other);
  // The action writes over the other connection just before the second step, then the read goes on
  // without a failure. An ASSERT in here leaves only the lambda, not the test, but still marks the
  // test as failed.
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

// What SQLite says becomes a kind a caller can act on, as a server backend's codes would: busy
// may be tried again, a key already used is a conflict, a full or failing disk an I/O error, a
// damaged file corrupt, and a missing row an answer rather than a fault.
TEST_F(DatabaseSeam, AWriterHeldOffPastItsTimeOutIsBusyOnSqlite) {
  auto other = install.db().open_another();
  ASSERT_TRUE(other) << other.message();
  ASSERT_TRUE((*other)->exec("PRAGMA busy_timeout = 0")) << "no waiting in a test";
  Database::Transaction holder(db());
  // The holder has written nothing yet. That the others are refused below shows that beginning a
  // transaction already takes the write lock, not its first write.
  ASSERT_TRUE(holder.begun());
  Database::Transaction waiting(**other);
  EXPECT_TRUE(waiting.begun().is_busy()) << waiting.begun().message();
  const Status write = insert(**other, 7);
  EXPECT_TRUE(write.is_busy()) << write.message();
  EXPECT_EQ(values(**other), "1 2 3 ") << "a reader is never held off";
}

TEST_F(DatabaseSeam, KeysAndConstraintsRefusedAreConflictOrInvalid) {
  ASSERT_TRUE(
      db().exec("CREATE TABLE keyed (k INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL);"
                "INSERT INTO keyed VALUES (1, 'a')"));
  struct Case {
    const char* sql;
    StatusKind kind;
  } cases[] = {
      {"INSERT INTO keyed VALUES (1, 'b')", StatusKind::kConflict},
      {"INSERT INTO keyed VALUES (2, 'a')", StatusKind::kConflict},
      {"INSERT INTO keyed VALUES (3, NULL)", StatusKind::kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // The statement runs twice, here and through exec(). A refused insert stores nothing, so the
    // second run meets the same rows and must give the same kind.
    auto s = db().prepare(c.sql);
    ASSERT_TRUE(s) << s.message();
    const Status run = s->run();
    EXPECT_EQ(run.kind(), c.kind) << run.message();
    EXPECT_EQ(run.message().rfind("database: ", 0), 0u) << run.message();
    EXPECT_EQ(db().exec(c.sql).kind(), c.kind) << "exec() says the same";
  }
}

TEST_F(DatabaseSeam, AWriteTheDiskCannotHoldIsAnIoErrorOnSqlite) {
  auto full = install.db().open_another();
  ASSERT_TRUE(full) << full.message();
  ASSERT_TRUE((*full)->exec("CREATE TABLE big (b BLOB)"));
  // The file may not grow on this connection: as a disk that is full.
  auto pages = (*full)->prepare("PRAGMA page_count");
  ASSERT_TRUE(pages && pages->step());
  // Capping the file at its present page count leaves no room to grow. The blob of 1,000,000 bytes
  // needs at least 16 pages even at SQLite's largest page size of 65,536 bytes.
  ASSERT_TRUE((*full)->exec("PRAGMA max_page_count = " + std::to_string(pages->column_int(0))));
  // Ends the read of the page count before the insert, so that no half-read statement stays open
  // on the connection.
  pages->reset();
  auto s = (*full)->prepare("INSERT INTO big (b) VALUES (zeroblob(1000000))");
  ASSERT_TRUE(s);
  const Status write = s->run();
  EXPECT_TRUE(write.is_io_error()) << write.message();
  EXPECT_EQ(write.message(), "database: database or disk is full");
}

TEST_F(DatabaseSeam, AFileThatIsNoDatabaseIsCorrupt) {
  const std::string path = (install.data_dir() / "notes.db").string();
  // 4096 letters x do not start with the header of an SQLite file, so the content is refused
  // rather than taken for a new, empty database.
  std::ofstream(path) << std::string(4096, 'x');
  auto opened = Database::open(path, false);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.is_corrupt()) << opened.message();
  EXPECT_EQ(opened.message().rfind("cannot set up database " + path + ": database: ", 0), 0u)
      << opened.message();
}

TEST_F(DatabaseSeam, AMissingRowIsNotFoundAndAFailedReadIsNever) {
  auto s = db().prepare("SELECT n FROM seam WHERE n = ?1");
  ASSERT_TRUE(s);
  s->bind(1, 9);
  const Status missing = s->find_row("no row holds 9");
  EXPECT_TRUE(missing.is_not_found());
  EXPECT_EQ(missing.message(), "no row holds 9");
  // A statement must be reset before it is bound and stepped again; SQLite refuses to bind values
  // to one that is still in the middle of a run.
  s->reset();
  s->bind(1, 2);
  ASSERT_TRUE(s->find_row("no row holds 2"));
  EXPECT_EQ(s->column_int(0), 2);
  s->reset();

  struct Case {
    FaultPlan plan;
    StatusKind kind;
  } cases[] = {
      {{.sql_contains = "WHERE n ="}, StatusKind::kIoError},
      {{.sql_contains = "WHERE n =", .error = "database is locked", .kind = StatusKind::kBusy},
       StatusKind::kBusy},
      {{.sql_contains = "WHERE n =",
        .error = "database disk image is malformed",
        .kind = StatusKind::kCorrupt},
       StatusKind::kCorrupt},
  };
  // The row 2 does exist, so a not-found here would be a wrong answer made out of a failed read.
  // The statement was prepared before the fault was armed; the fault still matches it by its SQL
  // text when it is stepped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan.error);
    arm_fault(c.plan);
    s->bind(1, 2);
    const Status failed = s->find_row("no row holds 2");
    EXPECT_EQ(failed.kind(), c.kind) << failed.message();
    EXPECT_EQ(failed.message(), "database: " + c.plan.error);
    s->reset();
    disarm_faults();
  }
}

}  // namespace
