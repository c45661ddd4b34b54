// Technologist sign-on against the real passwords file: when the popup is needed, what a
// sign-on changes, and the popup's keys.
#include "module/access/sign_on.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/clock.h"
#include "host/programs/main_menu.h"
#include "host/services/status_line.h"
#include "host/services/technologists.h"
#include "module/entry/module_state.h"
#include "module/form/error_report.h"
#include "platform/platform.h"
#include "tests/integration/module_form/module_steps.h"
#include "tests/support/test_installation.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using zelko::testing::IdleSteps;
using zelko::testing::TestInstallation;

namespace {

// Every test starts with two technologists in the passwords file: ANN, with both rights and
// library 2, and BOB, with no rights and library 1. The tests run TechSignOn on the live session
// record and answer its popup through IdleSteps.
class SignOnTest : public ::testing::Test {
 protected:
  SignOnTest() {
    host_context = lab_.context();
    Add({"ANN", "ann", "Ann Archer", RIGHT_DOS_SHELL | RIGHT_CONFIDENTIAL, 2}, "annpw1");
    Add({"BOB", "bob", "Bob Baker", 0, 1}, "bobpw1");
  }
  // host_context is a global, and lab_ is destroyed right after this body.
  ~SignOnTest() override { host_context = nullptr; }

  void Add(const zelko::services::Technologist& tech, const char* password) {
    // A failed assertion here returns from Add alone; the constructor goes on, but the test is
    // still marked as failed.
    auto added = zelko::services::add_technologist(lab_.db(), tech, password);
    ASSERT_TRUE(added) << added.message();
  }

  // Tech() and Station() return references into the session, so the tests set up a case by
  // assigning through them.
  TechnologistRecord& Tech() { return lab_.session().technologist(); }
  StationProfile& Station() { return lab_.session().station(); }
  uint32_t Now() { return zelko::core::clock_now(); }

  std::string Message(int number) {
    char text[41] = {};
    // The tests count messages from 1 and get_message from 0. The buffer holds 40 characters and a
    // terminator, and is zeroed so that it always starts as an empty string.
    lab_.context()->get_message(number - 1, text, 41);
    return text;
  }

  // Runs TechSignOn; the popup, when it comes, is answered by the steps.
  int SignOn(uint32_t required) { return TechSignOn(required); }

  fs::path SignOnLibrary(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "GETPASS.L%02d", number);
    return lab_.root() / "SCREENS" / name;
  }

  TestInstallation lab_;
};

// Types a name and a password into the popup and accepts with F10.
void TypeSignOn(zelko::screen::HeadlessBackend& screen, const std::string& name,
                const std::string& password) {
  // Expects the cursor in the name field, as it is when the popup opens.
  screen.type_text(name);
  screen.push_key(KEY_TAB);
  screen.type_text(password);
  screen.push_key(KEY_F10);
}

// One state of the session and the right asked for; popup says whether TechSignOn must ask or may
// return at once.
struct GuardCase {
  const char* name;
  uint32_t timeout;
  int64_t age;  // seconds since the last confirmation; negative: the clock went back
  uint32_t rights;
  uint32_t required;
  bool popup;
};

