// Choosing a destination from the real site directory: which sites are offered in which
// order, when a single site is taken without a list, and when the create entry ends it.
#include "module/routing/site_choice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/services/sites.h"
#include "module/entry/module_state.h"
#include "platform/platform.h"
#include "tests/integration/module_form/module_steps.h"
#include "tests/support/test_installation.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using zelko::testing::IdleSteps;
using zelko::testing::TestInstallation;

namespace {

// Checks which sites ChooseSite offers for each mode, in what order, and when it returns one
// without showing a list. Tests add sites and defaults to a new installation, then call Choose,
// which queues one step and runs ChooseSite. That step runs only if a list waits for input; it
// records the screen in list_shown_ and list_screen_ before pushing the keys, so both describe the
// latest choice as it first appeared. In these tests mode 0 lists every type, 1 printers, 2
// display sites and 3 FAX sites. The global host_context is set before any site call and cleared
// before lab_ is destroyed.
class SiteChoiceTest : public ::testing::Test {
 protected:
  SiteChoiceTest() { host_context = lab_.context(); }
  ~SiteChoiceTest() override { host_context = nullptr; }

  // A printer gets a queue and a FAX site a phone number; a display site needs neither. On failure
  // the test is marked failed and 0 comes back, the same value ChooseSite returns for no choice.
  uint32_t AddSite(const std::string& name, uint8_t type, uint32_t flags = 0) {
    zelko::services::SiteFields fields;
    fields.name = name;
    fields.type = type;
    fields.flags = flags;
    if (type == SITE_TYPE_PRINTER) fields.print_queue = "queue";
    if (type == SITE_TYPE_FAX) fields.phone = "555 0100";
    auto added = zelko::services::add_site(fields);
    EXPECT_TRUE(added) << added.message();
    return added ? *added : 0;
  }

  // Defaults are stored as upper-case hex text, so the unique number 26 becomes "1A".
  void StoreDefault(const char* key, uint32_t unique) {
    char value[16];
    std::snprintf(value, sizeof value, "%X", unique);
    lab_.set_info(key, value);
  }

  fs::path FaxDriver() { return lab_.root() / "DLLS" / "CONNECT" / "FAXLNK_.DLL"; }

  // Runs a choice; the first step sees the list, when one is shown, and chooses with keys.
  uint32_t Choose(int mode, std::initializer_list<int> keys) {
    std::vector<int> queued(keys);
    IdleSteps steps(lab_.screen());
    steps.then([&] {
      list_shown_ = true;
      list_screen_ = lab_.screen().text();
      for (int key : queued) lab_.screen().push_key(key);
    });
    // Cleared before each choice because some tests choose several times; without this, a list
    // seen earlier would pass for one shown now.
    list_shown_ = false;
    list_screen_.clear();
    return ChooseSite(mode);
  }

