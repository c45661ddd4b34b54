// The menu bar file parser: menus, items, hot letters, keys and commands, and its faults with
// file and line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/screen/keys.h"
#include "host/screen/menubar.h"
#include "tests/support/test_names.h"

namespace zelko::screen {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Covers one complete file: two menus, a separator, a marked and an unmarked hot letter, and keys
// bound both in an item and in a [[key]] table of their own.
TEST(ParseMenuBar, ReadsMenusItemsAndKeys) {
  const char* text = R"(hint = "F10 Menu"
colours = { bar = 0x30 }
[[menu]]
title = "~Report"
  [[menu.item]]
  label = "~Run report"
  key = "F2"
  command = 2
  [[menu.item]]
  separator = true
  [[menu.item]]
  label = "Sign o~ff"
  command = 6
[[menu]]
title = "Go"
  [[menu.item]]
  label = "Main menu"
  key = "Shift-F9"
  command = 3
[[key]]
key = "Alt-X"
command = 18
)";
  auto bar = parse_menu_bar(text, "ZELKO");
  ASSERT_TRUE(bar) << bar.message();
  EXPECT_EQ(bar->hint, "F10 Menu");
  EXPECT_EQ(bar->colours.bar, 0x30);
  // The text sets only the bar colour, so this is the default that stays in place for a colour
  // left out.
  EXPECT_EQ(bar->colours.hot, 0x74);
  ASSERT_EQ(bar->menus.size(), 2u);
  const Menu& report = bar->menus[0];
  EXPECT_EQ(report.title, "Report");
  EXPECT_EQ(report.hot, 'R');
  ASSERT_EQ(report.items.size(), 3u);
  EXPECT_EQ(report.items[0].label, "Run report");
  EXPECT_EQ(report.items[0].key, KEY_F2);
  EXPECT_TRUE(report.items[1].separator);
  // The hot letter is stored as a capital though the label has a small f. hot_at counts in the
  // label without its '~': in "Sign off" the first f is at index 6.
  EXPECT_EQ(report.items[2].hot, 'F');
  EXPECT_EQ(report.items[2].hot_at, 6);
  EXPECT_EQ(report.items[2].key, 0);
  EXPECT_EQ(bar->menus[1].hot, 'G');  // the first letter when none is marked
  // command_for finds keys bound to items and keys from a [[key]] table alike. 0x5C00 is Shift-F9
  // and 0x2D00 is Alt-X. An unbound key gives 0, which cannot be mistaken for a command because
  // commands start at 1.
  EXPECT_EQ(bar->command_for(KEY_F2), 2);
  EXPECT_EQ(bar->command_for(0x5C00), 3);
  EXPECT_EQ(bar->command_for(0x2D00), 18);
  EXPECT_EQ(bar->command_for(KEY_F3), 0);
}

// A bar with one menu and one item; the marker lines go into the item (line 5) or after it.
std::string bar_with(const std::string& item_line, const std::string& tail = "") {
  return "[[menu]]\n"             // 1
         "title = \"~Report\"\n"  // 2
         "[[menu.item]]\n"        // 3
         "label = \"~Run\"\n"     // 4
         "command = 2\n" +        // 5
         item_line +
         "\n" + tail;  // 6, then 7...
}

// line counts from 1. message is only the part of the fault text that has to occur, while what
// names the test and so must differ from case to case.
struct FaultCase {
  const char* what;
  std::string text;
  int line;
  const char* message;
};

class MenuFault : public ::testing::TestWithParam<FaultCase> {};

std::string fault_case_name(const ::testing::TestParamInfo<FaultCase>& info) {
  return zelko::testing::test_name(info.param.what);
}

