// Creating a FAX site from the site list's create entry: the lookup popup, the number's
// checks, and the site stored in the real site directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/core/clock.h"
#include "host/services/sites.h"
#include "module/entry/module_state.h"
#include "module/form/error_report.h"
#include "module/routing/site_choice.h"
#include "platform/platform.h"
#include "tests/integration/module_form/module_steps.h"
#include "tests/support/test_installation.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using zelko::testing::IdleSteps;
using zelko::testing::TestInstallation;

namespace {

// Runs ChooseSite(3) through its create entry and checks what ends up in the site directory and
// the error log. Each test first queues its IdleSteps and then calls ChooseSite, which returns
// only when the list and the popup are finished; the queued steps run inside that call, one each
// time the screen waits for input. The fixture gives every test a new installation whose default
// display site carries the two texts below, so a site built from a number can be compared with its
// source.
constexpr const char* kText1 = "cover sheet: Test Laboratory";
constexpr const char* kText2 = "dial prefix 9";

class FaxSiteTest : public ::testing::Test {
 protected:
  // ChooseSite works on the global host_context, so it has to point at this installation before a
  // site is opened or saved.
  FaxSiteTest() {
    host_context = lab_.context();
    display_ = MakeDisplaySite();
    // The setting holds the site's unique number as upper-case hex text, so 26 is stored as "1A";
    // eight digits and the end mark fit easily.
    char value[16];
    std::snprintf(value, sizeof value, "%X", display_);
    lab_.set_info("default_screen:", value);
  }
  // The body runs before lab_ is destroyed, so the global never points into an installation that
  // is gone.
  ~FaxSiteTest() override { host_context = nullptr; }

  // A display site with two texts of its own, built as the host's screens would build one.
  uint32_t MakeDisplaySite() {
    SiteHandle handle = 0;
    EXPECT_EQ(site_open(&handle), 0);
    EXPECT_EQ(site_new(handle), 0);
    // 14 characters and 16 blanks make up the 30 passed as the name's length; the short name uses
    // the first 20 of the same buffer.
    const std::string name = "Station screen" + std::string(16, ' ');
    site_set_name(handle, name.c_str(), 30);
    site_set_short_name(handle, name.c_str(), 20);
    site_set_texts(handle, kText1, kText2);
    zelko::services::site_set_type(handle, SITE_TYPE_DISPLAY);
    EXPECT_EQ(site_save(handle), 0) << zelko::services::site_error(handle);
    uint32_t unique = 0;
    site_get_unique(handle, &unique);
    site_close(handle);
    return unique;
  }

  // The number is padded to two digits: 4 gives LOOKUP.L04.
  fs::path LookupLibrary(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "LOOKUP.L%02d", number);
    return lab_.root() / "SITES" / "USER" / name;
  }

  TestInstallation lab_;
  uint32_t display_ = 0;
};

// Picks the create entry (the list's last item), types the number and presses Enter twice:
// once to reach the action field, once on it.
void TypeNumber(IdleSteps& steps, zelko::screen::HeadlessBackend& screen, const std::string& number,
                std::string* popup_screen = nullptr) {
  // KEY_END is needed once FAX sites exist, because they stand above the create entry. The second
  // step captures the number by value, since it runs after this function has returned; screen and
  // popup_screen must outlive the ChooseSite call.
  steps.keys({KEY_END, KEY_ENTER});
  steps.then([&screen, number, popup_screen] {
    if (popup_screen) *popup_screen = screen.text();
    screen.type_text(number);
    screen.push_keys({KEY_ENTER, KEY_ENTER});
  });
}

TEST_F(FaxSiteTest, BuildsTheSiteFromTheNumber) {
  // Only the low 16 bits are replaced, with hour 1 and minute 0, which makes the "(0100)" expected
  // at the end of the name.
  zelko::core::set_fake_clock((zelko::testing::fixed_clock() & 0xFFFF0000u) | 0x0100u);
  IdleSteps steps(lab_.screen());
  TypeNumber(steps, lab_.screen(), "123");
  const uint32_t made = ChooseSite(3);
  ASSERT_NE(made, 0u);

  auto site = zelko::services::find_site(made);
  ASSERT_TRUE(site);
  const auto& info = *site;
  EXPECT_EQ(info.name, "FAX: 123 (0100)");
  EXPECT_EQ(info.short_name, "FAX: 123 (0100)");
  EXPECT_EQ(info.type, SITE_TYPE_FAX);
  EXPECT_EQ(info.params.at(3), "phone \"123\"");
  // Both texts were set on the default display site alone, so finding them here shows that they
  // were taken over from it.
  EXPECT_EQ(info.text1, kText1);
  EXPECT_EQ(info.text2, kText2);
  EXPECT_EQ(info.transfer_driver, (lab_.root() / "DLLS/XFER/PLAIN_X.DLL").string());
  EXPECT_EQ(info.transfer_args, "");
  EXPECT_EQ(info.option_a, 0);
  EXPECT_EQ(info.option_b, 1);
  EXPECT_TRUE(lab_.error_log().empty());
}

struct NumberCase {
  const char* typed;
  const char* name;   // of the stored site, trailing blanks trimmed
  const char* phone;  // parameter 3
};