TEST_F(SignOnTest, PopupOnlyWhenTheRightOrTheConfirmationIsMissing) {
  // The time-out is inclusive: an age of 600 passes and 601 does not. A time-out of 0 turns off
  // the age check but not the check of rights, and required rights must all be held, not just one
  // of them. Requiring 0 is the way to force the popup.
  const GuardCase cases[] = {
      {"within the time-out", 600, 600, RIGHT_DOS_SHELL, RIGHT_DOS_SHELL, false},
      {"one second too late", 600, 601, RIGHT_DOS_SHELL, RIGHT_DOS_SHELL, true},
      {"clock below the last activity", 600, -1, RIGHT_DOS_SHELL, RIGHT_DOS_SHELL, true},
      {"no time-out, long ago", 0, 10000000, RIGHT_DOS_SHELL, RIGHT_DOS_SHELL, false},
      {"no time-out, right missing", 0, 0, RIGHT_CONFIDENTIAL, RIGHT_DOS_SHELL, true},
      {"every required bit", 600, 0, RIGHT_DOS_SHELL, RIGHT_DOS_SHELL | RIGHT_CONFIDENTIAL, true},
      {"nothing required shows it anyway", 0, 0, RIGHT_DOS_SHELL, 0, true},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.name);
    Station().signon_timeout = c.timeout;
    Tech().rights = c.rights;
    // The sum is done in signed 64 bits because age may be negative: -1 puts the last activity one
    // second ahead of the clock.
    Tech().last_activity = static_cast<uint32_t>(static_cast<int64_t>(Now()) - c.age);
    const uint32_t before = Tech().last_activity;
    bool shown = false;
    std::string screen;
    // The step is added for every case. Where no popup is due it never runs, and shown stays
    // false.
    IdleSteps steps(lab_.screen());
    steps.then([&] {
      shown = true;
      screen = lab_.screen().text();
      lab_.screen().push_key(KEY_ESC);
    });
    const int result = SignOn(c.required);
    EXPECT_EQ(shown, c.popup);
    if (c.popup) {
      // ESC gives 1 and must leave the confirmation time as it was; otherwise a cancelled popup
      // would extend the sign-on.
      EXPECT_EQ(result, 1);
      EXPECT_THAT(screen, HasSubstr(Message(12)));
      EXPECT_EQ(uint32_t{Tech().last_activity}, before);
    } else {
      EXPECT_EQ(result, 0);
      // The exact match relies on the test's clock standing still between the call and this line.
      EXPECT_EQ(uint32_t{Tech().last_activity}, Now());  // the confirmation is refreshed
    }
  }
}

TEST_F(SignOnTest, SigningOnReplacesTheTechnologist) {
  // Notes which buffer the passwords file is bound to before the sign-on. The look-up may bind its
  // own, but the host's must be back afterwards, as the last check of this test confirms.
  void* host_buffer = nullptr;
  passwds_bound(&host_buffer);
  IdleSteps steps(lab_.screen());
  steps.then([&] { TypeSignOn(lab_.screen(), "ann", "annpw1"); });
  EXPECT_EQ(SignOn(0), 0);

  const TechnologistRecord& tech = Tech();
  // The record's fields have a fixed width and are padded with blanks, so each string is built
  // with an explicit length.
  EXPECT_EQ(std::string(tech.short_name, 4), "ann ");
  EXPECT_EQ(std::string(tech.tech_code, 4), "ANN ");
  // The typed password must not stay in the session record; eight blanks take its place.
  EXPECT_EQ(std::string(tech.signon_password, 8), std::string(8, ' '));
  EXPECT_EQ(uint32_t{tech.rights}, RIGHT_DOS_SHELL | RIGHT_CONFIDENTIAL);
  EXPECT_EQ(int32_t{tech.library_number}, 2);
  EXPECT_EQ(uint32_t{tech.last_activity}, Now());
  EXPECT_EQ(lab_.session().library_number(), 2);  // told through on_library_change
  EXPECT_EQ(zelko::services::status_line_text(), "Tech: ANN");
  EXPECT_EQ(zelko::programs::menu_technologist().code, "ANN");  // told through the menu shell
  void* after = nullptr;
  passwds_bound(&after);
  EXPECT_EQ(after, host_buffer);
}

TEST_F(SignOnTest, LeadingBlanksDoNotMatter) {
  IdleSteps steps(lab_.screen());
  // Blanks are put before both the name and the password, as both fields must ignore them.
  steps.then([&] { TypeSignOn(lab_.screen(), "   bob", "  bobpw1"); });
  EXPECT_EQ(SignOn(0), 0);
  EXPECT_EQ(std::string(Tech().tech_code, 4), "BOB ");
}

