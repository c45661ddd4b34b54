// The station loop in-process with the report module itself (Appstart linked into the tests) on
// the demo lab, driven through the headless screen: sign-on first, the module, the viewer on
// the module's report and the module again, sign-off and sign-on, an empty file list ending
// the station, back along the history, a module that cannot start, and the screen library
// number of the last sign-on. The DOS shell's round trip is dos_shell_test.cpp's.
#include "host/programs/station_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/core/error_codes.h"
#include "host/services/file_list.h"
#include "platform/keys.h"
#include "platform/menu_shell.h"
#include "tests/integration/programs/program_fixture.h"
#include "tests/support/lab_fixtures.h"

namespace {

using ::testing::HasSubstr;
using zelko::core::kUnknownProgram;
using zelko::programs::run_station;
using zelko::programs::StationEnd;
using zelko::testing::IdleSteps;
using zelko::testing::kDemoPassword;
using zelko::testing::kForm;
using zelko::testing::kShiftF8;
using zelko::testing::kSignOnScreen;

class StationLoopTest : public zelko::testing::StationTest {};

TEST_F(StationLoopTest, EscAtTheSignOnLeavesBeforeTheModule) {
  IdleSteps steps(lab_.screen());
  steps.then(on(kSignOnScreen, [&] { key(KEY_ESC); }));
  EXPECT_EQ(run(), StationEnd::kLeft);
  EXPECT_EQ(appstart_calls(), 0);
  EXPECT_EQ(steps.ran(), steps.size());
}

TEST_F(StationLoopTest, ModuleThenTheViewerThenTheModuleAgain) {
  lab_.set_info("abnormal:parms", "1");  // the critical report
  IdleSteps steps(lab_.screen());
  steps.then(on(kSignOnScreen, [&] { sign_on_as("SUPERVISOR"); }))
      .then(on(kForm,
               [&] {
                 EXPECT_EQ(tech_code(), "SUPV");
                 EXPECT_EQ(appstart_calls(), 1);
                 key(KEY_F2);
               }))
      .then(on("Critical Results Report for ",
               [&] {
                 EXPECT_THAT(lab_.screen().row(0), HasSubstr("Critical Results Report"));
                 EXPECT_TRUE(shows("Patient Name"));
                 EXPECT_THAT(lab_.screen().row(24), HasSubstr("Page 1 of "));
                 key(KEY_PGDN);
                 key(KEY_ESC);
               }))
      .then(on(kForm,
               [&] {
                 EXPECT_EQ(appstart_calls(), 2);
                 EXPECT_EQ(tech_code(), "SUPV");  // still signed on
                 key(kShiftF8);
               }))
      .then(on(kSignOnScreen, [&] {
        EXPECT_FALSE(lab_.session().signed_on());
        EXPECT_TRUE(shows("SUPERVISOR"));  // the last name is offered
        key(KEY_ESC);
      }));
  EXPECT_EQ(run(), StationEnd::kLeft);
  EXPECT_EQ(steps.ran(), steps.size());
  EXPECT_EQ(appstart_calls(), 2);
  EXPECT_TRUE(lab_.error_log().empty());
}

TEST_F(StationLoopTest, SignOffThenAnotherTechnologistSignsOnAndTheModuleFollows) {
  IdleSteps steps(lab_.screen());
  steps.then(on(kSignOnScreen, [&] { sign_on_as("SUPERVISOR"); }))
      .then(on(kForm, [&] { key(kShiftF8); }))
      .then(on(kSignOnScreen,
               [&] {
                 // The offered name is replaced: Home, then over the name with the new one and
                 // blanks.
                 key(KEY_SHIFT_TAB);
                 key(KEY_HOME);
                 for (int i = 0; i < 10; ++i) key(KEY_DEL);
                 sign_on_as("TECH");
               }))
      .then(on(kForm,
               [&] {
                 EXPECT_EQ(tech_code(), "TECH");
                 EXPECT_EQ(appstart_calls(), 2);
                 key(kShiftF8);
               }))
      .then(on(kSignOnScreen, [&] { key(KEY_ESC); }));
  EXPECT_EQ(run(), StationEnd::kLeft);
  EXPECT_EQ(steps.ran(), steps.size());
}

TEST_F(StationLoopTest, BackFromTheFormShowsTheReportAgain) {
  IdleSteps steps(lab_.screen());
  steps.then(on(kSignOnScreen, [&] { sign_on_as("SUPERVISOR"); }))
      .then(on(kForm, [&] { key(KEY_F2); }))
      .then(on("Abnormal Results Report for ", [&] { key(KEY_ESC); }))
      .then(on(kForm, [&] { key(KEY_F4); }))  // back: the program that ran before the form
      .then(on("Abnormal Results Report for ", [&] { key(KEY_ESC); }))
      .then(on(kForm,
               [&] {
                 EXPECT_EQ(appstart_calls(), 3);
                 key(kShiftF8);
               }))
      .then(on(kSignOnScreen, [&] { key(KEY_ESC); }));
  EXPECT_EQ(run(), StationEnd::kLeft);
  EXPECT_EQ(steps.ran(), steps.size());
}

TEST_F(StationLoopTest, TheEndOfInputInTheModuleEndsTheStation) {
  IdleSteps steps(lab_.screen());
  steps.then(on(kSignOnScreen, [&] { sign_on_as("TECH"); }));
  EXPECT_EQ(run(), StationEnd::kLeft);
  EXPECT_EQ(appstart_calls(), 1);
}

TEST_F(StationLoopTest, AModuleThatCannotStartShowsTheErrorLogOnceAndEnds) {
  std::filesystem::remove(lab_.root() / "LAB/ABNORM/ZELKO.L01");
  IdleSteps steps(lab_.screen());
  steps.then(on(kSignOnScreen, [&] { sign_on_as("TECH"); })).then(on("Error log", [&] {
    EXPECT_TRUE(shows("0x80007530"));
    EXPECT_TRUE(shows("ZELKO.L01"));
    key(KEY_ESC);
  }));
  EXPECT_EQ(run(), StationEnd::kModuleFailed);
  EXPECT_EQ(steps.ran(), steps.size());
  EXPECT_EQ(appstart_calls(), 1);  // not entered again after the error log
}

TEST_F(StationLoopTest, TheLibraryNumberOfTheLastSignOnIsTheStations) {
  // A technologist whose own screen library does not exist gets the form from the station's.
  zelko::testing::add_technologist("LIB2", "LIBRARY TWO", kDemoPassword, 0, 2);
  int during_module = -1;
  IdleSteps steps(lab_.screen());
  steps.then(on(kSignOnScreen, [&] { sign_on_as("LIBRARY TWO"); }))
      .then(on(kForm,
               [&] {
                 during_module = lab_.context()->technologist->library_number;
                 key(kShiftF8);
               }))
      .then(on(kSignOnScreen, [&] { key(KEY_ESC); }));
  EXPECT_EQ(run(), StationEnd::kLeft);
  EXPECT_EQ(steps.ran(), steps.size());
  EXPECT_EQ(during_module, 2);
  EXPECT_EQ(lab_.session().library_number(), 2);
  EXPECT_TRUE(lab_.error_log().empty());
}

// A stand-in module that hands over to a program the station does not have, once.
int handing_over_calls = 0;
int hands_over_to_nothing(HostContext* context) {
  context->active_form = 1;
  if (handing_over_calls++ == 0) {
    zelko::services::request_program(zelko::services::entry_for({"USER", "NOSUCH", "PROGRAM", ""}));
  }
  return 0;
}

TEST_F(StationLoopTest, AProgramTheStationDoesNotHaveIsNamedAndLogged) {
  handing_over_calls = 0;
  IdleSteps steps(lab_.screen());
  steps.then(on(kSignOnScreen, [&] { sign_on_as("TECH"); }))
      .then(on("this station does not have.", [&] {
        EXPECT_TRUE(shows("USER NOSUCH PROGRAM"));
        key(KEY_ESC);
      }));
  EXPECT_EQ(run_station(lab_.session(), hands_over_to_nothing), StationEnd::kLeft);
  EXPECT_EQ(steps.ran(), steps.size());
  EXPECT_EQ(handing_over_calls, 2);  // the module again afterwards
  const auto log = lab_.error_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].source, "STATION");
  EXPECT_EQ(log[0].code, kUnknownProgram.code);
}

