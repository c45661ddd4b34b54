// `zelko report` on a disk that fills up: under a file size limit (anyone can set one) and on a
// nearly full TEMP or data directory (small file systems: root only), at random levels. A report
// is queued (or written to --out) whole, or the run fails with the report not made: no job, no
// part of it left in TEMP, --out as it was. The database stays whole, and once there is room the
// report runs as it did before.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "tests/faults/fault_lab.h"
#include "tests/faults/fault_suite.h"
#include "tests/faults/lab_contents.h"
#include "tests/support/lab_fixtures.h"
#include "tests/support/paths.h"
#include "tests/support/small_file_system.h"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;

class FullDiskReportTest : public ::testing::Test {
 protected:
  FullDiskReportTest() : lab_(with_module()) {
    add_fault_lab(lab_, 150);
    out_ = lab_.root().parent_path() / "week.txt";
    // The uninterrupted runs: what each kind of site gets.
    ProgramRun run = Run(kWardPrinter, {});
    EXPECT_EQ(run.exit_status, 3) << run.err;
    queued_ = without_run_time(TestInstallation::read_file(spool_jobs().at(0).path));
    run = Run("Screen", {});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    shown_ = without_run_time(TestInstallation::read_file(out_));
  }

  ProgramRun Run(const std::string& site, std::optional<uint64_t> limit) {
    std::vector<std::string> more = {"--site", site};
    if (site == "Screen") more.insert(more.end(), {"--out", out_.string()});
    ProgramOptions options = program_options();
    options.file_size_limit = limit;
    // The journal starts empty, so that a limit or a small disk meets the run's own writes.
    EXPECT_TRUE(lab_.db().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    return run_program(zelko_program(), report_args(lab_, more), options);
  }

  // One run on a full disk to the site, and its checks: whole, or not made and nothing left.
  void RunOnAFullDisk(const std::string& site, std::optional<uint64_t> limit, FaultCheck& check,
                      const std::vector<fs::path>& filler = {}) {
    const bool printer = site == kWardPrinter;
    const size_t jobs = spool_jobs().size();
    std::vector<fs::path> before = lab_.temp_files();
    const std::string last_week = "Last week's report\n";
    std::ofstream(out_, std::ios::trunc) << last_week;
    const ProgramRun run = Run(site, limit);

    expect_database_whole(database_file(lab_), check);
    const std::vector<spool::SpoolJob> after = spool_jobs();
    const std::string held = without_run_time(TestInstallation::read_file(out_));
    if (run.exit_status == (printer ? 3 : 0)) {
      if (printer) {
        const bool whole =
            after.size() == jobs + 1 &&
            without_run_time(TestInstallation::read_file(after.back().path)) == queued_;
        if (!check.expect(whole, "the report is said to be queued, and is not queued whole")) {
          check.lost(1);
        }
      } else if (!check.expect(held == shown_, "--out holds a part of the report")) {
        check.lost(1);
      }
      return;
    }
    check.expect(run.exit_status == 1,
                 "exit status " + std::to_string(run.exit_status) + ": " + run.err);
    check.expect(run.err.find("could not be") != std::string::npos ||
                     run.err.find("cannot") != std::string::npos,
                 "the run does not say the report was not made: " + run.err);
    check.expect(after.size() == jobs, "a job was queued for a report not made");
    if (printer) {
      std::vector<fs::path> now = lab_.temp_files();
      for (const fs::path& f : filler) std::erase(now, f);
      for (const fs::path& f : filler) std::erase(before, f);
      check.expect(now == before, "the report not made left a file in TEMP");
    } else {
      check.expect(held == last_week, "--out does not hold what it held before");
    }
  }

  // Once there is room again, the report is made as before.
  void ExpectMadeWithRoom(const std::string& site, FaultCheck& check) {
    const size_t jobs = spool_jobs().size();
    const ProgramRun run = Run(site, std::nullopt);
    const bool made =
        site == kWardPrinter
            ? run.exit_status == 3 && spool_jobs().size() == jobs + 1 &&
                  without_run_time(TestInstallation::read_file(spool_jobs().back().path)) == queued_
            : run.exit_status == 0 && without_run_time(TestInstallation::read_file(out_)) == shown_;
    if (!check.expect(made, "with room again the report is not made whole: " + run.err)) {
      check.lost(1);
    }
  }

  // Runs at random levels of free space on the small file system, each then with room again.
  void AtRandomLevels(const SmallFileSystem& small, uint64_t most, const std::string& where) {
    for (int point = 0; point < fault_points(); ++point) {
      const std::string site = RandomSite();
      const uint64_t room = faults_.uniform_int(0, most);
      FaultCheck check("report to " + site + " with " + std::to_string(room) + " bytes free in " +
                       where);
      EXPECT_TRUE(lab_.db().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
      small.fill_leaving(room);
      RunOnAFullDisk(site, std::nullopt, check, {small.filler()});
      fs::remove(small.filler());
      ExpectMadeWithRoom(site, check);
      faults_.record(check);
    }
    EXPECT_EQ(purge_left_overs(lab_), "");
  }

  std::string RandomSite() { return faults_.uniform_int(0, 1) ? kWardPrinter : "Screen"; }

  FaultRounds faults_;
  TestInstallation lab_;
  fs::path out_;
  std::string queued_, shown_;
};

TEST_F(FullDiskReportTest, UnderAFileSizeLimitAReportIsMadeWholeOrNotAtAll) {
  ASSERT_GT(queued_.size(), 32u * 1024);
  for (int point = 0; point < fault_points(); ++point) {
    const std::string site = RandomSite();
    const uint64_t limit = faults_.uniform_int(1024, queued_.size() + 32 * 1024);
    FaultCheck check("report to " + site + " under a file size limit of " + std::to_string(limit) +
                     " bytes");
    RunOnAFullDisk(site, limit, check);
    ExpectMadeWithRoom(site, check);
    faults_.record(check);
  }
  EXPECT_EQ(purge_left_overs(lab_), "");
}

TEST_F(FullDiskReportTest, OnANearlyFullTempAReportIsMadeWholeOrNotAtAll) {
  SmallFileSystem small(lab_.installation().temp_dir(), "1m");
  if (!small.mounted()) GTEST_SKIP() << small.skip_reason();
  AtRandomLevels(small, queued_.size() + 16 * 1024, "TEMP");
}

TEST_F(FullDiskReportTest, OnANearlyFullDataDirectoryAReportIsMadeWholeOrNotAtAll) {
  SmallFileSystem small(lab_.root() / core::kDataDir, "8m", SmallFileSystem::Contents::kKept);
  if (!small.mounted()) GTEST_SKIP() << small.skip_reason();
  lab_.reopen();
  AtRandomLevels(small, queued_.size() + 64 * 1024, "the data directory");
}

}  // namespace
}  // namespace zelko::testing
