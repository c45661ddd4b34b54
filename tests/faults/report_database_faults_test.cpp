// A report run, in-process, whose database fails under it through the database seam's fault
// injection: a record read that fails at a random point of the scan or the printing, and a
// database that is full from a random write of the run on. A failed read ends the run: a printer
// is sent nothing, the user's own screen is shown what came before with the line that says the
// report is incomplete, and the error log names the read. A full database never leaves a report
// said to be queued that is not in the queue whole.
#include <gtest/gtest.h>

#include <map>

#include "host/db/database.h"
#include "platform/report_file.h"
#include "tests/faults/fault_suite.h"
#include "tests/faults/lab_contents.h"
#include "tests/integration/report/potassium_lab.h"

namespace zelko::testing {
namespace {

constexpr uint32_t kPatients = 60;
constexpr uint32_t kReadFailed = 0x80007538u;
constexpr const char* kPrinter = "Ward printer";
constexpr const char* kScreen = "Screen";

// The tables the report reads its records from, as its error-log entries name them.
const std::map<std::string, std::string> kTables = {{"result_index", "result index"},
                                                    {"results", "results"},
                                                    {"requests", "requests"},
                                                    {"patients", "patients"}};

class ReportDatabaseFaultsTest : public PotassiumLabTest {
 protected:
  void SetUp() override {
    PotassiumLabTest::SetUp();
    Site(kPrinter);
    AddPatients(kPatients);
  }
  void TearDown() override { db::disarm_faults(); }

  static db::FaultPlan Reads(const std::string& table) {
    return {.step = db::FaultPlan::Step::kRead, .sql_contains = "FROM " + table + " "};
  }
  static db::FaultPlan Writes() { return {.step = db::FaultPlan::Step::kWrite}; }

  // How many steps of the plan's kind an uninterrupted run to the site makes: a plan that fails
  // nothing counts them.
  uint64_t Steps(db::FaultPlan plan, const std::string& site) {
    plan.error = "";
    plan.sticky = true;
    db::arm_fault(plan);
    Forget(Run({.site = site}));
    const uint64_t steps = db::faults_fired();
    db::disarm_faults();
    return steps;
  }

  // What a run left, gone, for the next.
  void Forget(const Outcome& out) {
    for (const fs::path& file : out.files) fs::remove(file);
    Check(lab().db().exec("DELETE FROM spool_jobs; DELETE FROM error_log"));
  }

  static std::string IncompleteEnd() {
    return "\n" + std::string(REPORT_INCOMPLETE_LINE) + "\n<NP>\n";
  }
  static bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  FaultRounds faults_;
};

TEST_F(ReportDatabaseFaultsTest, AReadThatFailsEndsTheRunAndIsNeverTakenForTheEnd) {
  std::map<std::pair<std::string, std::string>, uint64_t> reads;
  for (const char* site : {kPrinter, kScreen}) {
    for (const auto& [table, name] : kTables) reads[{site, table}] = Steps(Reads(table), site);
  }
  for (int point = 0; point < fault_points() * 2; ++point) {
    auto it = reads.begin();
    std::advance(it, static_cast<long>(faults_.uniform_int(0, reads.size() - 1)));
    const auto& [site, table] = it->first;
    const uint64_t nth = faults_.uniform_int(1, it->second);
    FaultCheck check("read " + std::to_string(nth) + " of " + std::to_string(it->second) +
                     " from " + table + " failing, the report to " + site);
    db::FaultPlan plan = Reads(table);
    plan.nth = nth;
    db::arm_fault(plan);
    const Outcome out = Run({.site = site});
    check.expect(db::faults_fired() == 1, "the read did not fail");
    db::disarm_faults();

    const bool not_made = out.screen.find(Message(6)) != std::string::npos;
    if (site == kPrinter) {
      check.expect(not_made, "message 6 is not shown: " + out.screen);
      if (!check.expect(out.jobs.empty(), "the report was queued")) check.lost(1);
      check.expect(out.files.empty(), "the report file was left in TEMP");
    } else if (out.shown) {
      // The user's own screen is shown what came before, said to be incomplete.
      if (!check.expect(EndsWith(out.report, IncompleteEnd()),
                        "the report shown does not say it is incomplete:\n" + out.report)) {
        check.lost(1);
      }
    } else {
      check.expect(not_made, "neither a report nor message 6 is shown: " + out.screen);
      check.expect(out.files.empty(), "the report file was left in TEMP");
    }
    const std::string named = "Read of " + kTables.at(table);
    check.expect(out.errors.size() == 1 && out.errors[0].code == kReadFailed &&
                     out.errors[0].text.rfind(named, 0) == 0,
                 "the error log does not name the read of " + kTables.at(table) + " alone");
    expect_database_whole(lab().db().location().path, check);
    Forget(out);
    faults_.record(check);
  }
}

// Every write of a run in turn, to each kind of site: from that write on, every write fails, as on
// a full disk.
TEST_F(ReportDatabaseFaultsTest, AFullDatabaseNeverLeavesAReportSaidQueuedOrShownThatIsNotWhole) {
  for (const char* site : {kPrinter, kScreen}) {
    const Outcome whole = Run({.site = site});
    ASSERT_FALSE(whole.report.empty()) << site;
    Forget(whole);
    const uint64_t writes = Steps(Writes(), site);
    ASSERT_GT(writes, 0u) << site;
    for (uint64_t nth = 1; nth <= writes; ++nth) {
      FaultCheck check("the database full from write " + std::to_string(nth) + " of " +
                       std::to_string(writes) + " of a report to " + site);
      db::FaultPlan plan = Writes();
      plan.nth = nth;
      plan.error = "database or disk is full";
      plan.sticky = true;
      db::arm_fault(plan);
      const Outcome out = Run({.site = site});
      db::disarm_faults();

      const bool queued = out.screen.find(Message(2)) != std::string::npos;
      const bool handed_on = !out.jobs.empty() || out.shown.has_value();
      if (!handed_on) {
        if (!check.expect(!queued, "the report is said to be queued, and no job is there")) {
          check.lost(1);
        }
        check.expect(out.screen.find(Message(6)) != std::string::npos,
                     "message 6 is not shown: " + out.screen);
        check.expect(out.files.empty(), "the report file was left in TEMP");
      } else {
        check.expect(out.jobs.empty() || queued,
                     "a job is queued, and the report is not said to be");
        if (!check.expect(
                out.jobs.size() + out.shown.has_value() == 1 && out.report == whole.report,
                "what was handed on is not the whole report")) {
          check.lost(1);
        }
      }
      expect_database_whole(lab().db().location().path, check);
      Forget(out);
      faults_.record(check);
    }
  }
}

}  // namespace
}  // namespace zelko::testing