// A stand-in for the module's main menu command: the first entry shows the real main menu and
// ends as the form would when a program was chosen; later entries end at once.
int menu_calls = 0;
int opens_the_main_menu(HostContext* context) {
  context->active_form = 1;
  if (menu_calls++ == 0) mainmenu_doit();
  return 0;
}

TEST_F(StationLoopTest, TheMainMenusChoiceRunsAndTheModuleFollows) {
  struct Case {
    char digit;
    const char* shows;  // the chosen program's screen; none for leaving
    int entries;        // of the module in all
  } cases[] = {
      {'2', "The error log is empty.", 2},
      {'3', "No spool jobs.", 2},
      {'5', nullptr, 1},
  };
  for (const Case& c : cases) {
    menu_calls = 0;
    zelko::programs::reset_menu_technologist();  // no name offered: each run types it
    IdleSteps steps(lab_.screen());
    steps.then(on(kSignOnScreen, [&] { sign_on_as("TECH"); })).then(on("5  Leave the station", [&] {
      lab_.screen().type_text(std::string(1, c.digit));
    }));
    if (c.shows) steps.then(on(c.shows, [&] { key(KEY_ESC); }));
    EXPECT_EQ(run_station(lab_.session(), opens_the_main_menu), StationEnd::kLeft) << c.digit;
    EXPECT_EQ(steps.ran(), steps.size()) << c.digit;
    EXPECT_EQ(menu_calls, c.entries) << c.digit;
  }
}

TEST_F(StationLoopTest, TheModulesMainMenuAndHotKeysLeadToThePrograms) {
  lab_.edit_settings([](zelko::core::Settings& s) { s.hotkeys[0] = "spool"; });
  constexpr int kCtrlF1 = KEY_CTRL_F1;  // the demo menu bar's hot key 0
  IdleSteps steps(lab_.screen());
  steps.then(on(kSignOnScreen, [&] { sign_on_as("SUPERVISOR"); }))
      .then(on(kForm, [&] { key(KEY_F9); }))
      .then(on("5  Leave the station",
               [&] {
                 EXPECT_TRUE(shows("Technologist SUPV"));
                 key(KEY_DOWN);
                 key(KEY_ENTER);
               }))
      .then(on("The error log is empty.", [&] { key(KEY_ESC); }))
      .then(on(kForm, [&] { key(kCtrlF1); }))
      .then(on("No spool jobs.", [&] { key(KEY_ESC); }))
      .then(on(kForm,
               [&] {
                 EXPECT_EQ(appstart_calls(), 3);
                 key(KEY_F9);
               }))
      .then(on("5  Leave the station", [&] { lab_.screen().type_text("5"); }));
  EXPECT_EQ(run(), StationEnd::kLeft);
  EXPECT_EQ(steps.ran(), steps.size());
  EXPECT_EQ(appstart_calls(), 3);
}

}  // namespace