  // The site names in the list, top to bottom.
  std::vector<std::string> Listed(const std::vector<std::string>& names) const {
    // Sorting by position in the screen text gives the order of the rows. Names not on the screen
    // are left out, and only the first place of each is found, so a name shown twice needs a
    // separate count.
    std::vector<std::pair<size_t, std::string>> found;
    for (const std::string& name : names) {
      const size_t at = list_screen_.find(name);
      if (at != std::string::npos) found.push_back({at, name});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> order;
    for (auto& f : found) order.push_back(f.second);
    return order;
  }

  TestInstallation lab_;
  bool list_shown_ = false;
  std::string list_screen_;
};

// The queued Esc would leave a list with 0, so getting the printer back also shows that no list
// waited for a key.
TEST_F(SiteChoiceTest, SinglePrinterIsTakenWithoutAList) {
  const uint32_t printer = AddSite("Lab printer", SITE_TYPE_PRINTER);
  EXPECT_EQ(Choose(1, {KEY_ESC}), printer);
  EXPECT_FALSE(list_shown_);
}

// The hidden printer does not count, so the default is the only one left to offer.
TEST_F(SiteChoiceTest, StoredDefaultThatIsTheOnlyPrinterIsTakenAtOnce) {
  const uint32_t printer = AddSite("Lab printer", SITE_TYPE_PRINTER);
  AddSite("Hidden printer", SITE_TYPE_PRINTER, SITE_HIDDEN);
  StoreDefault("default_site: 1", printer);
  EXPECT_EQ(Choose(1, {KEY_ESC}), printer);
  EXPECT_FALSE(list_shown_);
}

// Enter without moving takes the first row, which must be the default although it was added third.
// The others keep their order behind it.
TEST_F(SiteChoiceTest, StoredDefaultComesFirstAndOnlyOnce) {
  AddSite("Alpha printer", SITE_TYPE_PRINTER);
  AddSite("Beta printer", SITE_TYPE_PRINTER);
  const uint32_t ward = AddSite("Ward printer", SITE_TYPE_PRINTER);
  AddSite("Gamma printer", SITE_TYPE_PRINTER);
  StoreDefault("default_site:", ward);

  EXPECT_EQ(Choose(1, {KEY_ENTER}), ward);
  ASSERT_TRUE(list_shown_);
  EXPECT_EQ(
      Listed({"Alpha printer", "Beta printer", "Ward printer", "Gamma printer"}),
      (std::vector<std::string>{"Ward printer", "Alpha printer", "Beta printer", "Gamma printer"}));
  EXPECT_EQ(zelko::testing::Occurrences(list_screen_, "Ward printer"), 1);
}

// The last run's destination is stored as the default whatever it was; the printer list takes
// only a printer for its first row.
TEST_F(SiteChoiceTest, PrintersComeFirstWhenTheStoredDefaultIsNoPrinter) {
  const uint32_t alpha = AddSite("Alpha printer", SITE_TYPE_PRINTER);
  AddSite("Beta printer", SITE_TYPE_PRINTER);
  const uint32_t screen = AddSite("Ward screen", SITE_TYPE_DISPLAY);
  const uint32_t fax = AddSite("Ward FAX", SITE_TYPE_FAX);
  for (uint32_t stored : {screen, fax}) {
    SCOPED_TRACE(stored == screen ? "a display site" : "a FAX site");
    StoreDefault("default_site:", stored);
    EXPECT_EQ(Choose(1, {KEY_ENTER}), alpha);
    ASSERT_TRUE(list_shown_);
    // All four names are looked for, so a display or FAX site that slipped into the list would
    // break the comparison.
    EXPECT_EQ(Listed({"Alpha printer", "Beta printer", "Ward screen", "Ward FAX"}),
              (std::vector<std::string>{"Alpha printer", "Beta printer"}));
  }
}

// The display site is no printer and gets no row, which leaves one candidate.
TEST_F(SiteChoiceTest, AStoredDisplaySiteLeavesASinglePrinterToBeTakenAtOnce) {
  const uint32_t printer = AddSite("Lab printer", SITE_TYPE_PRINTER);
  StoreDefault("default_site:", lab_.display_site());
  EXPECT_EQ(Choose(1, {KEY_ESC}), printer);
  EXPECT_FALSE(list_shown_);
}

// Ward's own place is between Alpha and Zulu, but it is already shown in the first row. Moving
// down from Alpha and up from Zulu both cross that place and must skip it.
TEST_F(SiteChoiceTest, WalksPastTheDefaultBothWays) {
  const uint32_t alpha = AddSite("Alpha printer", SITE_TYPE_PRINTER);
  const uint32_t ward = AddSite("Ward printer", SITE_TYPE_PRINTER);
  const uint32_t zulu = AddSite("Zulu printer", SITE_TYPE_PRINTER);
  StoreDefault("default_site:", ward);
  // Down twice: Ward, Alpha, Zulu.
  EXPECT_EQ(Choose(1, {KEY_DOWN, KEY_DOWN, KEY_ENTER}), zulu);
  // End shows the same three; Up from Zulu reaches Alpha.
  EXPECT_EQ(Choose(1, {KEY_END, KEY_UP, KEY_ENTER}), alpha);
}

TEST_F(SiteChoiceTest, HiddenAndOutOfServiceSitesAreNeverOffered) {
  // Two open printers are needed: with one, mode 1 would take it at once and there would be no
  // list to look at.
  AddSite("Open printer", SITE_TYPE_PRINTER);
  AddSite("Second printer", SITE_TYPE_PRINTER);
  AddSite("Hidden printer", SITE_TYPE_PRINTER, SITE_HIDDEN);
  AddSite("Broken printer", SITE_TYPE_PRINTER, SITE_OUT_OF_SERVICE);
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    Choose(mode, {KEY_ESC});
    ASSERT_TRUE(list_shown_);
    EXPECT_THAT(list_screen_, HasSubstr("Open printer"));
    EXPECT_THAT(list_screen_, Not(HasSubstr("Hidden printer")));
    EXPECT_THAT(list_screen_, Not(HasSubstr("Broken printer")));
  }
  // A stored default that may not be offered is not.
  const uint32_t hidden = AddSite("Hidden two", SITE_TYPE_PRINTER, SITE_HIDDEN);
  StoreDefault("default_site:", hidden);
  Choose(1, {KEY_ESC});
  EXPECT_THAT(list_screen_, Not(HasSubstr("Hidden two")));
}

// Unlike the printer choice, mode 0 does not take a single site by itself; the user still has to
// press Enter.
TEST_F(SiteChoiceTest, LookupShowsEvenASingleSite) {
  // Every installation has "Screen"; without the FAX driver it is the only item.
  fs::remove(FaxDriver());
  EXPECT_EQ(Choose(0, {KEY_ENTER}), lab_.display_site());
  EXPECT_TRUE(list_shown_);
  EXPECT_THAT(list_screen_, HasSubstr("Screen"));
}

// With neither a site nor the create entry there is no row to show, so the result is 0 and the
// queued Enter is never used.
TEST_F(SiteChoiceTest, LookupWithNoSiteShowsNothing) {
  fs::remove(FaxDriver());
  ASSERT_TRUE(zelko::services::delete_site(lab_.display_site()));
  EXPECT_EQ(Choose(0, {KEY_ENTER}), 0u);
  EXPECT_FALSE(list_shown_);
}

// The create entry needs both the FAX driver file and a default display site. As the only row it
// is still shown as a list, not taken at once like a single site.
TEST_F(SiteChoiceTest, FaxCommandOffersTheCreateEntry) {
  ASSERT_TRUE(fs::exists(FaxDriver()));
  StoreDefault("default_screen:", lab_.display_site());
  // No FAX site yet: the list holds only the create entry. ESC leaves it.
  EXPECT_EQ(Choose(3, {KEY_ESC}), 0u);
  ASSERT_TRUE(list_shown_);
  EXPECT_THAT(list_screen_, HasSubstr("---- create new FAX site ----"));
}

TEST_F(SiteChoiceTest, FaxCommandWithoutDriverOrDisplaySiteTakesTheSingleSite) {
  const uint32_t fax = AddSite("Ward FAX", SITE_TYPE_FAX);
  struct Case {
    const char* name;
    bool driver;
    bool display;
  };
  // Each round lacks exactly one of the two conditions for the create entry, so either one missing
  // is shown to be enough to drop it.
  for (const Case& c : {Case{"no driver", false, true}, Case{"no display site", true, false}}) {
    SCOPED_TRACE(c.name);
    if (!c.driver) fs::remove(FaxDriver());
    // The first round deleted the driver, so it is written again here; otherwise the second round
    // would lack both. The temporary stream closes the file at the end of the statement.
    if (c.driver) std::ofstream(FaxDriver()) << "driver";
    if (c.display) {
      StoreDefault("default_screen:", lab_.display_site());
    } else {
      // The first round stored this default, so it has to be removed again, under any key that
      // starts this way.
      lab_.db().exec("DELETE FROM info WHERE key LIKE 'default_screen:%'");
    }
    EXPECT_EQ(Choose(3, {KEY_ESC}), fax);
    EXPECT_FALSE(list_shown_);
  }
}

TEST_F(SiteChoiceTest, CreateEntryEndsTheLookupList) {
  AddSite("Ward FAX", SITE_TYPE_FAX);
  StoreDefault("default_screen:", lab_.display_site());
  Choose(0, {KEY_END, KEY_ESC});
  ASSERT_TRUE(list_shown_);
  const size_t create = list_screen_.find("---- create new FAX site ----");
  ASSERT_NE(create, std::string::npos);
  // A name that is missing gives npos, the largest position, so these checks fail for an absent
  // site as well as for one listed after the entry.
  EXPECT_LT(list_screen_.find("Ward FAX"), create);
  EXPECT_LT(list_screen_.find("Screen"), create);
}

// "Screen" comes with the installation, so the added site makes two rows and Down reaches the
// second.
TEST_F(SiteChoiceTest, DisplaySitesForTheScreenCommand) {
  const uint32_t second = AddSite("Second screen", SITE_TYPE_DISPLAY);
  EXPECT_EQ(Choose(2, {KEY_DOWN, KEY_ENTER}), second);  // "Screen" sorts first
  EXPECT_TRUE(list_shown_);
  EXPECT_THAT(list_screen_, Not(HasSubstr("create new FAX")));
}

}  // namespace
