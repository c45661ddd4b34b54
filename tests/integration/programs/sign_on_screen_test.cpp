// The station's sign-on program against the real passwords file: a wrong password says so and
// lets the user try again, the right one signs the technologist on (and tells the menu shell
// and the host of the new screen library), ESC leaves the station, the last name is offered,
// the name is typed in any case, failures are logged and slowed, and the password never
// reaches the screen.
#include "host/programs/sign_on_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/clock.h"
#include "host/programs/main_menu.h"
#include "host/services/padded_text.h"
#include "host/services/signon_guard.h"
#include "platform/keys.h"
#include "platform/lab_records.h"
#include "platform/menu_shell.h"
#include "platform/record_manager.h"
#include "tests/integration/programs/program_fixture.h"
#include "tests/support/lab_fixtures.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zelko::programs::menu_technologist;
using zelko::programs::ProgramEnd;
using zelko::programs::run_sign_on;
using zelko::services::look_up_signon;
using zelko::testing::add_technologist;
using zelko::testing::fixed_clock;
using zelko::testing::IdleSteps;
using zelko::testing::ProgramTest;
using zelko::testing::RowOf;

constexpr const char* kPassword = "s3cret";
constexpr uint32_t kDosShell = 0x80000000;

class StationSignOnTest : public ProgramTest {
 protected:
  StationSignOnTest() {
    add_technologist("ANNA", "ANNA SMITH", kPassword, kDosShell, 3);
    add_technologist("BOB", "BOB", "other", 0, 1);
  }

  std::string prompt_line() {
    const int r = RowOf(lab_.screen(), "Password");
    return r < 0 ? "" : lab_.screen().row(r + 2);
  }
  void type(const std::string& text) { lab_.screen().type_text(text); }
  void key(int k) { lab_.screen().push_key(k); }
};

TEST_F(StationSignOnTest, WrongPasswordThenTheRightOne) {
  IdleSteps steps(lab_.screen());
  steps
      .then([&] {
        EXPECT_TRUE(shows("Sign-on name"));
        EXPECT_TRUE(shows("Test Laboratory"));
        EXPECT_TRUE(shows("Station 1"));
        EXPECT_THAT(prompt_line(), HasSubstr("Enter name and password, F10 to sign on"));
        type("ANNA SMITH");
        key(KEY_TAB);
        type("wrong");
        key(KEY_ENTER);
      })
      .then([&] {
        EXPECT_THAT(prompt_line(), HasSubstr("Unknown technologist or wrong password"));
        EXPECT_EQ(tech_code(), "    ");
        EXPECT_FALSE(lab_.screen().tones().empty());
        // The password field was emptied and holds the cursor: the right one goes in at once.
        type(kPassword);
        key(KEY_ENTER);
      });
  EXPECT_EQ(run_sign_on(""), ProgramEnd::kDone);
  EXPECT_EQ(steps.ran(), steps.size());

  const TechnologistRecord& t = lab_.session().technologist();
  EXPECT_EQ(tech_code(), "ANNA");
  EXPECT_EQ(std::string(t.short_name, 4), "ANNA");
  EXPECT_EQ(std::string(t.signon_password, 8), std::string(8, ' '));
  // Packed fields are read by value: a reference to them would be misaligned.
  EXPECT_EQ(uint32_t{t.rights}, kDosShell);
  EXPECT_EQ(int32_t{t.library_number}, 3);
  EXPECT_EQ(uint32_t{t.last_activity}, fixed_clock());
  EXPECT_EQ(lab_.session().library_number(), 3);  // on_library_change was told
  EXPECT_EQ(menu_technologist().code, "ANNA");    // and the menu shell
  EXPECT_EQ(menu_technologist().last_signon_name, "ANNA SMITH");
}

TEST_F(StationSignOnTest, EscLeavesTheStationAndSignsOff) {
  lab_.sign_on("BOB");
  key(KEY_ESC);
  EXPECT_EQ(run_sign_on(""), ProgramEnd::kLeaveStation);
  EXPECT_FALSE(lab_.session().signed_on());
  EXPECT_TRUE(menu_technologist().code.empty());
}

TEST_F(StationSignOnTest, TheEndOfInputLeavesToo) {
  type("ANNA SMITH");
  EXPECT_EQ(run_sign_on(""), ProgramEnd::kLeaveStation);
  EXPECT_FALSE(lab_.session().signed_on());
}

TEST_F(StationSignOnTest, F10EnterBetweenFieldsAndLeadingBlanks) {
  IdleSteps steps(lab_.screen());
  steps
      .then([&] {
        type("   BOB");
        key(KEY_ENTER);  // in the name field: on to the password
        type("  other");
      })
      .then([&] { key(KEY_F10); });
  EXPECT_EQ(run_sign_on(""), ProgramEnd::kDone);
  EXPECT_EQ(tech_code(), "BOB ");
  EXPECT_EQ(lab_.session().library_number(), 1);
}

TEST_F(StationSignOnTest, ABlankNameIsAskedFor) {
  IdleSteps steps(lab_.screen());
  steps
      .then([&] {
        key(KEY_TAB);
        type(kPassword);
        key(KEY_F10);
      })
      .then([&] {
        EXPECT_THAT(prompt_line(), HasSubstr("Type your sign-on name first"));
        type("ANNA SMITH");  // the cursor is back in the name field
        key(KEY_TAB);
        type(kPassword);
        key(KEY_ENTER);
      });
  EXPECT_EQ(run_sign_on(""), ProgramEnd::kDone);
  EXPECT_EQ(tech_code(), "ANNA");
}

