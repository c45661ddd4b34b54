// The menu bar on a running form, as the report form uses it: its key handler hands every key
// it does not know to menubar_key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/screen/keys.h"
#include "tests/integration/screen/screen_fixture.h"

namespace zelko::screen::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The tests here open a bar from a text file, attach it to a small form and drive both with
// scripted input. Keys go from the headless backend to form_run, from there to FormKeys and on to
// menubar_key, which reports a choice through Command into the shared commands vector. Since that
// vector is a global, it is cleared in SetUp and again before each case of the table. The screen
// is sampled from the idle callback, because an open menu can only be seen while the form waits
// for input.
constexpr const char* kBar = R"(hint = "F10 Menu"
[[menu]]
title = "~Report"
  [[menu.item]]
  label = "~Run report"
  key = "F2"
  command = 2
  [[menu.item]]
  separator = true
  [[menu.item]]
  label = "~Back"
  key = "F4"
  command = 18
[[menu]]
title = "~Destination"
  [[menu.item]]
  label = "~Printer"
  key = "F5"
  command = 8
  [[menu.item]]
  label = "~Screen site"
  command = 19
[[key]]
key = "Alt-X"
command = 18
)";

std::vector<int> commands;
void Command(int command) { commands.push_back(command); }

// The result of menubar_key is passed on unchanged: 0 tells the form that the bar did not use the
// key.
int FormKeys(FormHandle, int key) { return menubar_key(key); }

class MenuBarTest : public ScreenTest {
 protected:
  // The base SetUp has to come first, since it resets the toolkit and installs the backend the
  // form is drawn on. The form starts at row 3, which leaves row 0 to the bar, and its single
  // field gives form_run something to wait on.
  void SetUp() override {
    ScreenTest::SetUp();
    commands.clear();
    ASSERT_EQ(menubar_open(write_file("ZELKO", kBar).c_str(), Command), 1) << last_menubar_error();
    const FormDef def = form_def_new();
    form_def_printf(def, "@p[0,0]Code @f[########]", nullptr, &string_funcs);
    form_def_finish(def);
    form_ = form_open(def);
    form_set_position(form_, 3, 2);
    form_set_width(form_, 40);
    form_set_height(form_, 3);
    form_set_key_handler(form_, FormKeys);
  }

  // Runs the form with the input and gives back the screen as it was at each wait.
  std::vector<std::string> run(const std::vector<InputEvent>& input) {
    std::vector<std::string> seen;
    size_t next = 0;
    // The callback runs whenever the form waits, and feeds one event per wait. When the input is
    // used up it pushes nothing and form_run returns. So n events give n + 1 screens, and seen[i]
    // is the screen after i events.
    screen().on_idle([&] {
      seen.push_back(screen().text());
      if (next < input.size()) {
        const InputEvent& e = input[next++];
        if (e.key == KEY_CLICK) {
          screen().push_click(e.row, e.column);
        } else {
          screen().push_key(e.key);
        }
      }
    });
    form_run(form_);
    return seen;
  }

  FormHandle form_ = 0;
};

TEST_F(MenuBarTest, TheBarShowsItsTitlesAndHint) {
  form_repaint(form_);
  const std::string bar = screen_row(0);
  // Two blanks come before each title: "Report" fills columns 2 to 7 and "Destination" columns 10
  // to 20. The clicks in the command table rely on these positions.
  EXPECT_EQ(bar.substr(0, 24), "  Report  Destination   ");
  // The hint is set at the right edge with one blank after it: nine characters from column 71 of
  // 80.
  EXPECT_EQ(bar.substr(80 - 9), "F10 Menu ");
  EXPECT_EQ(screen_cell(0, 2).attr, 0x74);  // the hot letter
  EXPECT_EQ(screen_cell(0, 3).attr, 0x70);
  menubar_close();
  EXPECT_EQ(screen_row(0), std::string(80, ' '));
  EXPECT_EQ(menubar_key(KEY_F2), 0);
}

struct CommandCase {
  const char* what;
  std::vector<InputEvent> input;
  std::vector<int> commands;
};

