// `zelko report` killed (SIGKILL) at random moments: to a printer site, where the report is
// either queued whole or not at all, and to the display site with --out, where the file holds
// either what it held before or the whole new report. After each kill the database is whole,
// the report run again comes out as the uninterrupted one did, and what the kill left in TEMP
// is removed by `zelko spool purge` once it is old.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/faults/fault_lab.h"
#include "tests/faults/fault_suite.h"
#include "tests/faults/lab_contents.h"
#include "tests/support/lab_fixtures.h"
#include "tests/support/paths.h"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPatients = 4000;

class ReportKillTest : public ::testing::Test {
 protected:
  ReportKillTest() : lab_(with_module()) { add_fault_lab(lab_, kPatients); }

  // The jobs queued since the ones given, with their report files.
  std::vector<spool::SpoolJob> jobs_after(size_t known) {
    std::vector<spool::SpoolJob> jobs = spool_jobs();
    jobs.erase(jobs.begin(),
               jobs.begin() + static_cast<std::ptrdiff_t>(std::min(known, jobs.size())));
    return jobs;
  }

  // Each job's report file must be the whole report.
  void expect_whole(const std::vector<spool::SpoolJob>& jobs, const std::string& whole,
                    FaultCheck& check) {
    for (const spool::SpoolJob& job : jobs) {
      const std::string report = without_run_time(TestInstallation::read_file(job.path));
      if (!check.expect(report == whole, "job " + std::to_string(job.id) + " queues " +
                                             std::to_string(report.size()) + " bytes of " +
                                             job.path + ", not the whole report of " +
                                             std::to_string(whole.size()))) {
        check.lost(1);
      }
    }
  }

  FaultRounds faults_;
  TestInstallation lab_;
};

TEST_F(ReportKillTest, AKilledReportToAPrinterIsQueuedWholeOrNotAtAll) {
  const std::vector<std::string> args = report_args(lab_, {"--site", kWardPrinter});
  ProgramRun first;
  const auto took = timed([&] { first = run_program(zelko_program(), args, program_options()); });
  ASSERT_EQ(first.exit_status, 3) << first.err;
  ASSERT_EQ(spool_jobs().size(), 1u);
  const std::string whole = without_run_time(TestInstallation::read_file(spool_jobs()[0].path));
  ASSERT_GT(whole.size(), 64u * 1024);

  for (int point = 0; point < fault_points(); ++point) {
    const auto delay = faults_.moment(took);
    FaultCheck check("report to a printer killed after " + std::to_string(delay.count()) + " us");
    const size_t known = spool_jobs().size();
    bool injected = false;
    const ProgramRun run = kill_after(zelko_program(), args, delay, injected, program_options());
    expect_database_whole(database_file(lab_), check);
    const std::vector<spool::SpoolJob> queued = jobs_after(known);
    check.expect(queued.size() <= 1, std::to_string(queued.size()) + " jobs were queued");
    if (!injected) {
      check.expect(run.exit_status == 3 && queued.size() == 1,
                   "the report ran to its end without being queued: " + run.err);
    }
    expect_whole(queued, whole, check);

    const ProgramRun again = run_program(zelko_program(), args, program_options());
    const std::vector<spool::SpoolJob> requeued = jobs_after(known + queued.size());
    if (!check.expect(again.exit_status == 3 && requeued.size() == 1,
                      "run again, the report is not queued: " + again.err)) {
      check.lost(1);
    }
    expect_whole(requeued, whole, check);
    faults_.record(check, injected);
  }
  const std::string left = purge_left_overs(lab_);
  EXPECT_EQ(left, "") << "files the killed reports left in TEMP are not purged";
}

TEST_F(ReportKillTest, AKilledReportWithOutLeavesTheFileAsItWasOrWhole) {
  const fs::path out = lab_.root().parent_path() / "week.txt";
  const std::string last_week = "Last week's report\n";
  const std::vector<std::string> args = report_args(lab_, {"--site", "Screen", "--out", out});
  ProgramRun first;
  const auto took = timed([&] { first = run_program(zelko_program(), args, program_options()); });
  ASSERT_EQ(first.exit_status, 0) << first.err;
  const std::string whole = without_run_time(TestInstallation::read_file(out));
  ASSERT_GT(whole.size(), 64u * 1024);

  for (int point = 0; point < fault_points(); ++point) {
    const auto delay = faults_.moment(took);
    FaultCheck check("report with --out killed after " + std::to_string(delay.count()) + " us");
    std::ofstream(out, std::ios::trunc) << last_week;
    bool injected = false;
    const ProgramRun run = kill_after(zelko_program(), args, delay, injected, program_options());
    expect_database_whole(database_file(lab_), check);
    const std::string held = without_run_time(TestInstallation::read_file(out));
    check.expect(held == last_week || held == whole,
                 "--out holds " + std::to_string(held.size()) +
                     " bytes: neither what it held before nor the whole report of " +
                     std::to_string(whole.size()));
    if (!injected) {
      check.expect(run.exit_status == 0 && held == whole,
                   "the report ran to its end without writing --out: " + run.err);
    }
    const ProgramRun again = run_program(zelko_program(), args, program_options());
    if (!check.expect(
            again.exit_status == 0 && without_run_time(TestInstallation::read_file(out)) == whole,
            "run again, the report is not written whole: " + again.err)) {
      check.lost(1);
    }
    // The text a kill left beside the file, before it was put in place.
    for (const auto& entry : fs::directory_iterator(out.parent_path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("week.txt.", 0) == 0) fs::remove(entry.path());
    }
    faults_.record(check, injected);
  }
  const std::string left = purge_left_overs(lab_);
  EXPECT_EQ(left, "") << "files the killed reports left in TEMP are not purged";
}

}  // namespace
}  // namespace zelko::testing
