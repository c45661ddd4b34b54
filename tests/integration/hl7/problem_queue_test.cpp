// Refused messages are kept, listed by `zelko import problems`, imported again by `zelko import
// retry` once the cause is mended, and cleared by --purge-before; a message sent again is told
// from a message id reused for other content; the one-message import a listener uses.
#include "tools/hl7/problem_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/db/database.h"
#include "host/db/schema.h"
#include "host/services/catalogue.h"
#include "host/services/service_db.h"
#include "tests/integration/hl7/import_report.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"

namespace zelko::hl7_testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

const std::vector<std::string> kGlucose = {
    "PID|1||MRN7^^^HOSP^MR||Doe^Ann||19700101|F", "PV1|1|I|W1||||D7^Seven^Doc",
    "OBR|1||L1|GLU|||20240301080000", "OBX|1|NM|GLU^Glucose||9.8|mmol/L|3.9-6.1|H|||F"};

class ProblemQueue : public ImportReportTest {
 protected:
  testing::ProgramRun zelko(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin() + 2, {"--install", lab().root().string()});
    testing::ProgramOptions options;
    options.input = input;
    options.env["TZ"] = "UTC0";
    options.unset_env.push_back("ZELKO_INSTALL");
    return testing::run_program(testing::zelko_program(), args, options);
  }
  std::vector<hl7::Problem> problems() {
    auto db = services::service_db();
    auto list = hl7::list_problems(**db, true);
    EXPECT_TRUE(list) << list.message();
    return list ? *list : std::vector<hl7::Problem>{};
  }
  void add_glucose() {
    services::ProcedureDef glu;
    glu.number = 5;
    glu.code = "GLU";
    glu.name = "Glucose";
    glu.units = "mmol/L";
    glu.decimals = 1;
    Catalogue({{glu}, {testing::Range(5, 3.9, 6.1)}, {}, {}});
  }
};

TEST_F(ProblemQueue, ARefusedMessageIsKeptListedAndImportedOnceTheCatalogueIsMended) {
  const std::string feed = oru_message("G1", "20240301120000", kGlucose);
  testing::ProgramRun run = zelko({"import", "hl7", "-"}, feed);
  EXPECT_EQ(run.exit_status, 1) << run.err;
  EXPECT_EQ(run.err,
            "(standard input): message 1 (line 1, MSH-10 \"G1\"): refused (kept as problem 1): "
            "segment 5 OBX-3: unknown procedure code \"GLU\"; add it to the catalogue, or import "
            "with --add-procedures\n");

  run = zelko({"import", "problems"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out,
              MatchesRegex("Problem 1, refused [0-9/]+ [0-9:]+\n"
                           "  \\(standard input\\): message 1 \\(line 1, MSH-10 \"G1\"\\)\n"
                           "  segment 5 OBX-3: unknown procedure code \"GLU\"; add it to the "
                           "catalogue, or import with --add-procedures\n"
                           "1 refused message is kept; `zelko import retry ID...` or `--all` "
                           "imports them again once the cause is mended.\n"));

  // Not mended yet: refused again, and still kept, once.
  run = zelko({"import", "retry", "1"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("problem 1, (standard input): message 1 (line 1, MSH-10 "
                                 "\"G1\"): refused (kept as problem 1)"));
  std::vector<hl7::Problem> kept = problems();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].times, 2);
  EXPECT_EQ(kept[0].source.name, "(standard input)");  // where it first came from
  EXPECT_EQ(kept[0].message, feed);

  add_glucose();
  run = zelko({"import", "retry", "1"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("problem 1, (standard input): message 1 (line 1, MSH-10 "
                                 "\"G1\"): imported; no longer kept\n"));
  EXPECT_TRUE(problems().empty());
  EXPECT_EQ(result_lines(report(false, "03/01/24", "03/01/24")),
            std::vector<std::string>{
                "    Glucose                         mmol/L         9.8 H   (   3.9 -    6.1)"});
  run = zelko({"import", "problems"});
  EXPECT_EQ(run.out, "No refused messages are kept.\n");
}

TEST_F(ProblemQueue, AKeptMessageTriedAgainWhileTheDatabaseFailsStaysKept) {
  const std::string feed = oru_message("G1", "20240301120000", kGlucose);
  ASSERT_EQ(zelko({"import", "hl7", "-"}, feed).exit_status, 1);
  std::vector<hl7::Problem> kept = problems();
  ASSERT_EQ(kept.size(), 1u);

  hl7::ImportOptions options;
  options.add_procedures = true;
  hl7::Importer importer(options);
  hl7::MessageSource source = kept[0].source;
  source.problem_id = kept[0].id;
  db::arm_fault(
      {.step = db::FaultPlan::Step::kWrite, .error = "database or disk is full", .sticky = true});
  const hl7::MessageOutcome outcome = importer.import(kept[0].message, source);
  db::disarm_faults();
  EXPECT_EQ(outcome.outcome, hl7::Outcome::kRefused);
  EXPECT_EQ(outcome.problem_id, kept[0].id) << outcome.error();
  EXPECT_THAT(outcome.error(), HasSubstr("not stored, still kept: "));
  EXPECT_EQ(importer.counts().not_kept, 0u) << "it is still where it was kept";
  kept = problems();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].message, feed);
}