TEST_P(MenuFault, NamesFileLineAndFault) {
  const FaultCase& c = GetParam();
  auto bar = parse_menu_bar(c.text, "LAB/ABNORM/ZELKO");
  ASSERT_FALSE(bar) << c.what;
  EXPECT_THAT(bar.message(), StartsWith("LAB/ABNORM/ZELKO:" + std::to_string(c.line) + ": "))
      << c.what;
  EXPECT_THAT(bar.message(), HasSubstr(c.message)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MenuFault,
    ::testing::Values(
        FaultCase{"bad TOML", "[[menu]\n", 1, "not valid TOML"},
        FaultCase{"no menus", "hint = \"x\"\n", 1, "no \"menu\" table"},
        FaultCase{"unknown key", bar_with("colour = 1"), 6, "unknown key \"colour\""},
        FaultCase{"unknown key name", bar_with("key = \"F13\""), 6, "\"F13\" is not a key name"},
        FaultCase{"F10 belongs to the bar", bar_with("key = \"F10\""), 6,
                  "\"F10\" opens the menu bar"},
        FaultCase{"ESC belongs to the forms", bar_with("key = \"Esc\""), 6,
                  "\"Esc\" belongs to the forms"},
        FaultCase{"a key bound twice",
                  bar_with("key = \"F2\"", "[[key]]\nkey = \"F2\"\ncommand = 3\n"), 8,
                  "F2 is already bound on line 6"},
        FaultCase{"Alt with a menu's letter",
                  bar_with("", "[[key]]\nkey = \"Alt-R\"\ncommand = 3\n"), 8,
                  "Alt-R opens the menu \"Report\""},
        FaultCase{"command out of range", bar_with("", "[[key]]\nkey = \"F3\"\ncommand = 0\n"), 9,
                  "\"command\" must be a whole number from 1 to 32767"},
        FaultCase{"missing command", "[[menu]]\ntitle = \"A\"\n[[menu.item]]\nlabel = \"x\"\n", 3,
                  "the key \"command\" is missing"},
        FaultCase{"two hot letters", "[[menu]]\ntitle = \"~A~B\"\n", 2,
                  "one hot letter with '~', not two"},
        FaultCase{"hot letter not a letter", "[[menu]]\ntitle = \"A~ \"\n", 2,
                  "'~' must stand before a letter or digit"},
        FaultCase{
            "two menus on one letter",
            bar_with("", "[[menu]]\ntitle = \"~Run\"\n[[menu.item]]\nlabel=\"x\"\ncommand=1\n"), 8,
            "Alt-R already opens the menu \"Report\""},
        FaultCase{"one hot letter twice in a menu",
                  bar_with("", "[[menu.item]]\nlabel = \"~Return\"\ncommand = 3\n"), 8,
                  "the hot letter R already chooses \"Run\""},
        FaultCase{"separator with a label",
                  "[[menu]]\ntitle = \"A\"\n[[menu.item]]\n"
                  "separator = true\nlabel = \"x\"\n",
                  3, "a separator takes no label"},
        FaultCase{"menu with only separators",
                  "[[menu]]\ntitle = \"A\"\n[[menu.item]]\nseparator = true\n", 1,
                  "the menu has no item to choose"},
        FaultCase{"bar too wide",
                  "hint = \"" + std::string(60, 'h') + "\"\n" + bar_with("") +
                      "[[menu]]\ntitle = \"Destination\"\n[[menu.item]]\nlabel=\"x\"\ncommand=1\n",
                  1, "the menu titles and the hint take 84 columns; the bar has 80"}),
    fault_case_name);

TEST(ParseMenuBar, SurvivesGarbage) {
  // Each text fails for a different reason: no content, a number in place of the menu tables, an
  // item without any keys, an empty title, bytes that are not UTF-8, and a key given as a number.
  // Each has to come back as a fault that starts with the file's name.
  for (const std::string& text :
       {std::string(""), std::string("menu = 3"), std::string("[[menu]]\n[[menu.item]]\n"),
        std::string("[[menu]]\ntitle = \"\"\n"), std::string("\x80\x81"),
        std::string("[[key]]\nkey = 5\ncommand = 1\n")}) {
    auto bar = parse_menu_bar(text, "ZELKO");
    EXPECT_FALSE(bar) << ::testing::PrintToString(text);
    EXPECT_THAT(bar.message(), StartsWith("ZELKO:"));
  }
}

}  // namespace
}  // namespace zelko::screen