TEST_F(SignOnTest, WrongPasswordKeepsThePopupAndChangesNothing) {
  // A copy of the whole record, compared byte by byte at the end, so a refused try may not touch
  // even the time of last activity.
  const TechnologistRecord before = Tech();
  std::string screen;
  bool still_open = false;
  IdleSteps steps(lab_.screen());
  steps.then([&] { TypeSignOn(lab_.screen(), "ann", "wrong1"); });
  steps.then([&] {
    still_open = true;
    screen = lab_.screen().text();
    lab_.screen().push_key(KEY_ESC);
  });
  EXPECT_EQ(SignOn(0), 1);
  EXPECT_TRUE(still_open);
  EXPECT_THAT(screen, HasSubstr(Message(10)));
  EXPECT_THAT(screen, Not(HasSubstr("wrong1")));
  EXPECT_EQ(std::memcmp(&before, &Tech(), sizeof before), 0);
  // The list covers the whole test, so the refusal sounds exactly one tone, while opening the
  // popup and leaving it with ESC sound none.
  EXPECT_EQ(lab_.screen().tones(), std::vector<int>{Station().tone2_pitch});
}

// The refused password cannot be seen, so the next one typed replaces it instead of joining it.
TEST_F(SignOnTest, ARefusedPasswordIsTypedOver) {
  IdleSteps steps(lab_.screen());
  steps.then([&] { TypeSignOn(lab_.screen(), "ann", "wrong1"); });
  steps.then([&] {
    // No TAB comes first: after a refusal the cursor is already in the password field. If the new
    // text were joined to the old, this try would be refused too.
    lab_.screen().type_text("annpw1");
    lab_.screen().push_key(KEY_F10);
  });
  EXPECT_EQ(SignOn(0), 0);
  EXPECT_EQ(steps.ran(), 2u);
  EXPECT_EQ(std::string(Tech().tech_code, 4), "ANN ");
}

// The popup's look-up is the passwords file's key 0: the name in any case, each failure logged,
// and after three in a row the next try waits (the test's clock moves on instead).
TEST_F(SignOnTest, TheNameIsTypedInAnyCaseAndFailuresAreLoggedAndSlowed) {
  // Times below are relative to this: the first three failures cost nothing, the fourth waits 1 s
  // (start + 1), and the fifth try waits 2 s more (start + 3).
  const uint32_t start = Now();
  IdleSteps steps(lab_.screen());
  steps.then([&] { TypeSignOn(lab_.screen(), "ANN", "wrong1"); });
  // F10 alone sends the same name and password again, which makes four failures with the one typed
  // above.
  for (int again = 0; again < 3; ++again) {
    steps.then([&] { lab_.screen().push_key(KEY_F10); });  // the fields stay as typed
  }
  steps.then([&] { lab_.screen().push_key(KEY_ESC); });
  EXPECT_EQ(SignOn(0), 1);
  EXPECT_EQ(steps.ran(), steps.size());
  EXPECT_EQ(Now(), start + 1) << "the fourth try waited 1 s";
  std::vector<std::string> texts;
  for (const auto& entry : lab_.error_log()) {
    EXPECT_EQ(entry.source, "SIGNON");
    texts.push_back(entry.text);
  }
  // The first failure is logged without a count; the count in a row appears from the second on.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Failed sign-on as \"ANN\" at station 1",
                       "Failed sign-on as \"ANN\" at station 1 (2 in a row)",
                       "Failed sign-on as \"ANN\" at station 1 (3 in a row)",
                       "Failed sign-on as \"ANN\" at station 1 (4 in a row)",
                   }));

  // A new popup after the ESC: closing it did not reset the count of failures, so even the right
  // password waits. The sign-on time is taken after that wait, and a success adds no log entry.
  IdleSteps right(lab_.screen());
  right.then([&] { TypeSignOn(lab_.screen(), "Ann", "annpw1"); });
  EXPECT_EQ(SignOn(0), 0);
  EXPECT_EQ(std::string(Tech().tech_code, 4), "ANN ");
  EXPECT_EQ(uint32_t{Tech().last_activity}, start + 3) << "the fifth waited 2 s";
  EXPECT_EQ(lab_.error_log().size(), 4u);
}

