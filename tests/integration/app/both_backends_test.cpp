// The same lab on SQLite and on the tests' PostgreSQL server gives the same report, byte for
// byte: the record manager's walks, positions and duplicates, the catalogue and the directory
// read alike on both. Registered only where the tests have a server (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/entry/module_state.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "tests/support/test_installation.h"
#include "tools/bench_lab/bench_lab.h"

namespace zelko::testing {
namespace {

struct Reports {
  std::vector<std::string> files;  // the report files' bytes, in the order they were made
};

// Runs the report of the stored kind to the screen, over the dates given (none: the form's), and
// keeps the report file's bytes.
void run_report(TestInstallation& lab, Reports& reports, const char* from = nullptr,
                const char* to = nullptr) {
  bool filled = false;
  lab.screen().on_idle([&] {
    if (filled) return;
    filled = true;
    if (from) field_set_text(report_form, from, FIELD_START_DATE);
    if (to) field_set_text(report_form, to, FIELD_END_DATE);
    lab.screen().push_key(KEY_F2);
  });
  lab.run_module();
  lab.screen().on_idle(nullptr);
  const std::vector<std::filesystem::path> files = lab.temp_files();
  ASSERT_EQ(files.size(), 1u);
  reports.files.push_back(TestInstallation::read_file(files[0]));
  std::filesystem::remove(files[0]);
}

// Both kinds, for nobody and for a technologist allowed confidential results.
Reports demo_reports(bool on_sqlite) {
  TestInstallationOptions options;
  options.demo = true;
  options.on_sqlite = on_sqlite;
  TestInstallation lab(options);
  EXPECT_EQ(lab.db().backend(), on_sqlite ? db::Backend::kSqlite : db::Backend::kPostgres);
  Reports reports;
  for (const char* kind : {"0", "1"}) {
    lab.set_info("abnormal:parms", kind);
    run_report(lab, reports);
  }
  lab.sign_on("SUPV");
  for (const char* kind : {"0", "1"}) {
    lab.set_info("abnormal:parms", kind);
    run_report(lab, reports);
  }
  return reports;
}

TEST(BothBackends, TheDemoLabsReportsAreTheSameBytes) {
  const Reports server = demo_reports(false);
  const Reports file = demo_reports(true);
  ASSERT_EQ(server.files.size(), 4u);
  ASSERT_EQ(file.files.size(), 4u);
  for (size_t i = 0; i < file.files.size(); ++i) {
    EXPECT_GT(file.files[i].size(), 1000u) << "report " << i << " holds the demo's results";
    EXPECT_EQ(server.files[i], file.files[i]) << "report " << i;
  }
}

// A generated lab whose walks run over many of the record manager's batches, with doctors in
// every case and blank ones.
Reports bench_report(bool on_sqlite) {
  TestInstallationOptions options;
  options.on_sqlite = on_sqlite;
  TestInstallation lab(options);
  auto made = bench_lab::fill_bench_lab({.entries = 3000, .seed = 11, .year = 2025});
  EXPECT_TRUE(made) << made.message();
  Reports reports;
  lab.set_info("abnormal:parms", "0");
  run_report(lab, reports, "01/01/25", "12/31/25");
  return reports;
}

TEST(BothBackends, AGeneratedLabsReportIsTheSameBytes) {
  const Reports server = bench_report(false);
  const Reports file = bench_report(true);
  ASSERT_EQ(server.files.size(), 1u);
  ASSERT_EQ(file.files.size(), 1u);
  EXPECT_GT(file.files[0].size(), 10000u);
  EXPECT_EQ(server.files[0], file.files[0]);
}

}  // namespace
}  // namespace zelko::testing
