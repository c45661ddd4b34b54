// The installation template's screen libraries and menu bar, loaded with symbol lists of the
// names the module gives, and run on the headless screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/screen/keys.h"
#include "tests/integration/screen/screen_fixture.h"
#include "tests/support/paths.h"

namespace zelko::screen::testing {
namespace {

using ::testing::HasSubstr;

// Takes a path relative to the installation template. A bare testing:: here would name the
// enclosing zelko::screen::testing, so the call spells out the namespace from the root.
std::string template_file(const std::string& relative) {
  return (::zelko::testing::installation_template() / relative).string();
}

class InstallFilesTest : public ScreenTest {
 protected:
  // Opens the library, loads one screen and closes the library again; the form stays usable. On
  // failure it reports the library's error and returns 0, so a test should check the handle before
  // it relies on the form.
  FormHandle load(const std::string& file, const SymbolEntry* symbols, const char* name, int mode) {
    const ScreenLib library = screen_lib_open(template_file(file).c_str(), symbols);
    EXPECT_NE(library, 0u) << last_library_error();
    // Stops here so that a library that did not open is reported once, without a second failure
    // from screen_load.
    if (!library) return 0;
    const FormHandle form = screen_load(library, name, mode);
    EXPECT_NE(form, 0u) << last_library_error();
    screen_lib_close(library);
    return form;
  }