TEST_F(ProblemQueue, RetryAllWithAddProceduresAndUnknownProblems) {
  RunResult run = import_text(oru_message("A1", "20240301120000", kGlucose) +
                                  oru_message("A2", "20240301120000",
                                              {"PID|1||MRN8||Roe^Rick", "OBR|1||L2|X|||20240301",
                                               "OBX|1|NM|NEW^New test||4|u|||||F"}),
                              false);
  ASSERT_EQ(run.counts.refused, 2u);
  const testing::ProgramRun retry =
      zelko({"import", "retry", "--all", "--add-procedures", "--quiet"});
  EXPECT_EQ(retry.exit_status, 0) << retry.err;
  EXPECT_THAT(retry.out, HasSubstr("Imported:                     2\n"));
  EXPECT_TRUE(problems().empty());

  testing::ProgramRun unknown = zelko({"import", "retry", "7"});
  EXPECT_EQ(unknown.exit_status, 1);
  EXPECT_EQ(unknown.err, "zelko import retry: there is no problem 7\n");
  unknown = zelko({"import", "retry"});
  EXPECT_EQ(unknown.exit_status, 1);
  EXPECT_EQ(unknown.err, "zelko import retry: name the problems to import again, or give --all\n");
}

TEST_F(ProblemQueue, AKeptMessageIsShownWholeAndOldOnesArePurged) {
  // Refused in this process, on the tests' clock: 03/16/2026 10:30.
  RunResult run = import_text(
      oru_message("C1", "20240301120000", {"PID|1||^^^HOSP||Nobody", "NTE|1||bell \x07 here"}),
      true);
  ASSERT_EQ(run.counts.refused, 1u);
  testing::ProgramRun shown = zelko({"import", "problems", "--message", "1"});
  EXPECT_EQ(shown.exit_status, 0) << shown.err;
  EXPECT_THAT(shown.out, HasSubstr("\n\nMSH|^~\\&|LIS|MAIN|||20240301120000||ORU^R01^ORU_R01|C1|"
                                   "P|2.5.1\nPID|1||^^^HOSP||Nobody\nNTE|1||bell \\x07 here\n"));

  testing::ProgramRun purge = zelko({"import", "problems", "--purge-before", "03/16/2026"});
  EXPECT_EQ(purge.exit_status, 0) << purge.err;
  EXPECT_EQ(purge.out, "Removed 0 refused messages last refused before 03/16/26.\n");
  EXPECT_EQ(problems().size(), 1u);
  purge = zelko({"import", "problems", "--purge-before", "03/17/2026"});
  EXPECT_EQ(purge.out, "Removed 1 refused message last refused before 03/17/26.\n");
  EXPECT_TRUE(problems().empty());
  purge = zelko({"import", "problems", "--purge-before", "2026-03-17"});
  EXPECT_EQ(purge.exit_status, 1);
  EXPECT_THAT(purge.err, HasSubstr("--purge-before 2026-03-17 is not a date"));
}

TEST_F(ProblemQueue, AMessageSentAgainIsSkippedAnIdReusedForOtherContentIsRefused) {
  add_glucose();
  RunResult run = import_text(oru_message("R1", "20240301120000", kGlucose), false);
  ASSERT_EQ(run.counts.imported, 1u) << run.outcomes[0].error();
  // The same content at another time (MSH-7), and with its empty fields cut off, is the same
  // message.
  std::vector<std::string> trimmed = kGlucose;
  trimmed.back() = "OBX|1|NM|GLU^Glucose||9.8|mmol/L|3.9-6.1|H|||F|||";
  run = import_text(oru_message("R1", "20240302090000", trimmed), false);
  ASSERT_EQ(run.outcomes.size(), 1u);
  EXPECT_EQ(run.outcomes[0].outcome, hl7::Outcome::kAlreadyImported);

  // Another result under the same MSH-10: refused, kept, and its results never lost.
  std::vector<std::string> other = kGlucose;
  other.back() = "OBX|1|NM|GLU^Glucose||3.1|mmol/L|3.9-6.1|L|||F";
  for (int i = 0; i < 2; ++i) {
    run = import_text(oru_message("R1", "20240302090000", other), false);
    ASSERT_EQ(run.outcomes.size(), 1u);
    EXPECT_EQ(run.outcomes[0].outcome, hl7::Outcome::kRefused);
    EXPECT_EQ(run.outcomes[0].error(),
              "segment 1 MSH-10: message id reused with different content: a message from this "
              "sender with this MSH-10 is stored already, and this one says something else");
  }
  const std::vector<hl7::Problem> kept = problems();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].times, 2);
  EXPECT_EQ(kept[0].key.control_id, "R1");
  EXPECT_EQ(result_lines(report(false, "03/01/24", "03/01/24")),
            std::vector<std::string>{
                "    Glucose                         mmol/L         9.8 H   (   3.9 -    6.1)"});
}

