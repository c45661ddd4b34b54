// The menu shell's main menu and hot keys as the module calls them: a choice puts its program
// on the file list and returns nonzero, leaving empties the list, ESC returns 0 and changes
// nothing; hot keys follow zelko.toml's [hotkeys]; mainmenu_set_tech shows who is signed on.
#include "host/programs/main_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/screen/canvas.h"
#include "platform/keys.h"
#include "platform/menu_shell.h"
#include "tests/integration/programs/program_fixture.h"
#include "tests/support/lab_fixtures.h"

namespace {

using ::testing::HasSubstr;
using zelko::programs::menu_technologist;
using zelko::programs::ProgramName;
using zelko::services::entry_for;
using zelko::services::program_of;
using zelko::services::take_next_program;
using zelko::testing::IdleSteps;
using zelko::testing::ProgramTest;
using zelko::testing::RowOf;
using zelko::testing::TestInstallationOptions;

// Runs the menu and the hot key handler as the module would and judges them by their result and by
// what they leave on the file list. This entry is placed on the list first, so a test can tell
// three outcomes apart: a program put in front of it, the list emptied, or nothing changed.
// Reading the list back also empties it, so every table case has to place the entry anew.
const ProgramName kOther{"USER", "OTHER", "OTHER", ""};

// Every program on the file list, the one to run first first; the list is emptied.
std::vector<std::string> take_all() {
  std::vector<std::string> names;
  // Taking an entry removes it, so the loop ends when the list is empty and nothing is left over
  // for the next case.
  while (std::optional<FileListEntry> e = take_next_program())
    names.push_back(program_of(*e).program);
  return names;
}

using MainMenuTest = ProgramTest;

TEST_F(MainMenuTest, ListsTheProgramsOverWhatIsOnScreen) {
  zelko::screen::canvas::text(12, 0, "UNDERNEATH LEFT", 0x07);
  // The popup covers column 40 but not the text at column 0, so one of the two stays visible while
  // the menu is open.
  zelko::screen::canvas::text(12, 40, "UNDERNEATH MIDDLE", 0x07);
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    for (const char* item : {"1  Abnormal and critical results report", "2  Error log",
                             "3  Spool queue", "4  Sign on", "5  Leave the station"}) {
      EXPECT_TRUE(shows(item)) << item << "\n" << screen_text();
    }
    EXPECT_TRUE(shows("Main menu"));
    EXPECT_TRUE(shows("Nobody is signed on"));
    EXPECT_TRUE(shows("UNDERNEATH LEFT"));  // outside the popup
    EXPECT_FALSE(shows("UNDERNEATH MIDDLE"));
    // The first item is the chosen one.
    const int r = RowOf(lab_.screen(), "1  Abnormal");
    // Column 30 lies within the item's row in the popup, so its colour tells whether the item is
    // chosen.
    EXPECT_EQ(lab_.screen().cell(r, 30).attr, lab_.session().station().popup_selected);
    lab_.screen().push_key(KEY_ESC);
  });
  EXPECT_EQ(mainmenu_doit(), 0);
  EXPECT_EQ(steps.ran(), steps.size());
  // The popup is gone.
  EXPECT_THAT(zelko::screen::screen_text(), HasSubstr("UNDERNEATH MIDDLE"));
}

// The five items wrap around: Up from the first reaches leaving, and Down from there the first
// again. Three Tabs reach the fourth item, the sign-on. A digit chooses at once, without Enter.
// Keys with no meaning are used up and ignored, and running out of input counts as ESC: result 0,
// list unchanged.
TEST_F(MainMenuTest, AChoicePutsItsProgramOnTheFileList) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    int result;
    std::vector<std::string> list;  // after a stand-in entry already on it
  } cases[] = {
      {"Enter on the first", {KEY_ENTER}, 1, {"ZELKO", "OTHER"}},
      {"Down to the error log", {KEY_DOWN, KEY_ENTER}, 1, {"ERRORLOG", "OTHER"}},
      {"the spool queue's digit", {'3'}, 1, {"SPOOLQ", "OTHER"}},
      {"Tab moves as Down", {KEY_TAB, KEY_TAB, KEY_TAB, KEY_ENTER}, 1, {"SIGNON", "OTHER"}},
      {"End and leaving", {KEY_END, KEY_ENTER}, 1, {}},
      {"Up wraps around to leaving", {KEY_UP, KEY_ENTER}, 1, {}},
      {"Down wraps around", {KEY_END, KEY_DOWN, KEY_ENTER}, 1, {"ZELKO", "OTHER"}},
      {"Home", {KEY_DOWN, KEY_DOWN, KEY_HOME, KEY_ENTER}, 1, {"ZELKO", "OTHER"}},
      {"ESC", {KEY_DOWN, KEY_ESC}, 0, {"OTHER"}},
      {"a digit with no item, then ESC", {'9', 'x', KEY_F2, KEY_ESC}, 0, {"OTHER"}},
      {"the end of input", {KEY_DOWN}, 0, {"OTHER"}},
  };
  for (const Case& c : cases) {
    zelko::services::request_program(entry_for(kOther));
    for (int key : c.keys) {
      // Codes below 0x100 are single characters and go in as typed text; larger ones go in as key
      // codes.
      if (key < 0x100) {
        lab_.screen().type_text(std::string(1, static_cast<char>(key)));
      } else {
        lab_.screen().push_key(key);
      }
    }
    EXPECT_EQ(mainmenu_doit(), c.result) << c.what;
    EXPECT_EQ(take_all(), c.list) << c.what;
    // No key may be left over, or it would act on the next case's menu.
    EXPECT_EQ(lab_.screen().keys_pending(), 0u) << c.what;
  }
}

