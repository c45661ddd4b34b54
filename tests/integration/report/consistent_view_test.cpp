// One consistent view per report run: `zelko import hl7` commits, in another process, while the
// run scans the result index. What it adds and amends is in neither pass of that run (the
// report is byte for byte the one without it), and in the next run once the form has waited.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "host/db/database.h"
#include "tests/integration/report/potassium_lab.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"

namespace zelko::testing {
namespace {

using ::testing::HasSubstr;

// For patient P01 a new request with a high potassium; for P02 its request LP02 amended.
constexpr const char* kFeed =
    "MSH|^~\\&|LIS|MAIN|||20260316100000||ORU^R01|C1|P|2.5\r"
    "PID|1||P01||PATIENT01^ANN\r"
    "PV1|1|O|||||SMITH^SMITH^JANE\r"
    "OBR|1||LNEW|K|||20260316090000||||||||SMITH\r"
    "OBX|1|NM|K^Potassium||7.1|mmol/L|3.5-5.1|H|||F\r"
    "MSH|^~\\&|LIS|MAIN|||20260316100100||ORU^R01|C2|P|2.5\r"
    "PID|1||P02||PATIENT02^ANN\r"
    "PV1|1|O|||||SMITH^SMITH^JANE\r"
    "OBR|1||LP02|K|||20260316000002||||||||SMITH\r"
    "OBX|1|NM|K^Potassium||9.9|mmol/L|3.5-5.1|H|||F\r";

class ConsistentViewTest : public PotassiumLabTest {
 protected:
  void SetUp() override {
    PotassiumLabTest::SetUp();
    AddPatients(3);
    feed_ = lab().root() / "feed.hl7";
    std::ofstream(feed_, std::ios::binary) << kFeed;
  }
  void TearDown() override { db::disarm_faults(); }

  // The import, as a user runs it, in a process of its own.
  void Import() {
    ProgramOptions options;
    options.unset_env.push_back("ZELKO_INSTALL");
    import_ =
        run_program(zelko_program(),
                    {"import", "hl7", "--install", lab().root().string(), feed_.string()}, options);
  }

  fs::path feed_;
  ProgramRun import_;
};

TEST_F(ConsistentViewTest, AnImportCommittedDuringTheRunIsInNeitherPass) {
  // While the scan reads the index's second entry, with patient 1 already in the table.
  db::arm_fault(
      {.nth = 2, .sql_contains = "FROM result_index ", .error = "", .action = [&] { Import(); }});
  const Outcome during = Run({});
  ASSERT_EQ(db::faults_fired(), 1u) << "the import ran during the scan";
  ASSERT_EQ(import_.exit_status, 0) << import_.err << import_.out;
  EXPECT_EQ(during.report, "<FS>" + Page(kTitle, 1) + Block(1) + Block(2) + Block(3) + "<NP>\n")
      << "neither the new request of patient 1 nor the amended result of patient 2";
  EXPECT_TRUE(during.errors.empty());
  db::disarm_faults();
  for (const fs::path& file : during.files) fs::remove(file);

  // The form waited: the next run sees everything the import committed.
  const Outcome after = Run({});
  EXPECT_THAT(after.report, HasSubstr("LNEW"));
  EXPECT_THAT(after.report, HasSubstr("mmol/L         7.1"));
  EXPECT_THAT(after.report, HasSubstr("mmol/L         9.9"));
}

}  // namespace
}  // namespace zelko::testing