// Each case runs on the same form and bar, so a menu left open by one case would spoil the next;
// the check of row 1 catches that. Commands are compared as a whole list, which also shows a
// command delivered twice or in the wrong order.
TEST_F(MenuBarTest, KeysAndChoicesDeliverTheirCommands) {
  const std::vector<CommandCase> cases = {
      {"an item's key", {key(KEY_F2)}, {2}},
      {"a key bound without an item", {key(0x2D00)}, {18}},
      {"two keys", {key(KEY_F5), key(KEY_F4)}, {8, 18}},
      {"F10 and Enter choose the first item", {key(KEY_F10), key(KEY_ENTER)}, {2}},
      {"Down skips the separator", {key(KEY_F10), key(KEY_DOWN), key(KEY_ENTER)}, {18}},
      {"Up wraps to the last item", {key(KEY_F10), key(KEY_UP), key(KEY_ENTER)}, {18}},
      {"Right opens the next menu", {key(KEY_F10), key(KEY_RIGHT), key(KEY_ENTER)}, {8}},
      {"Left wraps to the last menu",
       {key(KEY_F10), key(KEY_LEFT), key(KEY_DOWN), key(KEY_ENTER)},
       {19}},
      {"Alt with a menu's letter", {key(0x2000), key(KEY_END), key(KEY_ENTER)}, {19}},
      {"an item's hot letter", {key(KEY_F10), key(key_for_char('b'))}, {18}},
      {"an item's key while the menu is open", {key(KEY_F10), key(KEY_F5)}, {8}},
      {"ESC closes without a command", {key(KEY_F10), key(KEY_ESC)}, {}},
      {"F10 closes the open menu", {key(KEY_F10), key(KEY_F10)}, {}},
      {"a click on a title, then on an item", {click_at(0, 12), click_at(3, 12)}, {19}},
      {"a click outside closes the menu", {click_at(0, 3), click_at(20, 60)}, {}},
      {"keys the bar does not know go to the form", {key(key_for_char('a'))}, {}},
  };
  for (const CommandCase& c : cases) {
    commands.clear();
    run(c.input);
    EXPECT_EQ(commands, c.commands) << c.what;
    // The top border of a pull-down lies on row 1, so a corner there means a menu is still open.
    EXPECT_EQ(screen_row(1).find("\u250C"), std::string::npos)
        << c.what << ": the pull-down stayed open";
  }
}

TEST_F(MenuBarTest, TheOpenMenuIsDrawnAndTakenAwayAgain) {
  const std::vector<std::string> seen = run({key(KEY_F10), key(KEY_DOWN), key(KEY_ESC)});
  // Three keys give four waits: closed, opened by F10, moved by Down, closed by ESC.
  ASSERT_EQ(seen.size(), 4u);
  const std::string& before = seen[0];
  const std::string& open = seen[1];
  EXPECT_THAT(open, HasSubstr("\u250C\u2500"));
  EXPECT_THAT(open, HasSubstr(" Run report   F2 "));
  EXPECT_THAT(open, HasSubstr("\u251C\u2500"));  // the separator
  // The keys line up in one column: "Run report" is 10 characters with 3 blanks after it, and
  // "Back" is 4 with 9, so both keys start 13 characters after the labels do.
  EXPECT_THAT(open, HasSubstr(" Back" + std::string(9, ' ') + "F4 "));
  EXPECT_EQ(seen[3], before);
  EXPECT_THAT(before, Not(HasSubstr("Run report")));
}

TEST_F(MenuBarTest, TheSelectedItemIsHighlighted) {
  std::vector<int> attrs;
  // Every wait adds two attributes, so the size tells which step has been reached: 2 is the closed
  // bar, 4 the menu opened by F10, 6 the selection after Down. Row 3 between the two cells is the
  // separator.
  screen().on_idle([&] {
    attrs.push_back(screen().cell(2, 3).attr);  // "Run report"
    attrs.push_back(screen().cell(4, 3).attr);  // "Back"
    if (attrs.size() == 2) screen().push_keys({KEY_F10});
    if (attrs.size() == 4) screen().push_keys({KEY_DOWN});
    if (attrs.size() == 6) screen().push_keys({KEY_ESC});
  });
  form_run(form_);
  ASSERT_GE(attrs.size(), 6u);
  EXPECT_EQ(attrs[2], 0x30);
  EXPECT_EQ(attrs[3], 0x70);
  EXPECT_EQ(attrs[4], 0x70);
  EXPECT_EQ(attrs[5], 0x30);
}

