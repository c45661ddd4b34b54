// The server ends the importer's connection in the middle of a batch (a restart, a failover):
// nothing of the batch stays half stored, the import waits for the connection to come back and
// writes the batch again whole, and every message is stored once. Registered only where the
// tests have a server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/db/database.h"
#include "tests/integration/hl7/import_report.h"
#include "tests/support/test_database.h"

namespace zelko::hl7_testing {
namespace {

class ServerLostDuringAnImport : public ImportReportTest {
 protected:
  void TearDown() override { db::disarm_faults(); }

  static std::string feed(int messages) {
    std::string text;
    for (int i = 1; i <= messages; ++i) {
      const std::string n = std::to_string(i);
      text += oru_message("C" + n, "20240301120000",
                          {"PID|1||MRN" + n + "^^^HOSP^MR||Doe^Ann||19700101|F",
                           "OBR|1||L" + n + "|GLU|||20240301080000",
                           "OBX|1|NM|GLU^Glucose||9.8|mmol/L|3.9-6.1|H|||F"});
    }
    return text;
  }

  int64_t count(const std::string& table) {
    auto s = lab().db().prepare("SELECT count(*) FROM " + table);
    EXPECT_TRUE(s && s->step());
    return s ? s->column_int(0) : -1;
  }
};

TEST_F(ServerLostDuringAnImport, TheBatchIsWrittenAgainWholeOnceTheConnectionIsBack) {
  auto other = lab().db().open_another();
  ASSERT_TRUE(other) << other.message();
  // At the tenth message's index entry, every connection but the other one is ended.
  db::arm_fault({.step = db::FaultPlan::Step::kWrite,
                 .nth = 10,
                 .sql_contains = "INSERT INTO result_index",
                 .error = "",
                 .action = [&] { ASSERT_TRUE(testing::end_other_connections(**other)); }});
  const RunResult run = import_text(feed(20), true);
  EXPECT_EQ(db::faults_fired(), 1u);
  EXPECT_TRUE(run.read) << run.read.message();
  EXPECT_EQ(run.counts.read, 20u);
  EXPECT_EQ(run.counts.imported, 20u);
  EXPECT_EQ(run.counts.refused, 0u);
  ASSERT_EQ(run.outcomes.size(), 20u);
  for (const hl7::MessageOutcome& o : run.outcomes) {
    EXPECT_EQ(o.outcome, hl7::Outcome::kImported) << o.error();
  }
  EXPECT_EQ(count("result_index"), 20);
  EXPECT_EQ(count("patients"), 20);
  EXPECT_EQ(count("hl7_messages"), 20);
  EXPECT_EQ(count("hl7_problems"), 0) << "no message was kept as refused";
}

}  // namespace
}  // namespace zelko::hl7_testing
