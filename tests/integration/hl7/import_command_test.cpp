// `zelko import hl7` as a user runs it: files and standard input, the refusals and notes on
// standard error with file, message, line, segment and field, the summary and the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "host/core/error_codes.h"
#include "tests/integration/hl7/lab_view.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"

namespace zelko::hl7_testing {
namespace {

using ::testing::HasSubstr;

// Runs the zelko program as a separate process against a temporary installation and checks what a
// user gets: standard output, standard error and the exit status. Where the stored data matters,
// the tests then read it back through LabView and the installation's error log. Feeds come from
// files written into the installation's directory, from a sample file or from standard input.
class ImportCommand : public UtcTest {
 protected:
  testing::ProgramRun zelko(const std::vector<std::string>& args, const std::string& input = "") {
    testing::ProgramOptions options;
    options.input = input;
    // The time zone is fixed so that times do not depend on the machine, and ZELKO_INSTALL is
    // removed so that a value set in the tester's shell cannot reach the program.
    options.env["TZ"] = "UTC0";
    options.unset_env.push_back("ZELKO_INSTALL");
    return testing::run_program(testing::zelko_program(), args, options);
  }
  // A file of the installation's directory holding the text.
  std::string file(const std::string& name, const std::string& text) {
    const std::string path = (lab_.root() / name).string();
    // Binary mode keeps the carriage returns that end the segments as they are. The stream is a
    // temporary, so the file is flushed and closed at the end of this statement, before a program
    // opens it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // gtest builds a new fixture for each test, so each starts with its own installation, and
  // numbers such as "problem 1" and "number 1" can be expected literally.
  testing::TestInstallation lab_;
};

TEST_F(ImportCommand, FilesWithARefusedMessageEndWithStatusOne) {
  // The second message names no patient; the third keeps a value with a note.
  const std::string feed = file("feed.hl7",
                                "MSH|^~\\&|LIS|MAIN|||20240301120000||ORU^R01|A1|P|2.5\r"
                                "PID|1||MRN1||Doe^Ann\rOBR|1||L1|GLU|||20240301080000\r"
                                "OBX|1|NM|GLU^Glucose||6.8|mmol/L|3.9-6.1|H|||F\r"
                                "MSH|^~\\&|LIS|MAIN|||20240301120000||ORU^R01|A2|P|2.5\r"
                                "PID|1||^^^HOSP||Roe^Rick\rOBR|1||L2|GLU|||20240301080000\r"
                                "OBX|1|NM|GLU^Glucose||7.1|mmol/L|3.9-6.1|H|||F\r"
                                "MSH|^~\\&|LIS|MAIN|||20240301120000||ORU^R01|A3|P|2.5\r"
                                "PID|1||MRN1||Doe^Ann\rOBR|1||L3|GLU|||20240301080000\r"
                                "OBX|1|NM|GLU^Glucose||6.9|mmol/L|3.9-6.1|Q|||F\r");
  const testing::ProgramRun run =
      zelko({"import", "hl7", "--install", lab_.root().string(), "--add-procedures",
             sample_path("ORU-R01-RMGEAD.hl7"), feed});
  EXPECT_EQ(run.exit_status, 1) << run.err;
  EXPECT_EQ(run.err,
            feed +
                ": message 2 (line 5, MSH-10 \"A2\"): refused (kept as problem 1): segment 2 "
                "PID-3: no patient identifier (PID-3, PID-2 and PID-4 are empty)\n" +
                feed +
                ": message 3 (line 9, MSH-10 \"A3\"): note: segment 4 OBX-8: abnormal "
                "flag \"Q\" is not one the importer knows; the result is kept as "
                "abnormal (A)\n");
  EXPECT_THAT(run.out, HasSubstr(sample_path("ORU-R01-RMGEAD.hl7") +
                                 ": message 1 (line 1, MSH-10 \"CNTRL-3456\"): added procedure "
                                 "\"1554-5\" \"GLUCOSE\" (number 1)\n"));
  // The totals span both files: one message from the sample and three from the feed, of which A2
  // is refused. The status is 1 although the other three were stored.
  EXPECT_THAT(run.out, HasSubstr("Messages read:                4\n"
                                 "Imported:                     3\n"
                                 "Skipped, already imported:    0\n"
                                 "Skipped, not results:         0\n"
                                 "Refused:                      1\n"));
  // The two patients are the sample's and MRN1, which A1 and A3 share. The doctor or location
  // comes from the sample, since the feed's messages name none.
  EXPECT_THAT(run.out, HasSubstr("Stored: 2 new patients, 3 new requests, 3 result entries; "
                                 "added 2 procedures, 0 coded answers, 1 doctor or location\n"));
  EXPECT_THAT(run.out, HasSubstr("Observations kept with a note: 1 (the notes are on standard "
                                 "error and in the error log)\n"));
  EXPECT_THAT(run.out, HasSubstr("`zelko import problems` lists them"));
  LabView view;
  EXPECT_TRUE(view.patient("555-44-4444"));
  EXPECT_TRUE(view.patient("MRN1"));
  // Only the refused message is kept as a problem; the one with the note was imported, so it is
  // not listed.
  EXPECT_EQ(view.count("hl7_problems"), 1);

  // The refusal and the note are in the error log, with the message's MSH-10.
  const auto errors = lab_.error_log();
  // An ASSERT, because the lines below index both entries. The log words the same events a little
  // differently from standard error: MSH-10 stands outside the parentheses.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].source, "HL7");
  EXPECT_EQ(errors[0].code, core::kRefusedMessage.code);
  EXPECT_EQ(errors[0].text, feed +
                                ": message 2 (line 5), MSH-10 \"A2\": refused (problem 1): "
                                "segment 2 PID-3: no patient identifier (PID-3, PID-2 and "
                                "PID-4 are empty)");
  EXPECT_EQ(errors[1].code, core::kNotedValue.code);
  EXPECT_EQ(errors[1].text, feed +
                                ": message 3 (line 9), MSH-10 \"A3\": segment 4 OBX-8: "
                                "abnormal flag \"Q\" is not one the importer knows; the "
                                "result is kept as abnormal (A)");
}

TEST_F(ImportCommand, ADamagedHeaderIsRefusedNotSkipped) {
  const testing::ProgramRun run =
      zelko({"import", "hl7", "--install", lab_.root().string(), "-"}, "MSH|^~\\&|BAD\r");
  EXPECT_EQ(run.exit_status, 1);
  // The header ends before MSH-9 and MSH-10, so the place names no message identifier. A message
  // without a type must not pass as one of a type that holds no results, which would be skipped
  // with status 0.
  EXPECT_EQ(run.err,
            "(standard input): message 1 (line 1): refused (kept as problem 1): segment 1 "
            "MSH-9: no message type: the header is damaged\n");
  EXPECT_THAT(run.out, HasSubstr("Skipped, not results:         0\n"
                                 "Refused:                      1\n"));
}

TEST_F(ImportCommand, StandardInputWithMllpFramesAndCarriageReturns) {
  // Each MLLP frame opens with 0x0B and closes with 0x1C and a carriage return. The second frame
  // holds an ADT message, which carries no results.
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
  // A skipped message is not a failure: the ADT message leaves the status at 0 and standard error
  // empty, unlike a refusal.
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(run.out, HasSubstr("Messages read:                2\n"
                                 "Imported:                     1\n"
                                 "Skipped, already imported:    0\n"
                                 "Skipped, not results:         1\n"
                                 "Refused:                      0\n"));
  EXPECT_THAT(run.out, HasSubstr("Stored: 1 new patient, 1 new request, 1 result entry; added 1 "
                                 "procedure, 0 coded answers, 0 doctors and locations\n"));
  EXPECT_THAT(run.out, HasSubstr("Observations kept with a note: 0\n"));
  // The summary still counts the added procedure; --quiet drops only the line that names it.
  EXPECT_EQ(run.out.find("added procedure"), std::string::npos) << "--quiet lists nothing";

  // The same feed again: nothing new, and still a success.
  run = zelko({"import", "hl7", "--install", lab_.root().string(), "-"}, feed);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // This run omits --add-procedures, yet nothing is refused: the result message is recognised as
  // already imported.
  EXPECT_THAT(run.out, HasSubstr("Skipped, already imported:    1\n"));
  LabView view;
  auto p = view.patient("MRN1");
  ASSERT_TRUE(p);
  // The summary alone could be wrong, so the store is checked too: one request means the repeat
  // added no second copy.
  EXPECT_EQ(view.requests(p->patient_number).size(), 1u);
}

TEST_F(ImportCommand, AMissingFileIsNamedAndTheOthersStillGoIn) {
  const testing::ProgramRun run =
      zelko({"import", "hl7", "--install", lab_.root().string(), "--add-procedures",
             "/nonexistent/feed.hl7", sample_path("ORU-R01-RMGEAD.hl7")});
  // The missing file comes first on the command line, so the import counted below shows that the
  // run went on after the error. The status still reports the failure.
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "zelko import hl7: /nonexistent/feed.hl7: No such file or directory\n");
  EXPECT_THAT(run.out, HasSubstr("Imported:                     1\n"));
}

TEST_F(ImportCommand, NoInstallationIsAClearFailure) {
  // The sample file exists, so the installation directory is the only path that can cause the
  // failure.
  const testing::ProgramRun run =
      zelko({"import", "hl7", "--install", "/nonexistent/lab", sample_path("ORU-R01-RMGEAD.hl7")});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("zelko import hl7: /nonexistent/lab: no such installation "
                                 "directory"));
}

}  // namespace
}  // namespace zelko::hl7_testing
