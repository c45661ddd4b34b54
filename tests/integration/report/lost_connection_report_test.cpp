// The server ends the record manager's connection in the middle of a report run (a restart, a
// failover): the run stops with the failed read in the error log, and nothing is handed on as
// if it were the whole report. Registered only where the tests have a server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/db/database.h"
#include "tests/integration/report/potassium_lab.h"
#include "tests/support/test_database.h"

namespace zelko::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class ServerLostDuringAReport : public PotassiumLabTest {
 protected:
  void TearDown() override { db::disarm_faults(); }
};

TEST_F(ServerLostDuringAReport, TheRunStopsAndSendsNothing) {
  AddPatients(3);
  Site("Ward printer");
  // Just before the index walk's second record: the installation's own connection ends the
  // record manager's, whose next round trip then meets the loss.
  db::arm_fault({.nth = 2, .sql_contains = "FROM result_index ", .error = "", .action = [&] {
                   ASSERT_TRUE(end_other_connections(lab().db()));
                 }});
  const Outcome out = Run({.site = "Ward printer"});
  EXPECT_EQ(db::faults_fired(), 1u);
  EXPECT_THAT(out.screen, HasSubstr(Message(6)));
  EXPECT_TRUE(out.files.empty()) << "the partial file is deleted";
  EXPECT_TRUE(out.jobs.empty());
  ASSERT_EQ(out.errors.size(), 1u);
  EXPECT_EQ(out.errors[0].code, 0x80007538u);
  EXPECT_THAT(out.errors[0].text, StartsWith("Read of "));
  EXPECT_THAT(out.errors[0].text, EndsWith("; the run stopped"));
}

}  // namespace
}  // namespace zelko::testing
