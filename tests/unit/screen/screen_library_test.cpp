// The screen library parser on text: a good library resolves every name; each fault is
// reported with file, line and what is wrong.
#include "host/screen/screen_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/screen/screen_fixture.h"
#include "tests/support/test_names.h"

namespace zelko::screen {
namespace {

using ::testing::HasSubstr;
using testing::kMainSymbols;
using testing::kPopupSymbols;
using ::testing::StartsWith;

// The screens sit at both ends of the rules. The first leaves some keys out and gives others: the
// first text has no colour, the second has 0x13, and the first field has neither text nor
// protected. The second screen fills all 80 x 25 cells from row 0, column 0, and is accepted with
// the border "NULL". The check mark is written here as UTF-8, so the test also covers its
// conversion to one byte.
constexpr const char* kGood = R"(# two screens
[[screen]]
name = "screen"
row = 2
column = 1
width = 40
height = 6
border = "bd_prompt"
window_class = "sedwin_Class"
key_handler = "NULL"
title = "Report"
colours = { regular = 0x70, background = 0x17, selected = 0x1E, border = 0x1F }

[[screen.text]]
row = 1
column = 2
text = "Code"
[[screen.text]]
row = 2
column = 2
text = "Mark √"
colour = 0x13

[[screen.field]]
row = 1
column = 10
width = 8
funcs = "my_string_funcs"
[[screen.field]]
row = 2
column = 10
width = 1
funcs = "my_string_funcs"
text = "√"
protected = true
colours = { regular = 0x1B, selected = 0x1B }

[[screen]]
name = "second"
row = 0
column = 0
width = 80
height = 25
border = "NULL"
window_class = "sedwin_Class"
)";

// Names in the text must come back as the addresses of the real objects, so the pointer checks
// compare identity and not content. The layout reference taken below points into the library,
// which therefore has to live to the end of the test.
TEST(ParseScreenLibrary, ReadsScreensAndResolvesNames) {
  auto library = parse_screen_library(kGood, "ZELKO.L01", kMainSymbols);
  ASSERT_TRUE(library) << library.message();
  // The indexing and find calls that follow rely on these sizes; an ASSERT ends the test here
  // instead of letting them read past a short vector or through a null pointer.
  ASSERT_EQ(library->screens.size(), 2u);
  const ScreenTemplate* screen = library->find("screen");
  ASSERT_NE(screen, nullptr);
  const FormLayout& l = screen->layout;
  EXPECT_EQ(l.row, 2);
  EXPECT_EQ(l.column, 1);
  EXPECT_EQ(l.width, 40);
  EXPECT_EQ(l.height, 6);
  EXPECT_EQ(l.border, &bd_prompt);
  EXPECT_EQ(l.window_class, &sedwin_Class);
  EXPECT_EQ(l.key_handler, nullptr);  // "NULL" stands for none
  EXPECT_EQ(l.mouse, nullptr);
  EXPECT_EQ(l.title, "Report");
  EXPECT_EQ(l.regular, 0x70);
  EXPECT_EQ(l.background, 0x17);
  EXPECT_EQ(l.selected, 0x1E);
  EXPECT_EQ(l.border_colour, 0x1F);
  ASSERT_EQ(l.texts.size(), 2u);
  EXPECT_EQ(l.texts[1].text, "Mark \xFB");  // the check mark is byte 251 in memory
  EXPECT_EQ(l.texts[1].colour, 0x13);
  // The first text gives no colour and gets a marker value, which lets the form's own colour
  // apply; 0x13 on the second shows that a given colour is kept.
  EXPECT_EQ(l.texts[0].colour, kUseFormColour);
  ASSERT_EQ(l.fields.size(), 2u);
  EXPECT_EQ(l.fields[0].width, 8);
  EXPECT_EQ(l.fields[0].funcs, &testing::kMyStringFuncs);
  EXPECT_FALSE(l.fields[0].is_protected);
  // Comparing as a C string also checks that the one-character text is followed by a NUL, although
  // the field is only 1 wide.
  EXPECT_STREQ(l.fields[1].text.data(), "\xFB");
  EXPECT_TRUE(l.fields[1].is_protected);
  EXPECT_EQ(l.fields[1].regular, 0x1B);
  EXPECT_EQ(library->find("second")->layout.border, nullptr);
  // An unknown name is a null pointer and not an error, so callers of find have to check the
  // result.
  EXPECT_EQ(library->find("third"), nullptr);
}

// Handler names resolve against the symbol list that is passed in, here a different one from the
// main list. This covers what the first test leaves null or unset: a real key handler, a mouse
// handler and a menu value.
TEST(ParseScreenLibrary, ResolvesHandlersAndMenuValues) {
  const char* text = R"(
[[screen]]
name = "popup"
row = 10
column = 20
width = 30
height = 3
border = "bd_1"
window_class = "sedwin_Class"
key_handler = "popup_special"
mouse_handler = "sedmou_GreedyClick"
[[screen.field]]
row = 1
column = 2
width = 5
funcs = "my_gmenu_funcs"
text = " Yes "
menu_value = 1
)";
  auto library = parse_screen_library(text, "CHKEXIT.L01", kPopupSymbols);
  ASSERT_TRUE(library) << library.message();
  const FormLayout& l = library->find("popup")->layout;
  EXPECT_EQ(l.border, &bd_1);
  EXPECT_EQ(l.key_handler, &testing::popup_special);
  EXPECT_EQ(l.mouse, &sedmou_GreedyClick);
  EXPECT_EQ(l.fields[0].menu_value, 1);
  EXPECT_EQ(l.fields[0].funcs, &testing::kMyGmenuFuncs);
}