// Leading blanks go, inner ones stay. The clock is not set here, so names are compared only up to
// the bracket before the time. In the last case "FAX: " and 25 digits already fill the 30
// characters, which leaves no room for a time.
TEST_F(FaxSiteTest, NumbersAreStoredWithoutTheirBlanks) {
  const NumberCase cases[] = {
      {"   555 0199", "FAX: 555 0199 (", "phone \"555 0199\""},
      {"+1 (555) 010-99,*#", "FAX: +1 (555) 010-99,*# (", "phone \"+1 (555) 010-99,*#\""},
      {"1234567890123456789012345", "FAX: 1234567890123456789012345",
       "phone \"1234567890123456789012345\""},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.typed);
    IdleSteps steps(lab_.screen());
    TypeNumber(steps, lab_.screen(), c.typed);
    const uint32_t made = ChooseSite(3);
    ASSERT_NE(made, 0u);
    auto site = zelko::services::find_site(made);
    ASSERT_TRUE(site);
    EXPECT_EQ((*site).name.substr(0, std::strlen(c.name)), c.name);
    EXPECT_LE((*site).name.size(), 30u);
    EXPECT_EQ((*site).params.at(3), c.phone);
  }
}

// Letters and both kinds of quote are refused; a double quote would also end the quoted phone
// parameter early.
TEST_F(FaxSiteTest, RefusesAnythingButDiallingCharacters) {
  for (const char* typed : {"555-CALL", "12\"; rm", "0800 'x'"}) {
    SCOPED_TRACE(typed);
    std::string after;
    bool still_open = false;
    IdleSteps steps(lab_.screen());
    // No FAX site exists in this test, so the create entry is the only row and Enter alone opens
    // the popup.
    steps.keys({KEY_ENTER});
    steps.then([&] {
      lab_.screen().type_text(typed);
      lab_.screen().push_keys({KEY_ENTER, KEY_ENTER});
    });
    steps.then([&] {
      still_open = true;  // the popup waits for the user to correct the number
      after = lab_.screen().text();
      lab_.screen().push_key(KEY_ESC);
    });
    // Counted before the choice, so that a site saved in spite of the refusal would show as a
    // difference.
    const auto before = zelko::services::list_sites();
    ASSERT_TRUE(before);
    EXPECT_EQ(ChooseSite(3), 0u);
    EXPECT_TRUE(still_open);
    EXPECT_THAT(after, HasSubstr("FAX number: only 0-9 blank + - ( ) , * #"));
    const auto sites = zelko::services::list_sites();
    ASSERT_TRUE(sites);
    EXPECT_EQ(sites->size(), before->size());
  }
}

// All three steps run within one ChooseSite call: the list, the refused number, then the new one
// in the same popup.
TEST_F(FaxSiteTest, ARefusedNumberIsTypedOver) {
  IdleSteps steps(lab_.screen());
  TypeNumber(steps, lab_.screen(), "555-CALL");
  // The cursor is back on the number: what is typed now replaces it.
  steps.then([&] {
    lab_.screen().type_text("555 0199");
    lab_.screen().push_keys({KEY_ENTER, KEY_ENTER});
  });
  const uint32_t made = ChooseSite(3);
  ASSERT_NE(made, 0u);
  auto site = zelko::services::find_site(made);
  ASSERT_TRUE(site);
  EXPECT_EQ((*site).params.at(3), "phone \"555 0199\"");
}

TEST_F(FaxSiteTest, BlankNumberClosesThePopupWithNothingBuilt) {
  IdleSteps steps(lab_.screen());
  steps.keys({KEY_ENTER});
  steps.keys({KEY_ENTER, KEY_ENTER});
  const auto before = zelko::services::list_sites();
  EXPECT_EQ(ChooseSite(3), 0u);
  // Both steps ran, so the popup did open; the blank number then ended the choice without a
  // further wait for keys.
  EXPECT_EQ(steps.ran(), 2u);
  EXPECT_EQ(zelko::services::list_sites()->size(), before->size());
}

// The number is valid but never confirmed, so only Esc decides the result.
TEST_F(FaxSiteTest, EscLeavesWithoutASite) {
  IdleSteps steps(lab_.screen());
  steps.keys({KEY_ENTER});
  steps.then([&] {
    lab_.screen().type_text("123");
    lab_.screen().push_key(KEY_ESC);
  });
  const auto before = zelko::services::list_sites();
  EXPECT_EQ(ChooseSite(3), 0u);
  EXPECT_EQ(zelko::services::list_sites()->size(), before->size());
}

// Library 4 does not exist, so the popup has to come from the station's library, number 1; falling
// back to it is not logged as an error.
TEST_F(FaxSiteTest, StationsLookupLibraryWhenTheTechnologistsIsMissing) {
  lab_.session().technologist().library_number = 4;  // no LOOKUP.L04
  IdleSteps steps(lab_.screen());
  TypeNumber(steps, lab_.screen(), "42");
  EXPECT_NE(ChooseSite(3), 0u);
  EXPECT_TRUE(lab_.error_log().empty());
}

// With both libraries gone the popup cannot open, so one step is enough. The single log entry
// names the station's library, the last one tried, and not number 4.
TEST_F(FaxSiteTest, MissingLookupLibraryIsLogged) {
  fs::remove(LookupLibrary(1));
  lab_.session().technologist().library_number = 4;
  IdleSteps steps(lab_.screen());
  steps.keys({KEY_ENTER});
  EXPECT_EQ(ChooseSite(3), 0u);
  const auto log = lab_.error_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].code, ERROR_LIBRARY_OPEN);
  EXPECT_EQ(log[0].text, LookupLibrary(1).string());
  EXPECT_EQ(log[0].source, "ZELKO");  // the host application's name
}

}  // namespace
