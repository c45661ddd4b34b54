// `zelko report` whose report could not be written whole: exit status 1 with message 6, the
// error-log entry said on standard error, no spool job and no file left in TEMP. Under a file
// size limit (anyone can set one) and on a nearly full TEMP (a small file system: root only).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "tests/integration/batch/batch_report_fixture.h"
#include "tests/support/lab_fixtures.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/small_file_system.h"
#include "tests/support/test_database.h"
#include "tests/support/test_installation.h"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr uint32_t ReportFileCode(int error) {
  return (100000000u + static_cast<uint32_t>(error)) | 0x80000000u;
}

class UnwrittenBatchReportTest : public ::testing::Test {
 protected:
  UnwrittenBatchReportTest() : lab_(batch_options()) {
    add_procedure({.number = 101, .name = "Potassium", .units = "mmol/L", .decimals = 1});
    add_site({.name = "Ward printer"});
    // Four results of 300 entries: a report of about 90 KB.
    for (uint32_t p = 1; p <= 4; ++p) {
      add_patient({.number = p, .last_name = "Long"});
      add_reported_result(p, fixed_day() + p,
                          std::vector<Entry>(300, {.proc = 101, .value = 6.2f, .flags = 0x0080}));
    }
    // What the set-up wrote goes into lab.db, so that the run's own few writes to the database
    // begin at the start of an empty journal, far below the limit on file sizes.
    EXPECT_TRUE(settle_database_files(lab_.db()));
  }

  // `zelko report` to the printer. With a file size limit (KB) it runs through bash, which sets
  // the limit for every file the program writes and ignores the signal a write past it would
  // raise, so that the write fails with EFBIG, as a full disk's fails with ENOSPC.
  ProgramRun Report(std::optional<int> limit_kb = std::nullopt) {
    std::vector<std::string> args = {"report",   "--install", lab_.root().string(), "--kind",
                                     "abnormal", "--site",    "Ward printer"};
    ProgramOptions options;
    options.unset_env.push_back("ZELKO_INSTALL");
    if (!limit_kb) return run_program(zelko_program(), args, options);
    args.insert(
        args.begin(),
        {"-c", "trap '' XFSZ; ulimit -f " + std::to_string(*limit_kb) + " && exec \"$0\" \"$@\"",
         zelko_program().string()});
    return run_program("/bin/bash", args, options);
  }

  void ExpectNotWritten(const ProgramRun& run, int error, const fs::path& filler = {}) {
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("The report could not be created or sent"));
    EXPECT_TRUE(spool_jobs().empty()) << "no job is left";
    std::vector<fs::path> left = lab_.temp_files();
    std::erase(left, filler);
    EXPECT_TRUE(left.empty()) << "nor a file in TEMP";
    const std::vector<services::ErrorLogEntry> log = lab_.error_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, ReportFileCode(error));
    EXPECT_THAT(log[0].text, StartsWith("report file not written whole: "));
    char code[16];
    std::snprintf(code, sizeof code, "%08X", ReportFileCode(error));
    EXPECT_THAT(run.err, HasSubstr("the error log says: error " + std::string(code)));
  }

  TestInstallation lab_;
};

TEST_F(UnwrittenBatchReportTest, AFileSizeLimitExitsOneAndLeavesNoJob) {
  // Without the limit the report is queued, and its file is larger than the limit below.
  const ProgramRun whole = Report();
  ASSERT_EQ(whole.exit_status, 3) << whole.err;
  ASSERT_EQ(spool_jobs().size(), 1u);
  EXPECT_GT(fs::file_size(spool_jobs()[0].path), 64u * 1024);
  ASSERT_TRUE(lab_.db().exec("DELETE FROM spool_jobs"));
  ASSERT_TRUE(settle_database_files(lab_.db()));
  for (const fs::path& file : lab_.temp_files()) fs::remove(file);

  ExpectNotWritten(Report(64), EFBIG);
}

TEST_F(UnwrittenBatchReportTest, ANearlyFullTempExitsOneAndLeavesNoJob) {
  const fs::path temp = lab_.root() / "DATA" / "TEMP";
  SmallFileSystem small(temp, "1m");
  if (!small.mounted()) GTEST_SKIP() << small.skip_reason();
  small.fill_leaving(32 * 1024);
  ExpectNotWritten(Report(), ENOSPC, small.filler());
  fs::remove(small.filler());
}

}  // namespace
}  // namespace zelko::testing