  // Comparing the whole list checks the number of fields, their order and their widths in one
  // step.
  std::vector<int> widths(FormHandle form) {
    std::vector<int> w;
    for (int i = 0; i < form_field_count(form); ++i) w.push_back(field_width(form, i));
    return w;
  }
};

TEST_F(InstallFilesTest, TheReportFormHasItsEightFields) {
  const FormHandle form = load("LAB/ABNORM/ZELKO.L01", kMainSymbols, "screen", 0);
  ASSERT_NE(form, 0u);
  EXPECT_EQ(widths(form), (std::vector<int>{8, 10, 10, 1, 1, 30, 10, 10}));
  // The preset text comes back as written, not filled with blanks to the field's 30 places.
  EXPECT_STREQ(field_get_text(form, 5), "Screen");
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(field_is_protected(form, i), 0) << i;  // the module protects the counters
    EXPECT_STREQ(field_get_text(form, i), i == 5 ? "Screen" : "") << i;
  }
  // The form is not run in this test, so it has to be painted before the screen can be read.
  form_repaint(form);
  const std::string text = screen_text();
  for (const char* label : {"Doctor or location code", "From date", "To date", "Abnormal results",
                            "Critical results", "Destination", "Results scanned", "Doctors printed",
                            "Abnormal and Critical Results Report", "F2 Run report", "\u221A"}) {
    EXPECT_THAT(text, HasSubstr(label));
  }
  // Row 0 stays free for the menu bar and row 24 for the status line; the form's frame fills
  // rows 1 to 23.
  EXPECT_EQ(screen_row(0), std::string(80, ' '));
  // The corner characters U+2554 and U+255A take three bytes each in UTF-8, so substr(0, 3) is
  // just the first column.
  EXPECT_EQ(screen_row(1).substr(0, 3), "\u2554");
  EXPECT_EQ(screen_row(23).substr(0, 3), "\u255A");
  EXPECT_EQ(screen_row(24), std::string(80, ' '));
  EXPECT_THAT(text, HasSubstr("Typing replaces a field"));
  EXPECT_THAT(text, HasSubstr("Ctrl-U clears it"));
}

TEST_F(InstallFilesTest, DownWalksTheReportFormInFieldOrder) {
  const FormHandle form = load("LAB/ABNORM/ZELKO.L01", kMainSymbols, "screen", 0);
  std::vector<int> order;
  // Each call notes the current field and presses Down, except the eighth, which adds no key and
  // so ends the run.
  screen().on_idle([&] {
    order.push_back(form_current_field(form));
    if (order.size() < 8) screen().push_key(KEY_DOWN);
  });
  form_run(form);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(InstallFilesTest, TheSignOnPopupHidesThePassword) {
  // The counter is shared with the key handler in the symbol list and has to start at 0 for the
  // count below.
  getpass_calls = 0;
  const FormHandle form = load("SCREENS/GETPASS.L01", kSignOnSymbols, "getpass_screen", 0);
  ASSERT_NE(form, 0u);
  EXPECT_EQ(widths(form), (std::vector<int>{30, 8}));
  screen().type_text("Ada");
  // Enter moves on from the name to the password field, so "pw1" goes into field 1.
  screen().push_key(KEY_ENTER);
  screen().type_text("pw1");
  std::string shown;
  // Copied while the popup is still waiting for keys, with both fields filled in.
  screen().on_idle([&] { shown = screen().text(); });
  form_run(form);
  // Three letters, Enter and three more characters make 7.
  EXPECT_EQ(getpass_calls, 7);  // the library's key handler saw every key
  EXPECT_THAT(shown, HasSubstr("Ada"));
  EXPECT_THAT(shown, ::testing::Not(HasSubstr("pw1")));
  EXPECT_THAT(shown, HasSubstr("Technologist sign-on"));
  EXPECT_THAT(shown, HasSubstr("F10 signs on"));
  // The field holds the password in full, filled with blanks to its eight places, though the
  // screen shows none of it.
  EXPECT_STREQ(field_get_text(form, 1), "pw1     ");
}

struct ConfirmCase {
  const char* file;
  const char* question;
};

TEST_F(InstallFilesTest, TheConfirmationsAnswerYesWithOneAndNoWithZero) {
  for (const ConfirmCase& c :
       {ConfirmCase{"SCREENS/CHKEXIT.L01", "Leave the abnormal results report?"},
        ConfirmCase{"SCREENS/CHKDOS.L01", "Leave to the DOS shell?"}}) {
    struct Run {
      std::vector<int> keys;
      int result;
    };
    // The letter n only moves to No, so it needs Enter to choose. ESC gives the same 0 as No.
    for (const Run& run : {Run{{KEY_ENTER}, 1}, Run{{KEY_RIGHT, KEY_ENTER}, 0}, Run{{KEY_ESC}, 0},
                           Run{{key_for_char('n'), KEY_ENTER}, 0}}) {
      // Each run loads the popup afresh, so an answer or a moved cursor does not carry over to the
      // next.
      reset();
      const FormHandle form = load(c.file, kPopupSymbols, "popup", 1);
      ASSERT_NE(form, 0u);
      EXPECT_EQ(form_field_count(form), 2);
      form_goto_field(form, 0);
      form_repaint(form);
      EXPECT_THAT(screen_text(), HasSubstr(c.question)) << c.file;
      for (int k : run.keys) screen().push_key(k);
      // A popup that ends without an answer would return 7, so a 0 is known to be a real one.
      form_set_result(form, 7);
      EXPECT_EQ(form_run(form), run.result) << c.file;
    }
  }
}

TEST_F(InstallFilesTest, TheConfirmationsTakeAClickOnTheirChoices) {
  const FormHandle form = load("SCREENS/CHKEXIT.L01", kPopupSymbols, "popup", 1);
  // The cell is read before the run, so the popup has to be painted first.
  form_repaint(form);
  // "No" lies on screen row 13, columns 43 to 49.
  EXPECT_EQ(screen_cell(13, 45).ch, 'N');
  screen().push_click(13, 44);
  form_set_result(form, 7);
  // If the click missed the choice, the script would run dry and the result would be the 7.
  EXPECT_EQ(form_run(form), 0);
}

TEST_F(InstallFilesTest, TheFaxPopupHasItsActionAndNumberFields) {
  const FormHandle form = load("SITES/USER/LOOKUP.L01", kLookupSymbols, "popup", 0);
  ASSERT_NE(form, 0u);
  ASSERT_EQ(form_field_count(form), 3);
  EXPECT_EQ(field_width(form, 2), 25);
  // Starts on the number field, so that the typed text goes there and not into the first field.
  EXPECT_EQ(form_goto_field(form, 2), 0);
  screen().type_text("+1 555 0100");
  screen().push_keys({KEY_UP, KEY_DOWN, KEY_DOWN, KEY_ENTER});
  form_set_result(form, 7);
  // Up from the number does nothing; Down goes to the action field, whose Enter gives 1.
  EXPECT_EQ(form_run(form), 1);
  // Only the start is compared, since the number takes 11 of the 25 places.
  EXPECT_THAT(std::string(field_get_text(form, 2)), ::testing::StartsWith("+1 555 0100"));
  form_repaint(form);
  EXPECT_THAT(screen_text(), HasSubstr("Create FAX site"));
  EXPECT_THAT(screen_text(), HasSubstr("FAX number"));
}

TEST_F(InstallFilesTest, TheMenuBarBindsTheReportsCommands) {
  // Static, so that the lambda can use it without a capture and still convert to a plain function
  // pointer. It keeps its contents between runs of the test, hence the clear.
  static std::vector<int> got;
  got.clear();
  // The path names the menu bar file without an extension; a return of 1 means that it was opened.
  ASSERT_EQ(menubar_open(template_file("LAB/ABNORM/ZELKO").c_str(),
                         [](int command) { got.push_back(command); }),
            1)
      << last_menubar_error();
  // Several keys may give the same command: F4, Alt-X and Alt-Q all send 18.
  const std::map<std::string, int> expected = {
      {"F1", 4},       {"F2", 2},     {"F3", 11},      {"F4", 18},       {"Alt-X", 18},
      {"F5", 8},       {"F6", 19},    {"F7", 24},      {"F8", 5},        {"Shift-F8", 6},
      {"Shift-F9", 7}, {"F9", 3},     {"Ctrl-F1", 80}, {"Ctrl-F10", 89}, {"Alt-F1", 90},
      {"Alt-F10", 99}, {"Alt-Q", 18},
  };
  for (const auto& [name, command] : expected) {
    got.clear();
    // The result of key_from_name is dereferenced unchecked, so each name in the table must be one
    // it knows.
    EXPECT_EQ(menubar_key(*key_from_name(name)), 1) << name;
    // The list was cleared just before, so this also shows that the key sent its command once and
    // no other.
    EXPECT_EQ(got, std::vector<int>{command}) << name;
  }
  // 0 says that the menu bar did not take the key, and no command is sent for it.
  EXPECT_EQ(menubar_key(KEY_ESC), 0);
  EXPECT_EQ(menubar_key(KEY_ENTER), 0);
  // The test opens no form, so what stands in row 0 was painted by the menu bar itself.
  const std::string bar = screen_row(0);
  for (const char* title :
       {"Report", "Destination", "Technologist", "Go", "Hot keys", "Help", "F1 Help  F10 Menu"}) {
    EXPECT_THAT(bar, HasSubstr(title));
  }
}

}  // namespace
}  // namespace zelko::screen::testing
