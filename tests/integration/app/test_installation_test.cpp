// The test harness itself: what a temporary installation sets up, and that it undoes all of it.
#include "tests/support/test_installation.h"

#include <gtest/gtest.h>

#include "host/core/clock.h"
#include "host/screen/backend.h"
#include "host/services/sites.h"
#include "host/services/technologists.h"
#include "platform/host_core.h"
#include "platform/record_manager.h"
#include "tests/support/lab_fixtures.h"

namespace {

namespace fs = std::filesystem;
using zelko::testing::TestInstallation;
using zelko::testing::TestInstallationOptions;

// Checks the harness other tests stand on, through the same global accessors the program code
// uses: current installation, session, screen backend, clock and station number. Constructing a
// TestInstallation sets these, and its destructor must put them back, or one test would leak into
// the next. The later tests cover changing settings on an open installation, the demo data, and
// fixtures read back through the record calls.
TEST(TestInstallation, IsCurrentWithSessionHeadlessScreenAndFixedClock) {
  fs::path root;
  {
    // The inner block ends the installation's life while root, declared outside, keeps the path
    // for the checks that everything is gone.
    TestInstallation lab;
    root = lab.root();
    EXPECT_TRUE(fs::is_regular_file(root / "zelko.toml"));
    EXPECT_EQ(zelko::db::current_installation(), &lab.installation());
    EXPECT_EQ(zelko::services::current_session(), &lab.session());
    EXPECT_EQ(zelko::screen::backend(), &lab.screen());
    EXPECT_EQ(host_now(), zelko::testing::fixed_clock());
    EXPECT_EQ(zelko::core::civil_from_clock(host_now()).hour, 10);
    EXPECT_EQ(lab.info("default_screen:"), "1");
    auto screen = zelko::services::find_site(lab.display_site());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->name, "Screen");
  }
  EXPECT_FALSE(fs::exists(root));
  // The installation sits in a directory made for it, and that parent has to go too.
  EXPECT_FALSE(fs::exists(root.parent_path()));
  EXPECT_EQ(zelko::db::current_installation(), nullptr);
  EXPECT_EQ(zelko::services::current_session(), nullptr);
  EXPECT_NE(zelko::core::clock_now(), zelko::testing::fixed_clock());
}

TEST(TestInstallation, StationAndSettingsChanges) {
  TestInstallationOptions options;
  options.station = 7;
  options.settings = [](zelko::core::Settings& s) { s.station.signon_timeout = 0; };
  TestInstallation lab(options);
  EXPECT_EQ(host_station_number(), 7);
  EXPECT_EQ(lab.session().station().signon_timeout, 0u);

  // This edit touches only tone2, and the zero timeout given at construction is still there
  // afterwards: edits build on the current settings and do not start from the defaults.
  lab.edit_settings([](zelko::core::Settings& s) { s.station.tone2 = false; });
  EXPECT_EQ(lab.session().station().tone2_enabled, 0);
  EXPECT_EQ(lab.session().station().signon_timeout, 0u);
  lab.reopen(9);
  EXPECT_EQ(host_station_number(), 9);
}

TEST(TestInstallation, DemoLabIsTheInitOne) {
  TestInstallationOptions options;
  options.demo = true;
  TestInstallation lab(options);
  auto supervisor =
      zelko::services::check_signon(lab.db(), "SUPERVISOR", zelko::testing::kDemoPassword);
  ASSERT_TRUE(supervisor) << supervisor.message();
  EXPECT_EQ(supervisor->code, "SUPV");
  lab.sign_on("SUPV");
  EXPECT_TRUE(lab.session().signed_on());
  // The code is compared by an explicit length of 4, so the check does not depend on a terminating
  // zero in the record's field.
  EXPECT_EQ(std::string(lab.session().technologist().tech_code, 4), "SUPV");
}

TEST(TestInstallation, FixturesGoThroughTheRecordFiles) {
  TestInstallation lab;
  zelko::testing::add_procedure({.number = 3, .name = "Potassium", .units = "mmol/L"});
  zelko::testing::add_patient({.number = 5, .last_name = "Smith", .first_name = "Anna"});
  const uint32_t result = zelko::testing::add_reported_result(
      5, zelko::testing::fixed_day() + 60, {{.proc = 3, .value = 6.5f, .flags = 0x0080}}, "ADAMS");
  EXPECT_EQ(result, 1u);
  // Result numbers count up from 1 in a new installation, and a report without any entries still
  // takes the next one.
  EXPECT_EQ(zelko::testing::add_reported_result(5, zelko::testing::fixed_day(), {}), 2u);

  PatientRecord patient{};
  // The call below fills whichever buffer is bound, so binding has to come first.
  patient_bind(&patient);
  uint32_t key = 5;
  ASSERT_EQ(patient_call(RM_GET_EQUAL, &key, 4), 0);
  EXPECT_EQ(std::string(patient.last_name, 5), "Smith");
  ResultRecord record{};
  result_bind(&record);
  // The variable is reused: it held patient number 5 and now holds the result's number, 1.
  key = result;
  ASSERT_EQ(result_call(RM_GET_EQUAL, &key, 0), 0);
  ASSERT_EQ(+record.entry_count, 1);  // packed fields are compared by value
  EXPECT_EQ(+record.entries[0].proc_number, 3);
  EXPECT_EQ(+record.entries[0].flag_word, 0x0080);
  // Both records are locals; unbinding them keeps the record layer from holding pointers to them
  // after the test returns.
  patient_bind(nullptr);
  result_bind(nullptr);
}

}  // namespace