// A one-screen library with a line of ours put in where the marker is.
std::string with(const std::string& screen_line, const std::string& field_lines = "") {
  return "[[screen]]\n"                         // line 1
         "name = \"s\"\n"                       // 2
         "row = 5\n"                            // 3
         "column = 5\n"                         // 4
         "width = 20\n"                         // 5
         "height = 4\n"                         // 6
         "border = \"bd_prompt\"\n"             // 7
         "window_class = \"sedwin_Class\"\n" +  // 8
         screen_line +
         "\n" +                             // 9
         "[[screen.field]]\n"               // 10
         "row = 1\n"                        // 11
         "column = 1\n"                     // 12
         "width = 8\n"                      // 13
         "funcs = \"my_string_funcs\"\n" +  // 14
         field_lines +
         "\n";  // 15
}

// One faulty text and what the parser must say about it. The line counts from 1 within text, and
// message needs to be only a part of the report, so the rest of the wording may change without
// touching the case.
struct FaultCase {
  const char* what;
  std::string text;
  int line;
  const char* message;
};

// Adds no state; it exists so that both suites below, Faults and Geometry, run the same test body.
class LibraryFault : public ::testing::TestWithParam<FaultCase> {};

// GoogleTest requires distinct names within a suite, so two cases of one suite must not have
// descriptions that turn into the same name.
std::string fault_case_name(const ::testing::TestParamInfo<FaultCase>& info) {
  return zelko::testing::test_name(info.param.what);
}

