// `zelko import hl7` as a user runs it: files and standard input, the refusals on standard
// error with file, message, line, segment and field, the summary and the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/integration/hl7/lab_view.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"

namespace zelko::hl7_testing {
namespace {

using ::testing::HasSubstr;

class ImportCommand : public UtcTest {
 protected:
  testing::ProgramRun zelko(const std::vector<std::string>& args, const std::string& input = "") {
    testing::ProgramOptions options;
    options.input = input;
    options.env["TZ"] = "UTC0";
    options.unset_env.push_back("ZELKO_INSTALL");
    return testing::run_program(testing::zelko_program(), args, options);
  }
  testing::TestInstallation lab_;
};

TEST_F(ImportCommand, FilesWithARefusedMessageEndWithStatusOne) {
  const testing::ProgramRun run =
      zelko({"import", "hl7", "--install", lab_.root().string(), "--add-procedures",
             sample_path("ORU-R01-RMGEAD.hl7"), sample_path("ORU-R01-01.hl7")});
  EXPECT_EQ(run.exit_status, 1) << run.err;
  EXPECT_EQ(run.err, sample_path("ORU-R01-01.hl7") +
                         ": message 1 (line 1, MSH-10 "
                         "\"2.16.840.1.114222.4.3.3.5.1.2-20120314235954.325\"): refused: segment "
                         "5 OBX: an observation before its order (no OBR since the last PID or "
                         "ORC); the message is refused, since it cannot say which request the "
                         "result belongs to\n");
  EXPECT_THAT(run.out, HasSubstr(sample_path("ORU-R01-RMGEAD.hl7") +
                                 ": message 1 (line 1, MSH-10 \"CNTRL-3456\"): added procedure "
                                 "\"1554-5\" \"GLUCOSE\" (number 1)\n"));
  EXPECT_THAT(run.out, HasSubstr("Messages read:                2\n"
                                 "Imported:                     1\n"
                                 "Skipped, already imported:    0\n"
                                 "Skipped, not results:         0\n"
                                 "Refused:                      1\n"));
  EXPECT_THAT(run.out, HasSubstr("Stored: 1 new patients, 1 new requests, 1 result entries; "
                                 "added 1 procedures, 0 coded answers, 1 doctors and locations"));
  LabView view;
  EXPECT_TRUE(view.patient("555-44-4444"));
}

TEST_F(ImportCommand, StandardInputWithMllpFramesAndCarriageReturns) {
  const std::string feed =
      "\x0b"
      "MSH|^~\\&|LIS|MAIN|||20240301120000||ORU^R01|S1|P|2.5\r"
      "PID|1||MRN1||Doe^Ann\r"
      "OBR|1||L1|GLU|||20240301080000\r"
      "OBX|1|NM|GLU^Glucose||6.8|mmol/L|3.9-6.1|H|||F\r"
      "\x1c\r"
      "\x0b"
      "MSH|^~\\&|ADT|MAIN|||20240301||ADT^A08|S2|P|2.5\r"
      "PID|1||MRN1||Doe^Ann\r"
      "\x1c\r";
  testing::ProgramRun run = zelko(
      {"import", "hl7", "--install", lab_.root().string(), "--add-procedures", "--quiet", "-"},
      feed);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(run.out, HasSubstr("Messages read:                2\n"
                                 "Imported:                     1\n"
                                 "Skipped, already imported:    0\n"
                                 "Skipped, not results:         1\n"
                                 "Refused:                      0\n"));
  EXPECT_EQ(run.out.find("added procedure"), std::string::npos) << "--quiet lists nothing";

  // The same feed again: nothing new, and still a success.
  run = zelko({"import", "hl7", "--install", lab_.root().string(), "-"}, feed);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Skipped, already imported:    1\n"));
  LabView view;
  auto p = view.patient("MRN1");
  ASSERT_TRUE(p);
  EXPECT_EQ(view.requests(p->patient_number).size(), 1u);
}

TEST_F(ImportCommand, AMissingFileIsNamedAndTheOthersStillGoIn) {
  const testing::ProgramRun run =
      zelko({"import", "hl7", "--install", lab_.root().string(), "--add-procedures",
             "/nonexistent/feed.hl7", sample_path("ORU-R01-RMGEAD.hl7")});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "zelko import hl7: /nonexistent/feed.hl7: No such file or directory\n");
  EXPECT_THAT(run.out, HasSubstr("Imported:                     1\n"));
}

TEST_F(ImportCommand, NoInstallationIsAClearFailure) {
  const testing::ProgramRun run =
      zelko({"import", "hl7", "--install", "/nonexistent/lab", sample_path("ORU-R01-RMGEAD.hl7")});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("zelko import hl7: /nonexistent/lab: no such installation "
                                 "directory"));
}

}  // namespace
}  // namespace zelko::hl7_testing
