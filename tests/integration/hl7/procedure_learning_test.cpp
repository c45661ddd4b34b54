// What --add-procedures learns: decimals from the most decimals of values and range limits,
// raised by a later message; name, units and range from the newest message; and nothing of a
// procedure a person has set.
#include <gtest/gtest.h>

#include "host/services/catalogue.h"
#include "host/services/service_db.h"
#include "tests/integration/hl7/import_report.h"

namespace zelko::hl7_testing {
namespace {

std::string message(const std::string& control_id, const std::string& sent_at,
                    const std::string& lab_number, const std::string& obx) {
  return "MSH|^~\\&|LIS|MAIN|||" + sent_at + "||ORU^R01|" + control_id + "|P|2.5.1\r" +
         "PID|1||MRN7||Doe^Ann\rPV1|1|I|W1||||D7^Seven^Doc\r" + "OBR|1||" + lab_number +
         "|CHEM|||" + sent_at + "\r" + obx + "\r";
}

services::ProcedureInfo procedure(const std::string& code) {
  auto p = services::find_procedure_by_code(code);
  EXPECT_TRUE(p) << code;
  return p ? *p : services::ProcedureInfo{};
}

class ProcedureLearning : public ImportReportTest {
 protected:
  void import(const std::string& text) {
    const RunResult run = import_text(text, true);
    ASSERT_EQ(run.counts.imported, 1u) << (run.outcomes.empty() ? "" : run.outcomes[0].error());
  }
};

TEST_F(ProcedureLearning, TheFeedsProcedureFollowsItsNewestMessage) {
  import(message("M1", "20240301120000", "L1", "OBX|1|NM|K^Potassium||5.9|mmol/L|3.5-5.1|H|||F"));
  services::ProcedureInfo k = procedure("K");
  EXPECT_EQ(k.def.decimals, 1);
  EXPECT_EQ(k.def.units, "mmol/L");

  // More decimals, a newer name and units, a newer range: all learned.
  import(message("M2", "20240302120000", "L2",
                 "OBX|1|NM|K^Potassium, serum||6.12|mmol/l|3.50-5.30|H|||F"));
  k = procedure("K");
  EXPECT_EQ(k.def.decimals, 2);
  EXPECT_EQ(k.def.name, "Potassium, serum");
  EXPECT_EQ(k.def.units, "mmol/l");
  ASSERT_EQ(k.ranges.size(), 1u);
  EXPECT_EQ(k.ranges[0].low, 3.5);
  EXPECT_EQ(k.ranges[0].high, 5.3);

  // An older message arriving late: its decimals count, its name, units and range do not.
  import(message("M0", "20240220120000", "L0", "OBX|1|NM|K^K old||6.123|mEq/L|3.4-5.0|H|||F"));
  k = procedure("K");
  EXPECT_EQ(k.def.decimals, 3);
  EXPECT_EQ(k.def.name, "Potassium, serum");
  EXPECT_EQ(k.def.units, "mmol/l");
  EXPECT_EQ(k.ranges[0].high, 5.3);
  // Fewer decimals never lower them, and a message without units or range leaves them be.
  import(message("M3", "20240303120000", "L3", "OBX|1|NM|K^Potassium, serum||6|||H|||F"));
  k = procedure("K");
  EXPECT_EQ(k.def.decimals, 3);
  EXPECT_EQ(k.def.units, "mmol/l");
  ASSERT_EQ(k.ranges.size(), 1u);
  EXPECT_EQ(result_lines(report(false, "03/03/24", "03/03/24")),
            std::vector<std::string>{
                "    Potassium, serum                mmol/l       6.000 H   ( 3.500 -  5.300)"});
}

TEST_F(ProcedureLearning, AProcedureAPersonHasSetIsLeftAlone) {
  import(message("M1", "20240301120000", "L1", "OBX|1|NM|K^Potassium||5.9|mmol/L|3.5-5.1|H|||F"));
  // As the catalogue's import leaves a procedure a person set.
  auto db = services::service_db();
  ASSERT_TRUE(db);
  ASSERT_TRUE((*db)->exec("UPDATE procedures SET from_feed = 0, decimals = 0, name = 'K+'"));
  import(message("M2", "20240302120000", "L2",
                 "OBX|1|NM|K^Potassium, serum||6.12|mmol/l|3.50-5.30|H|||F"));
  const services::ProcedureInfo k = procedure("K");
  EXPECT_EQ(k.def.decimals, 0);  // the lab's choice of how the result reads stands
  EXPECT_EQ(k.def.name, "K+");
  EXPECT_EQ(k.def.units, "mmol/L");
  ASSERT_EQ(k.ranges.size(), 1u);
  EXPECT_EQ(k.ranges[0].high, 5.1);
}

TEST_F(ProcedureLearning, ATextRangeOfANumericTestIsItsNormalText) {
  import(message("M1", "20240301120000", "L1",
                 "OBX|1|NM|TROP^Troponin||0.5|ug/L|see lab handbook|H|||F"));
  const services::ProcedureInfo trop = procedure("TROP");
  ASSERT_EQ(trop.ranges.size(), 1u);
  EXPECT_FALSE(trop.ranges[0].low);
  EXPECT_FALSE(trop.ranges[0].high);
  EXPECT_EQ(trop.ranges[0].normal_text, "see lab handboo");  // 15 characters
}

}  // namespace
}  // namespace zelko::hl7_testing