TEST_F(MenuBarTest, HotKeyItemsShowWhatTheirKeyRuns) {
  const char* bar = R"([[menu]]
title = "Hot ~keys"
  [[menu.item]]
  label = "Hot key ~0"
  key = "Ctrl-F1"
  command = 80
  hot_key = 0
  [[menu.item]]
  label = "Hot key 10"
  key = "Alt-F10"
  command = 90
  hot_key = 10
  [[menu.item]]
  label = "~Other"
  command = 7
)";
  // SetUp has already opened a bar; opening another file replaces it without a menubar_close.
  ASSERT_EQ(menubar_open(write_file("HOTKEYS", bar).c_str(), Command), 1) << last_menubar_error();
  // Without the station's titles the items are their labels alone.
  std::vector<std::string> seen = run({key(KEY_F10), key(KEY_ESC)});
  ASSERT_GE(seen.size(), 2u);
  EXPECT_THAT(seen[1], HasSubstr(" Hot key 0    Ctrl-F1 \u2502"));
  std::vector<int> asked;
  set_hot_key_titles([&asked](int number) {
    asked.push_back(number);
    return number == 0 ? std::string("Error log") : std::string();
  });
  seen = run({key(KEY_F10), key(KEY_ESC)});
  ASSERT_GE(seen.size(), 2u);
  // The notes stand in a column after the longest label; the keys stay at the right.
  EXPECT_THAT(seen[1],
              HasSubstr(" Hot key 0   Error log" + std::string(16, ' ') + "Ctrl-F1 \u2502"));
  EXPECT_THAT(seen[1], HasSubstr(" Hot key 10  no program on this key   Alt-F10 \u2502"));
  // An item with neither note nor key is still padded to the full width: 10 + 2 + 22 + 3 + 7 is 44
  // plus the closing blank, so 5 letters need 40 blanks.
  EXPECT_THAT(seen[1], HasSubstr(" Other" + std::string(40, ' ') + "\u2502"));
  EXPECT_THAT(asked, ::testing::Contains(10));
}

TEST_F(MenuBarTest, ACommandRunsAfterTheMenuHasClosed) {
  // It is static so that a lambda without captures can reach it, and starts as true so that a
  // command that never ran fails the test too.
  static bool open_during_command = true;
  ASSERT_EQ(
      menubar_open(
          write_file("ZELKO2", kBar).c_str(),
          [](int) { open_during_command = screen_row(2).find("Run report") != std::string::npos; }),
      1);
  run({key(KEY_F10), key(KEY_ENTER)});
  EXPECT_FALSE(open_during_command);
}

// The bar from SetUp is closed first, so that the unhandled F2 shows that the damaged file gave no
// bar of its own. A null path is refused with 0, like a file that cannot be read.
TEST_F(MenuBarTest, ADamagedOrMissingFileLeavesNoBar) {
  menubar_close();
  EXPECT_EQ(menubar_open(write_file("BAD", "[[menu]]\ntitle = 5\n").c_str(), Command), 0);
  EXPECT_THAT(last_menubar_error(), HasSubstr("BAD:2: menu 1: \"title\" must be a text"));
  EXPECT_EQ(menubar_key(KEY_F2), 0);
  EXPECT_EQ(menubar_open("/nonexistent/ZELKO", Command), 0);
  EXPECT_THAT(last_menubar_error(), HasSubstr("/nonexistent/ZELKO: No such file"));
  EXPECT_EQ(menubar_open(nullptr, Command), 0);
}

}  // namespace
}  // namespace zelko::screen::testing