// Stored when the same message comes again (the feed sent again, the file imported again), a
// kept message leaves the queue as a retry would have it.
TEST_F(ProblemQueue, AKeptMessageStoredWhenSentAgainLeavesTheQueue) {
  const std::string feed = oru_message("S1", "20240301120000", kGlucose);
  RunResult run = import_text(feed, false);
  ASSERT_EQ(run.outcomes.size(), 1u);
  ASSERT_EQ(run.outcomes[0].outcome, hl7::Outcome::kRefused);
  ASSERT_EQ(problems().size(), 1u);
  add_glucose();
  run = import_text(feed, false);
  ASSERT_EQ(run.counts.imported, 1u) << run.outcomes[0].error();
  EXPECT_TRUE(problems().empty());
}

// What a live listener needs of one message: its own transaction, and an outcome naming the
// segment, field and reason of a refusal.
TEST_F(ProblemQueue, OneMessageOneTransactionWithItsOutcome) {
  add_glucose();
  hl7::Importer importer({});
  const hl7::MessageSource source{"MLLP 127.0.0.1:40000", 3, 0, 0};
  hl7::MessageOutcome out = importer.import(oru_message("L1", "20240301120000", kGlucose), source);
  EXPECT_EQ(out.outcome, hl7::Outcome::kImported) << out.error();
  out = importer.import(oru_message("L1", "20240301120000", kGlucose), source);
  EXPECT_EQ(out.outcome, hl7::Outcome::kAlreadyImported);

  out = importer.import(
      oru_message("L2", "20240301120000",
                  {"PID|1||MRN9||Roe", "OBR|1||L1|GLU|||20240301080000", kGlucose.back()}),
      source);
  ASSERT_EQ(out.outcome, hl7::Outcome::kRefused);
  EXPECT_EQ(out.refusal.segment, 3u);
  EXPECT_EQ(out.refusal.segment_id, "OBR");
  EXPECT_EQ(out.refusal.field, 3);
  EXPECT_EQ(out.refusal.reason,
            "lab number \"L1\" is a request of another patient, not of \"MRN9\"");
  EXPECT_NE(out.problem_id, 0);
  const std::vector<hl7::Problem> kept = problems();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].source.name, "MLLP 127.0.0.1:40000");
  EXPECT_EQ(kept[0].source.number, 3u);
  EXPECT_EQ(kept[0].refusal.segment_id, "OBR");

  out = importer.import("MSH|^~\\&|ADT|MAIN|||20240301||ADT^A01|A9|P|2.5\nPID|1||MRN7\n", source);
  EXPECT_EQ(out.outcome, hl7::Outcome::kNotResults);
  EXPECT_EQ(out.type, "ADT^A01");
}

// A database of the program before the problem queue: brought up to date when opened, and a
// message it stored, with no digest kept, is still known as that message.
TEST_F(ProblemQueue, AnOlderSqliteDatabaseIsBroughtUpToDate) {
  add_glucose();
  RunResult run = import_text(oru_message("O1", "20240301120000", kGlucose), false);
  ASSERT_EQ(run.counts.imported, 1u);
  ASSERT_TRUE(lab().db().exec(
      "ALTER TABLE hl7_messages DROP COLUMN content_digest; DROP TABLE hl7_problems;"
      " DROP TABLE hl7_procedure_sources; ALTER TABLE spool_jobs DROP COLUMN report;"
      " PRAGMA user_version = 3"));
  lab().reopen();
  auto version = lab().db().prepare("PRAGMA user_version");
  ASSERT_TRUE(version && version->step());
  EXPECT_EQ(version->column_int(0), db::kSchemaVersion);
  std::vector<std::string> later = kGlucose;
  later.back() = "OBX|1|NM|GLU^Glucose||9.9|mmol/L|3.9-6.1|H|||F";
  run = import_text(oru_message("O1", "20240301120000", later), false);
  ASSERT_EQ(run.outcomes.size(), 1u);
  EXPECT_EQ(run.outcomes[0].outcome, hl7::Outcome::kAlreadyImported);
  run = import_text(oru_message("O2", "20240301120000", {"PID|1||^^^X", "OBR|1||L9"}), false);
  EXPECT_EQ(run.counts.refused, 1u);
  EXPECT_EQ(problems().size(), 1u);
}

}  // namespace
}  // namespace zelko::hl7_testing