TEST_F(MainMenuTest, AClickOnAnItemChoosesIt) {
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    const int r = RowOf(lab_.screen(), "2  Error log");
    // The row is -1 when the item is not on the screen; the step then ends before it clicks.
    ASSERT_GE(r, 0);
    lab_.screen().push_click(0, 0);  // outside: used up, nothing happens
    lab_.screen().push_click(r, 30);
  });
  EXPECT_EQ(mainmenu_doit(), 1);
  EXPECT_EQ(take_all(), std::vector<std::string>{"ERRORLOG"});
}

TEST_F(MainMenuTest, TheSignedOnTechnologistHeadsTheMenu) {
  zelko::testing::add_technologist("ANNA", "ANNA SMITH", "pw", 0, 1);
  lab_.sign_on("ANNA");
  // Takes the signed-on technologist from the session for the menu; the test calls it again after
  // the sign-off.
  mainmenu_set_tech();
  EXPECT_EQ(menu_technologist().code, "ANNA");
  EXPECT_EQ(menu_technologist().last_signon_name, "ANNA SMITH");
  lab_.screen().push_key(KEY_ESC);
  mainmenu_doit();
  EXPECT_TRUE(shows("Technologist ANNA")) << screen_text();

  lab_.session().sign_off();
  mainmenu_set_tech();
  EXPECT_EQ(menu_technologist().code, "");
  EXPECT_EQ(menu_technologist().last_signon_name, "ANNA SMITH");  // offered at the next sign-on
}

// Sets the first five hot keys and leaves the rest as they are. Single words name the menu's own
// choices, and "Report" shows that capitals are accepted; the second key gives a program by its
// three-part name instead. The options are built in a static method because the base class needs
// them before the object exists.
class HotKeyTest : public ProgramTest {
 protected:
  HotKeyTest() : ProgramTest(options()) {}
  static TestInstallationOptions options() {
    TestInstallationOptions o;
    o.settings = [](zelko::core::Settings& s) {
      s.hotkeys[0] = "errorlog";
      s.hotkeys[1] = "USER SPOOL SPOOLQ";
      s.hotkeys[2] = "Report";
      s.hotkeys[3] = "signon";
      s.hotkeys[4] = "leave";
    };
    return o;
  }
};

// Keys 0 to 4 act like the matching menu choices, leaving included, which empties the list. Unset
// keys and the numbers -1 and 20 return 0, leave the list alone and write nothing to the error
// log.
TEST_F(HotKeyTest, KeysFollowTheSettings) {
  struct Case {
    int number;
    int result;
    std::vector<std::string> list;  // after a stand-in entry already on it
  } cases[] = {
      {0, 1, {"ERRORLOG", "OTHER"}},
      {1, 1, {"SPOOLQ", "OTHER"}},
      {2, 1, {"ZELKO", "OTHER"}},
      {3, 1, {"SIGNON", "OTHER"}},
      {4, 1, {}},
      {5, 0, {"OTHER"}},
      {6, 0, {"OTHER"}},
      {19, 0, {"OTHER"}},
      {-1, 0, {"OTHER"}},
      {20, 0, {"OTHER"}},
  };
  for (const Case& c : cases) {
    zelko::services::request_program(entry_for(kOther));
    EXPECT_EQ(dohotkey(c.number), c.result) << c.number;
    EXPECT_EQ(take_all(), c.list) << c.number;
  }
  EXPECT_TRUE(lab_.error_log().empty());
}

}  // namespace