TEST_F(StationSignOnTest, TheLastNameIsOfferedWithTheCursorOnThePassword) {
  lab_.sign_on("ANNA");
  mainmenu_set_tech();
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    EXPECT_TRUE(shows("ANNA SMITH"));
    EXPECT_FALSE(lab_.session().signed_on());  // signed off while the screen is up
    type(kPassword);
    key(KEY_ENTER);
  });
  EXPECT_EQ(run_sign_on(""), ProgramEnd::kDone);
  EXPECT_EQ(tech_code(), "ANNA");
}

TEST_F(StationSignOnTest, ThePasswordNeverReachesTheScreen) {
  bool seen = false;
  IdleSteps steps(lab_.screen());
  auto look = [&] { seen = seen || shows("s3c") || shows("zq9x"); };
  steps
      .then([&] {
        type("ANNA SMITH");
        key(KEY_TAB);
        type("zq9x");
      })
      .then([&] {
        look();
        key(KEY_ENTER);
      })
      .then([&] {
        look();
        type(kPassword);
      })
      .then([&] {
        look();
        key(KEY_ENTER);
      });
  EXPECT_EQ(run_sign_on(""), ProgramEnd::kDone);
  look();
  EXPECT_FALSE(seen);
  for (const auto& entry : lab_.error_log()) EXPECT_THAT(entry.text, Not(HasSubstr("s3c")));
}

TEST_F(StationSignOnTest, TheNameIsTypedInAnyCase) {
  type("anna Smith");
  key(KEY_TAB);
  type(kPassword);
  key(KEY_ENTER);
  EXPECT_EQ(run_sign_on(""), ProgramEnd::kDone);
  EXPECT_EQ(tech_code(), "ANNA");
  EXPECT_EQ(menu_technologist().last_signon_name, "ANNA SMITH") << "offered as it is stored";
}

// Each failure is logged; after three in a row the next try waits (the test's clock moves on
// instead of sleeping), and so does the right password.
TEST_F(StationSignOnTest, FailuresAreLoggedAndTheFourthTryWaits) {
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    type("ANNA SMITH");
    key(KEY_TAB);
    type("guess-1");
    key(KEY_ENTER);
  });
  for (const char* guess : {"guess-2", "guess-3", "guess-4"}) {
    steps.then([&, guess] {
      EXPECT_THAT(prompt_line(), HasSubstr("Unknown technologist or wrong password"));
      type(guess);
      key(KEY_ENTER);
    });
  }
  steps.then([&] {
    EXPECT_EQ(zelko::core::clock_now(), fixed_clock() + 1) << "the fourth try waited 1 s";
    type(kPassword);
    key(KEY_ENTER);
  });
  EXPECT_EQ(run_sign_on(""), ProgramEnd::kDone);
  EXPECT_EQ(steps.ran(), steps.size());
  EXPECT_EQ(tech_code(), "ANNA");
  EXPECT_EQ(uint32_t{lab_.session().technologist().last_activity}, fixed_clock() + 3)
      << "the fifth waited 2 s";
  std::vector<std::string> texts;
  for (const auto& entry : lab_.error_log()) {
    EXPECT_THAT(entry.text, Not(HasSubstr("guess")));
    texts.push_back(entry.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Failed sign-on as \"ANNA SMITH\" at station 1",
                       "Failed sign-on as \"ANNA SMITH\" at station 1 (2 in a row)",
                       "Failed sign-on as \"ANNA SMITH\" at station 1 (3 in a row)",
                       "Failed sign-on as \"ANNA SMITH\" at station 1 (4 in a row)",
                   }));
}

TEST_F(StationSignOnTest, LookUpThroughTheSignOnKey) {
  void* before = nullptr;
  passwds_bound(&before);
  auto right = look_up_signon("ANNA SMITH", kPassword);
  ASSERT_TRUE(right) << right.message();
  EXPECT_EQ(std::string(right->tech_code, 4), "ANNA");
  EXPECT_EQ(std::string(right->signon_password, 8), std::string(8, ' '));
  auto wrong = look_up_signon("ANNA SMITH", "s3cre");
  EXPECT_TRUE(wrong.is_not_found()) << wrong.message();
  auto unknown = look_up_signon("NOBODY", kPassword);
  EXPECT_TRUE(unknown.is_not_found()) << unknown.message();
  void* after = nullptr;
  passwds_bound(&after);
  EXPECT_EQ(after, before);  // the host's buffer is bound again
}

class NoTechnologistsTest : public ProgramTest {};

TEST_F(NoTechnologistsTest, SaysNobodyCanSignOn) {
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    EXPECT_TRUE(shows("the installation has no"));
    EXPECT_TRUE(shows("zelko tech add CODE NAME"));
    lab_.screen().type_text("x");
  });
  steps.then([&] { lab_.screen().push_key(KEY_ESC); });
  EXPECT_EQ(run_sign_on(""), ProgramEnd::kLeaveStation);
  EXPECT_EQ(steps.ran(), steps.size());
}

}  // namespace
