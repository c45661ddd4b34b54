// `zelko report` on a database with a damaged page: the read of the result stored there fails,
// and the run says so instead of ending as if the records had: exit status 1 with message 6,
// the error-log entry on standard error, no spool job, nothing written out and nothing left in
// TEMP, to a printer and to the display site alike.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "tests/integration/batch/batch_report_fixture.h"
#include "tests/support/lab_fixtures.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/test_installation.h"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class SqliteFileDamageReportTest : public ::testing::Test {
 protected:
  SqliteFileDamageReportTest() : lab_(batch_options()) {
    add_procedure({.number = 101, .name = "Potassium", .units = "mmol/L", .decimals = 1});
    add_site({.name = "Ward printer"});
    for (uint32_t p = 1; p <= 3; ++p) add_patient({.number = p, .last_name = "Patient"});
    const Entry high{.proc = 101, .value = 6.2f, .flags = 0x0080};
    add_reported_result(1, fixed_day() + 1, {high});
    // The only result too long for its page: its entries go on overflow pages.
    damaged_result_ = add_reported_result(2, fixed_day() + 2, std::vector<Entry>(300, high));
    add_reported_result(3, fixed_day() + 3, {high});
  }

  // Points the long result's cell at an overflow page past the end of the file, as a torn write
  // or a bad sector would leave it: reading that result fails, the others read as before.
  void DamageTheLongResult() {
    db::Database& db = lab_.db();
    ASSERT_TRUE(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    auto query = [&](const std::string& sql) {
      std::vector<int64_t> values;
      auto s = db.prepare(sql);
      if (!s) ADD_FAILURE() << s.message();
      while (s && s->step()) values.push_back(s->column_int(0));
      return values;
    };
    const std::vector<int64_t> overflow =
        query("SELECT pageno FROM dbstat WHERE name = 'results' AND pagetype = 'overflow'");
    const std::vector<int64_t> leaves =
        query("SELECT pageno FROM dbstat WHERE name = 'results' AND pagetype = 'leaf'");
    const std::vector<int64_t> page_size = query("PRAGMA page_size");
    ASSERT_EQ(overflow.size(), 1u) << "the long result takes one overflow page";
    ASSERT_FALSE(leaves.empty());
    // The cell ends in the overflow page's number, big-endian.
    const auto n = static_cast<uint32_t>(overflow[0]);
    const std::string pointer = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                 static_cast<char>(n >> 8), static_cast<char>(n)};
    std::fstream file(lab_.root() / "DATA" / "lab.db",
                      std::ios::in | std::ios::out | std::ios::binary);
    int found = 0;
    for (int64_t leaf : leaves) {
      std::string page(static_cast<size_t>(page_size.at(0)), '\0');
      const std::streamoff at = (leaf - 1) * page_size[0];
      file.seekg(at);
      file.read(page.data(), static_cast<std::streamsize>(page.size()));
      for (size_t i = page.find(pointer); i != std::string::npos; i = page.find(pointer, i + 1)) {
        ++found;
        file.seekp(at + static_cast<std::streamoff>(i));
        file.write("\x7F\xFF\xFF\xFF", 4);
      }
    }
    ASSERT_EQ(found, 1) << "the overflow page is named once";
    ASSERT_TRUE(file.good());
  }

  ProgramRun Report(const std::string& site) {
    ProgramOptions options;
    options.unset_env.push_back("ZELKO_INSTALL");
    return run_program(
        zelko_program(),
        {"report", "--install", lab_.root().string(), "--kind", "abnormal", "--site", site},
        options);
  }

  void ExpectStopped(const ProgramRun& run) {
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("The report could not be created or sent"));
    const std::string logged = "Read of results (result " + std::to_string(damaged_result_) +
                               ") failed with status 2; the run stopped";
    EXPECT_THAT(run.err, HasSubstr("the error log says: error 80007538 from ZELKO: " + logged));
    EXPECT_EQ(run.out, "") << "nothing is written out as if it were the report";
    EXPECT_TRUE(spool_jobs().empty());
    EXPECT_TRUE(lab_.temp_files().empty());
  }

  TestInstallation lab_;
  uint32_t damaged_result_ = 0;
};

TEST_F(SqliteFileDamageReportTest, AResultThatCannotBeReadStopsTheRun) {
  const ProgramRun whole = Report("Screen");
  ASSERT_EQ(whole.exit_status, 0) << whole.err;
  EXPECT_THAT(whole.out, HasSubstr("Potassium"));

  DamageTheLongResult();
  ExpectStopped(Report("Ward printer"));
  // The module shows the display site what came before the damage, and says it is incomplete;
  // a batch run has nobody to read that, so it is a failure.
  const ProgramRun shown = Report("Screen");
  ExpectStopped(shown);
  EXPECT_THAT(shown.err, HasSubstr("it stopped before its end and is incomplete"));
}

}  // namespace
}  // namespace zelko::testing
