// Stored report parameters in the real information store: which key gives a site id, what is
// written back, and what the form opens with.
#include "module/form/site_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/services/sites.h"
#include "module/entry/module_state.h"
#include "platform/platform.h"
#include "tests/integration/module_form/module_steps.h"
#include "tests/support/test_installation.h"

using ::testing::HasSubstr;
using ::testing::Not;
using zelko::testing::IdleSteps;
using zelko::testing::TestInstallation;

namespace {

// One entry written into the information store before the call under test.
struct StoredKey {
  const char* key;
  const char* value;
};

// One row of the lookup table. The results number the search order: 1 is the specific key with the
// station number after it, 2 the specific key alone, 3 the generic key with the station number, 4
// the generic key alone, and 0 means no usable value.
struct LoadCase {
  const char* name;
  long station;
  std::vector<StoredKey> stored;
  const char* specific;  // null: none
  int result;
  // Expected value after the call; a case with result 0 expects 0 here too.
  uint32_t unique;
};

// Values are hexadecimal text without a prefix, so "1A2" must give 0x1A2. A key that exists but
// holds unusable text ends the search with 0 instead of falling through: at station 8, "zz" under
// "abnormal_report 8" hides the good "FF" under the plain key. "123456789" fails because nine
// digits do not fit in 32 bits.
TEST(LoadSiteSetting, TriesKeysInOrder) {
  const LoadCase cases[] = {
      {"own station's key first",
       7,
       {{"abnormal_report 7", "1A2"}, {"abnormal_report", "FF"}},
       "abnormal_report",
       1,
       0x1A2},
      {"plain key without the station's",
       8,
       {{"abnormal_report 7", "1A2"}, {"abnormal_report", "FF"}},
       "abnormal_report",
       2,
       0xFF},
      {"station's generic key",
       8,
       {{"default_site: 8", "33"}, {"default_site:", "44"}},
       "abnormal_report",
       3,
       0x33},
      {"plain generic key",
       8,
       {{"default_site: 7", "33"}, {"default_site:", "44"}},
       "abnormal_report",
       4,
       0x44},
      {"unreadable value stops the search",
       8,
       {{"abnormal_report 8", "zz"}, {"abnormal_report", "FF"}},
       "abnormal_report",
       0,
       0},
      {"empty value",
       8,
       {{"abnormal_report 8", ""}, {"abnormal_report", "FF"}},
       "abnormal_report",
       0,
       0},
      {"nothing stored", 8, {}, "abnormal_report", 0, 0},
      {"null specific key skips the report keys",
       8,
       {{"abnormal_report 8", "1"}, {"default_site:", "2B"}},
       nullptr,
       4,
       0x2B},
      {"empty specific key skips them too",
       8,
       {{"abnormal_report", "1"}, {"default_screen: 8", "5"}},
       "",
       0,
       0},
      {"larger than a site id", 8, {{"abnormal_report 8", "123456789"}}, "abnormal_report", 0, 0},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    zelko::testing::TestInstallationOptions options;
    options.station = c.station;
    // A new installation for each case, so that keys stored by an earlier one cannot be found.
    TestInstallation lab(options);
    for (const StoredKey& k : c.stored) lab.set_info(k.key, k.value);
    // A value no case expects: the failing cases pass only if the function itself sets the result
    // to 0.
    uint32_t unique = 0xDEAD;
    EXPECT_EQ(LoadSiteSetting(c.specific, &unique, "default_site:"), c.result);
    EXPECT_EQ(unique, c.unique);
  }
}

// The generic key is the caller's choice, and the station number is appended to it in the same
// way. The lower-case "1f" must read as 0x1F.
TEST(LoadSiteSetting, ReadsTheDisplaySiteKey) {
  zelko::testing::TestInstallationOptions options;
  options.station = 8;
  TestInstallation lab(options);
  lab.set_info("default_screen: 8", "1f");
  uint32_t unique = 0;
  EXPECT_EQ(LoadSiteSetting(nullptr, &unique, DEFAULT_SCREEN_KEY), 3);
  EXPECT_EQ(unique, 0x1Fu);
}

// A store writes two keys, the station's own and the plain one, so that a station without its own
// key finds the latest value.
TEST(StoreSiteSetting, WritesTheStationsKeyAndThePlainKey) {
  zelko::testing::TestInstallationOptions options;
  options.station = 3;
  TestInstallation lab(options);
  EXPECT_EQ(StoreSiteSetting("abnormal_report", 0x2F, "default_site:"), 1);
  EXPECT_EQ(lab.info("abnormal_report 3"), "2F");
  EXPECT_EQ(lab.info("abnormal_report"), "2F");
  // nullopt means the key is absent: with a specific key given, the generic ones are not touched.
  EXPECT_EQ(lab.info("default_site: 3"), std::nullopt);

  // Without a specific key the generic one is written; upper-case digits, no prefix.
  EXPECT_EQ(StoreSiteSetting("", 0xABCDEF12u, "default_site:"), 1);
  EXPECT_EQ(lab.info("default_site: 3"), "ABCDEF12");
  EXPECT_EQ(lab.info("default_site:"), "ABCDEF12");

  // What is stored reads back through the station's key.
  uint32_t unique = 0;
  // The generic keys hold ABCDEF12 by now, so 0x2F also shows that the specific key goes first.
  EXPECT_EQ(LoadSiteSetting("abnormal_report", &unique, "default_site:"), 1);
  EXPECT_EQ(unique, 0x2Fu);
}

// The two marker fields and the destination as the form opened.
struct OpenedForm {
  // Stays false if the step never ran; the tests assert it before trusting the other members.
  bool shown = false;
  std::string abnormal, critical, site, screen;
  // Starts at -1, so that a count never taken differs from a line without marks.
  int abnormal_marks = -1, critical_marks = -1;
};

// Runs the module once and copies what the form shows while it is still open. The step queues no
// key, so nothing changes the form before it is read.
OpenedForm OpenForm(TestInstallation& lab) {
  OpenedForm opened;
  IdleSteps steps(lab.screen());
  steps.then([&] {
    opened.shown = true;
    opened.abnormal = field_get_text(report_form, FIELD_ABNORMAL);
    opened.critical = field_get_text(report_form, FIELD_CRITICAL);
    opened.site = field_get_text(report_form, FIELD_SITE);
    opened.screen = lab.screen().text();
    opened.abnormal_marks = zelko::testing::MarksOnLine(lab.screen(), "Abnormal results");
    opened.critical_marks = zelko::testing::MarksOnLine(lab.screen(), "Critical results");
  });
  // The step has to be registered before this call, since it runs inside it.
  lab.run_module();
  return opened;
}

// A stored number other than zero, negative ones included, opens the form on critical results.
// Zero, unreadable text, empty text and a missing key all give abnormal results. The leading blank
// in " 1" does no harm.
TEST(ReportForm, OpensWithTheStoredReportKind) {
  const std::string mark(1, static_cast<char>(CHECK_MARK));
  struct Case {
    std::optional<std::string> stored;
    bool critical;
  };
  const Case cases[] = {{"1", true},  {"2", true}, {"-1", true},          {"0", false},
                        {"x", false}, {"", false}, {std::nullopt, false}, {" 1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(missing)"));
    TestInstallation lab;
    // A missing key is left unwritten, which is a different case from storing an empty string.
    if (c.stored) lab.set_info("abnormal:parms", *c.stored);
    const OpenedForm opened = OpenForm(lab);
    ASSERT_TRUE(opened.shown);
    EXPECT_EQ(opened.critical, c.critical ? mark : "");
    EXPECT_EQ(opened.abnormal, c.critical ? "" : mark);
    // The check mark shows on the chosen kind's line only.
    EXPECT_EQ(opened.critical_marks, c.critical ? 1 : 0) << opened.screen;
    EXPECT_EQ(opened.abnormal_marks, c.critical ? 0 : 1) << opened.screen;
  }
}