TEST_F(SignOnTest, MissingRightKeepsThePopupButTheSignOnHolds) {
  // With no time-out, only the missing right can bring up the popup.
  Station().signon_timeout = 0;
  Tech().rights = 0;
  std::string screen;
  IdleSteps steps(lab_.screen());
  steps.then([&] { TypeSignOn(lab_.screen(), "bob", "bobpw1"); });
  steps.then([&] {
    screen = lab_.screen().text();
    lab_.screen().push_key(KEY_ESC);
  });
  // BOB's password is accepted but he lacks the right, so the popup stays with message 11. ESC
  // then gives 1, yet the session already belongs to BOB: callers must not take 1 to mean that the
  // technologist is unchanged.
  EXPECT_EQ(SignOn(RIGHT_DOS_SHELL), 1);
  EXPECT_THAT(screen, HasSubstr(Message(11)));
  EXPECT_EQ(std::string(Tech().tech_code, 4), "BOB ");
}

TEST_F(SignOnTest, EnterInThePasswordFieldGoesBackToTheName) {
  // Both start at -1 and would compare equal if the third step never ran; the check that three
  // steps ran rules that out.
  int cursor_after_enter = -1;
  int name_row = -1;
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    lab_.screen().type_text("ann");
    lab_.screen().push_key(KEY_ENTER);  // to the password field
  });
  steps.then([&] {
    lab_.screen().type_text("annpw1");
    lab_.screen().push_key(KEY_ENTER);  // back to the name, not accepted
  });
  steps.then([&] {
    cursor_after_enter = lab_.screen().cursor_row();
    // Finds the name field by the text typed into it, so the test does not depend on where the
    // popup is drawn.
    for (int r = 0; r < 25; ++r) {
      if (lab_.screen().row(r).find("ann") != std::string::npos) name_row = r;
    }
    // Accepts from the name field, with both fields still filled in.
    lab_.screen().push_key(KEY_F10);
  });
  EXPECT_EQ(SignOn(0), 0);
  EXPECT_EQ(steps.ran(), 3u);
  EXPECT_EQ(cursor_after_enter, name_row);
}

TEST_F(SignOnTest, LibraryNumbersHaveTwoDigits) {
  // Leaves only GETPASS.L03 where .L01 was. The popup can open without a log entry only if the
  // technologist's number 3 is written with two digits.
  fs::rename(SignOnLibrary(1), SignOnLibrary(3));
  Tech().library_number = 3;
  bool shown = false;
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    shown = true;
    lab_.screen().push_key(KEY_ESC);
  });
  EXPECT_EQ(SignOn(0), 1);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(lab_.error_log().empty());
}

TEST_F(SignOnTest, MissingLibraryLogsTheStationsPath) {
  fs::remove(SignOnLibrary(1));
  // The technologist's library 3 cannot be opened either, but the one entry names the station's
  // .L01, the last resort.
  Tech().library_number = 3;
  EXPECT_EQ(SignOn(0), 3);
  const auto log = lab_.error_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].code, ERROR_LIBRARY_OPEN);
  EXPECT_EQ(log[0].text, SignOnLibrary(1).string());
  EXPECT_EQ(log[0].source, "ZELKO");
}

TEST_F(SignOnTest, MissingScreenIsLogged) {
  std::string library = TestInstallation::read_file(SignOnLibrary(1));
  const std::string named = "name = \"getpass_screen\"";
  const size_t at = library.find(named);
  ASSERT_NE(at, std::string::npos);
  library.replace(at, named.size(), "name = \"another\"");
  std::ofstream(SignOnLibrary(1), std::ios::trunc) << library;
  // 4 means that the library opened but lacks the screen, where 3 above meant that no library
  // could be opened; neither is the 1 of a popup left with ESC.
  EXPECT_EQ(SignOn(0), 4);
  const auto log = lab_.error_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].code, ERROR_FORM_MISSING);
  EXPECT_EQ(log[0].text, SignOnLibrary(1).string());
}

}  // namespace