TEST_P(LibraryFault, NamesFileLineAndFault) {
  const FaultCase& c = GetParam();
  auto library = parse_screen_library(c.text, "LAB/ABNORM/ZELKO.L01", kMainSymbols);
  ASSERT_FALSE(library) << c.what;
  EXPECT_THAT(library.message(),
              StartsWith("LAB/ABNORM/ZELKO.L01:" + std::to_string(c.line) + ": "))
      << c.what;
  EXPECT_THAT(library.message(), HasSubstr(c.message)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LibraryFault,
    ::testing::Values(
        FaultCase{"bad TOML", "[[screen]\nname = \"s\"\n", 1, "not valid TOML"},
        FaultCase{"bad TOML later", with("title = \"unterminated"), 9, "not valid TOML"},
        FaultCase{"no screens", "# nothing\n", 1, "no \"screen\" table"},
        FaultCase{"unknown top-level key", "version = 2\n" + with(""), 1,
                  "unknown key \"version\""},
        FaultCase{"unknown screen key", with("colour = 3"), 9, "unknown key \"colour\""},
        FaultCase{"unknown field key", with("", "widht = 3"), 15, "unknown key \"widht\""},
        FaultCase{"missing field width",
                  "[[screen]]\nname = \"s\"\nrow = 5\ncolumn = 5\nwidth = 20\nheight = 4\n"
                  "border = \"bd_prompt\"\nwindow_class = \"sedwin_Class\"\n"
                  "[[screen.field]]\nrow = 1\ncolumn = 1\nfuncs = \"my_string_funcs\"\n",
                  9, "field 0 of screen \"s\": the key \"width\" is missing"},
        FaultCase{"missing screen name", "[[screen]]\nrow = 1\n", 1, "the key \"name\" is missing"},
        FaultCase{"missing border",
                  "[[screen]]\nname = \"s\"\nrow = 5\ncolumn = 5\nwidth = 20\nheight = 4\n"
                  "window_class = \"sedwin_Class\"\n",
                  1, "the key \"border\" is missing"},
        FaultCase{"name not in the list", with("", "variable = \"code\""), 15,
                  "\"code\" is not in the symbol list"},
        FaultCase{"funcs not in the list",
                  "[[screen]]\nname = \"s\"\nrow = 5\ncolumn = 5\nwidth = 20\nheight = 4\n"
                  "border = \"bd_prompt\"\nwindow_class = \"sedwin_Class\"\n"
                  "[[screen.field]]\nrow = 1\ncolumn = 1\nwidth = 8\nfuncs = \"string_funcs\"\n",
                  13, "\"string_funcs\" is not in the symbol list"},
        FaultCase{"name in the wrong section", with("key_handler = \"bd_prompt\""), 9,
                  "\"bd_prompt\" is a border ($5), not a key handler ($2)"},
        FaultCase{"user value for a window class",
                  "[[screen]]\nname = \"s\"\nrow = 5\ncolumn = 5\nwidth = 20\nheight = 4\n"
                  "border = \"bd_prompt\"\nwindow_class = \"NULL\"\n",
                  8, "\"NULL\" is a user value ($9), not a window class ($10)"}),
    fault_case_name);

// The geometry faults need their own texts: a key cannot appear twice in one table.
INSTANTIATE_TEST_SUITE_P(
    Geometry, LibraryFault,
    ::testing::Values(
        FaultCase{
            "field past the right edge",
            "[[screen]]\nname = \"s\"\nrow = 5\ncolumn = 5\nwidth = 20\nheight = 4\n"
            "border = \"bd_prompt\"\nwindow_class = \"sedwin_Class\"\n"
            "[[screen.field]]\nrow = 1\ncolumn = 15\nwidth = 8\nfuncs = \"my_string_funcs\"\n",
            9, "the field takes columns 15 to 22, outside the screen's 20 columns"},
        FaultCase{"field row below the screen",
                  "[[screen]]\nname = \"s\"\nrow = 5\ncolumn = 5\nwidth = 20\nheight = 4\n"
                  "border = \"bd_prompt\"\nwindow_class = \"sedwin_Class\"\n"
                  "[[screen.field]]\nrow = 4\ncolumn = 1\nwidth = 8\nfuncs = \"my_string_funcs\"\n",
                  10, "\"row\" must be a whole number from 0 to 3"},
        FaultCase{"screen off the 80x25 screen",
                  "[[screen]]\nname = \"s\"\nrow = 20\ncolumn = 5\nwidth = 20\nheight = 4\n"
                  "border = \"bd_prompt\"\nwindow_class = \"sedwin_Class\"\n",
                  1, "rows 19 to 25 and columns 4 to 25, outside the 80 x 25 screen"},
        FaultCase{"text past the right edge",
                  "[[screen]]\nname = \"s\"\nrow = 5\ncolumn = 5\nwidth = 20\nheight = 4\n"
                  "border = \"bd_prompt\"\nwindow_class = \"sedwin_Class\"\n"
                  "[[screen.text]]\nrow = 0\ncolumn = 10\ntext = \"far too long a text\"\n",
                  12, "runs past the screen's right edge"},
        FaultCase{"overlapping fields",
                  with("",
                       "[[screen.field]]\nrow = 1\ncolumn = 5\nwidth = 3\n"
                       "funcs = \"my_string_funcs\""),
                  15, "field 1 of screen \"s\": the field overlaps field 0"},
        FaultCase{"two screens of one name", with("") + with(""), 16,
                  "a second screen of that name"},
        FaultCase{"initial text too long", with("", "text = \"123456789\""), 15,
                  "\"text\" is longer than 8 characters"},
        FaultCase{"character outside code page 437", with("title = \"10 \u20AC\""), 9,
                  "U+20AC, which code page 437 cannot show"},
        FaultCase{"title wider than the screen", with("title = \"a title that is far too wide\""),
                  9, "the title is wider than the screen"},
        FaultCase{"wrong type", with("", "menu_value = \"1\""), 15,
                  "\"menu_value\" must be a whole number"},
        FaultCase{"colour out of range", with("colours = { regular = 256 }"), 9,
                  "\"regular\" must be a whole number "
                  "from 0 to 255"},
        FaultCase{"protected not a boolean", with("", "protected = 1"), 15,
                  "\"protected\" must be true or false"},
        FaultCase{"fields not a table list", with("text = 3"), 9,
                  "\"text\" must be written as a list of tables"}),
    fault_case_name);

// Input that is broken in form must end in an ordinary error that names the file, without a crash
// or an accepted library. The wording and line are left open here; the fault cases above pin those
// down.
TEST(ParseScreenLibrary, SurvivesGarbage) {
  // The inputs cover an empty text, NUL bytes, tables without keys, a negative row, a number too
  // large for 64 bits, a plain table or a list of numbers where a list of tables belongs, an empty
  // inline field, and bytes that are not UTF-8. The NUL bytes need the explicit length 3; built
  // from the bare literal the string would be empty and repeat the first input.
  const std::vector<std::string> inputs = {
      "",
      std::string("\0\0\0", 3),
      "[[screen]]\n[[screen.field]]\n[[screen.field]]\n",
      "[[screen]]\nname = \"x\"\nrow = -1\n",
      "[[screen]]\nname = \"x\"\nrow = 99999999999999999999\n",
      "[screen]\nname = 1\n",
      "screen = [1, 2]\n",
      "[[screen]]\nname=\"a\"\nrow=1\ncolumn=1\nwidth=3\nheight=3\nborder=\"bd_prompt\"\n"
      "window_class=\"sedwin_Class\"\nfield = [{}]\n",
      "\xff\xfe[[screen]]",
  };
  for (const std::string& text : inputs) {
    auto library = parse_screen_library(text, "x.L01", kMainSymbols);
    // PrintToString escapes unprintable bytes, so the failing input can be recognised in the
    // output.
    EXPECT_FALSE(library) << ::testing::PrintToString(text);
    EXPECT_THAT(library.message(), StartsWith("x.L01:"));
  }
}

// The list is ended by a marker entry and not by a length, so an empty list still has one element.
// The text itself is good, which leaves name lookup as the only cause of failure; border is the
// first name in it that has to be resolved, and it is the one reported.
TEST(ParseScreenLibrary, EmptySymbolListResolvesNothing) {
  const SymbolEntry none[] = {ZELKO_SYMBOL_END};
  auto library = parse_screen_library(with(""), "x.L01", none);
  ASSERT_FALSE(library);
  EXPECT_THAT(library.message(), HasSubstr("\"bd_prompt\" is not in the symbol list"));
}

}  // namespace
}  // namespace zelko::screen