TEST(ReportForm, OpensWithTheStoredDestination) {
  TestInstallation lab;
  zelko::services::SiteFields fields;
  fields.name = "Ward 4 printer";
  fields.print_queue = "ward4";
  auto printer = zelko::services::add_site(fields);
  ASSERT_TRUE(printer) << printer.message();
  char id[16];
  // Site ids are stored in hexadecimal: an id of 10 has to be written as "A", because "10" would
  // read back as 16.
  std::snprintf(id, sizeof id, "%X", *printer);
  // The key carries station number 1, so the test relies on that being the default installation's
  // station.
  lab.set_info("abnormal_report 1", id);

  const OpenedForm opened = OpenForm(lab);
  ASSERT_TRUE(opened.shown);
  // Compares just the 14 characters of the name, so padding after it in the field does not matter.
  EXPECT_EQ(opened.site.substr(0, 14), "Ward 4 printer");
  EXPECT_THAT(opened.screen, HasSubstr("Ward 4 printer"));
}

// The stored text is no hexadecimal number, so the lookup yields nothing and the destination
// already in the form must survive.
TEST(ReportForm, KeepsTheLibrarysDestinationWithoutAStoredOne) {
  TestInstallation lab;
  lab.set_info("abnormal_report", "not a number");
  const OpenedForm opened = OpenForm(lab);
  ASSERT_TRUE(opened.shown);
  EXPECT_EQ(opened.site.substr(0, 6), "Screen");
  EXPECT_THAT(opened.screen, Not(HasSubstr("not a number")));
}

}  // namespace
