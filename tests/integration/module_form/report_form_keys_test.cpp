// The report form's own keys, typed at the running form: the markers, the cursor keys, ESC and
// the messages with their tones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "module/entry/module_state.h"
#include "module/form/report_form.h"
#include "platform/platform.h"
#include "tests/integration/module_form/module_steps.h"
#include "tests/support/test_installation.h"

using ::testing::HasSubstr;
using ::testing::Not;
using zelko::testing::IdleSteps;
using zelko::testing::TestInstallation;

namespace {

// The cast is needed because the mark's code, 251, lies above the range of a signed char; compared
// as a one-character string, it matches a marker field's text.
const std::string kMark(1, static_cast<char>(CHECK_MARK));

// Call this from a step, while the form is running and report_form refers to it.
std::string FieldText(int field) { return field_get_text(report_form, field); }

// The number counts from 1 and get_message from 0, so message 4 is asked for as 3.
std::string Message(TestInstallation& lab, int number) {
  char text[41] = {};
  lab.context()->get_message(number - 1, text, 41);
  return text;
}

// The marker fields after typing keys on one of them.
struct MarkerCase {
  const char* name;
  int field;  // where the keys are typed
  std::vector<int> keys;
  bool critical;  // the check mark afterwards on field 4
};

// The two markers act as a pair with the mark on exactly one, at the start on abnormal. Space
// moves it to the field the cursor is on: Space on critical, Shift-Tab and Space again takes it
// there and back. Other keys are used up without effect.
TEST(ReportFormKeys, MarkersMoveButNeverClear) {
  const MarkerCase cases[] = {
      {"Space on critical moves the mark", FIELD_CRITICAL, {KEY_SPACE}, true},
      {"Space on abnormal keeps it there", FIELD_ABNORMAL, {KEY_SPACE}, false},
      {"Space twice stays", FIELD_CRITICAL, {KEY_SPACE, KEY_SPACE}, true},
      {"and back", FIELD_CRITICAL, {KEY_SPACE, KEY_SHIFT_TAB, KEY_SPACE}, false},
      {"letters are used up", FIELD_ABNORMAL, {'x' | 0x2D00, 'A' | 0x1E00}, false},
      {"Backspace and Del are used up", FIELD_ABNORMAL, {KEY_BACKSPACE, KEY_DEL}, false},
      {"a letter on the empty marker does not mark it", FIELD_CRITICAL, {'y' | 0x1500}, false},
  };
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestInstallation lab;
    std::string abnormal, critical;
    // -1 is also what MarksOnLine returns for a label it cannot find, so neither a step that never
    // ran nor a missing line can pass as a count of 0.
    int abnormal_marks = -1, critical_marks = -1;
    IdleSteps steps(lab.screen());
    steps.then([&] {
      // A failed ASSERT inside a step leaves only the step, not the test, so what follows still
      // runs.
      ASSERT_EQ(form_goto_field(report_form, c.field), 0);
      // Queued keys are handled after this step returns, which is why the results are read in the
      // next one.
      for (int key : c.keys) lab.screen().push_key(key);
    });
    steps.then([&] {
      abnormal = FieldText(FIELD_ABNORMAL);
      critical = FieldText(FIELD_CRITICAL);
      // The marks are counted on the screen as well as read from the fields, so a mark that moved
      // in the data but was not redrawn is caught.
      abnormal_marks = zelko::testing::MarksOnLine(lab.screen(), "Abnormal results");
      critical_marks = zelko::testing::MarksOnLine(lab.screen(), "Critical results");
    });
    lab.run_module();
    ASSERT_EQ(steps.ran(), 2u);
    EXPECT_EQ(critical, c.critical ? kMark : "");
    EXPECT_EQ(abnormal, c.critical ? "" : kMark);
    EXPECT_EQ(critical_marks, c.critical ? 1 : 0);
    EXPECT_EQ(abnormal_marks, c.critical ? 0 : 1);
  }
}

// The screen cell of the marker on the line holding the label: between its brackets.
std::pair<int, int> MarkerCell(const zelko::screen::HeadlessBackend& screen,
                               const std::string& label) {
  for (int r = 0; r < 25; ++r) {
    if (screen.row(r).find(label) == std::string::npos) continue;
    // Starts at 1 and stops at 78 so that both neighbours are inside the row. The first cell with
    // a bracket on each side wins; if there is none, the result is {-1, -1}.
    for (int c = 1; c + 1 < 80; ++c) {
      if (screen.cell(r, c - 1).ch == '[' && screen.cell(r, c + 1).ch == ']') return {r, c};
    }
  }
  return {-1, -1};
}

TEST(ReportFormKeys, ClickOnAMarkerMovesTheMark) {
  TestInstallation lab;
  std::string abnormal, critical;
  int field = -1;
  IdleSteps steps(lab.screen());
  steps.then([&] {
    // The position is taken from the screen as drawn, so the test holds if the form's layout
    // moves.
    const auto [row, column] = MarkerCell(lab.screen(), "Critical results");
    // Keeps a marker that was not found from being clicked at -1, -1.
    ASSERT_GE(row, 0);
    lab.screen().push_click(row, column);
  });
  steps.then([&] {
    field = form_current_field(report_form);
    abnormal = FieldText(FIELD_ABNORMAL);
    critical = FieldText(FIELD_CRITICAL);
  });
  lab.run_module();
  EXPECT_EQ(field, FIELD_CRITICAL);
  EXPECT_EQ(critical, kMark);
  EXPECT_EQ(abnormal, "");
}

// Where the cursor is after a key typed on a field.
struct MoveCase {
  const char* name;
  int from;
  int key;
  int to;
};

TEST(ReportFormKeys, CursorKeys) {
  const MoveCase cases[] = {
      {"Enter moves on", FIELD_CODE, KEY_ENTER, FIELD_START_DATE},
      {"Enter on the destination wraps past the counters", FIELD_SITE, KEY_ENTER, FIELD_CODE},
      {"End goes to the destination", FIELD_CODE, KEY_END, FIELD_SITE},
      {"Home goes to the first field", FIELD_SITE, KEY_HOME, FIELD_CODE},
      {"Tab", FIELD_START_DATE, KEY_TAB, FIELD_END_DATE},
      {"Shift-Tab", FIELD_END_DATE, KEY_SHIFT_TAB, FIELD_START_DATE},
      {"ESC stays", FIELD_END_DATE, KEY_ESC, FIELD_END_DATE},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestInstallation lab;
    int at = -1;
    IdleSteps steps(lab.screen());
    steps.then([&] {
      // Every case starts from a fresh form, so the cursor has to be put on its field before the
      // key is queued.
      ASSERT_EQ(form_goto_field(report_form, c.from), 0);
      lab.screen().push_key(c.key);
    });
    steps.then([&] { at = form_current_field(report_form); });
    lab.run_module();
    ASSERT_EQ(steps.ran(), 2u) << "the form ended";
    EXPECT_EQ(at, c.to);
  }
}

TEST(ReportFormKeys, EscNeverLeavesTheForm) {
  TestInstallation lab;
  IdleSteps steps(lab.screen());
  bool still_running = false;
  // report_form is nonzero only while the form is up, so reading it in a step after the three keys
  // shows whether any of them ended it.
  steps.keys({KEY_ESC, KEY_ESC, KEY_ESC}).then([&] { still_running = report_form != 0; });
  lab.run_module();
  EXPECT_TRUE(still_running);
  EXPECT_EQ(steps.ran(), 2u);
}

TEST(ReportFormKeys, CodeFieldTakesTyping) {
  TestInstallation lab;
  std::string code;
  IdleSteps steps(lab.screen());
  steps.then([&] { lab.screen().type_text("DR01"); }).then([&] { code = FieldText(FIELD_CODE); });
  lab.run_module();
  EXPECT_EQ(code.substr(0, 4), "DR01");
  // Typing a code does not count as a change worth guarding.
  EXPECT_FALSE(form_dirty);
}

// A field's text after keys typed as the cursor has just come to it.
struct TypingCase {
  const char* name;
  int field;
  // Right is what ends the replace-on-typing state: pressed before the text, it keeps the old
  // contents.
  std::vector<int> first;  // keys before the text
  const char* typed;
  const char* expected;  // trailing blanks trimmed
  size_t beeps;
};

// Only trailing blanks go, so the one inside "Screen 2" stays, and a field of blanks becomes an
// empty string.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The first character typed in a field just entered replaces its text. Six Rights step over the
// six letters of "Screen", so " 2" is appended. Right, Del and 4 change only the second character
// of the date. "12/18/2026" fills its ten places, so the X after it is refused with a beep.
TEST(ReportFormKeys, TypingReplacesTheTextOfAFieldJustEntered) {
  const TypingCase cases[] = {
      {"a date typed over the From date", FIELD_START_DATE, {}, "12/18/26", "12/18/26", 0},
      {"in overwrite mode too", FIELD_END_DATE, {KEY_INS}, "12/18/26", "12/18/26", 0},
      {"a four-digit year fills the field", FIELD_END_DATE, {}, "12/18/2026", "12/18/2026", 0},
      {"a key that does not fit beeps", FIELD_START_DATE, {}, "12/18/2026X", "12/18/2026", 1},
      // Home and End move between the fields of this form; Left and Right within one.
      {"Right keeps the text and appends",
       FIELD_SITE,
       {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT},
       " 2",
       "Screen 2",
       0},
      {"Right edits in place", FIELD_START_DATE, {KEY_RIGHT, KEY_DEL}, "4", "04/16/26", 0},
      {"a site name typed over", FIELD_SITE, {}, "Main Lab Printer", "Main Lab Printer", 0},
      {"Ctrl-U empties the destination", FIELD_SITE, {KEY_RIGHT, KEY_CLEAR}, "", "", 0},
      {"a code typed into the empty code field", FIELD_CODE, {}, "adams", "adams", 0},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestInstallation lab;
    std::string before, after;
    IdleSteps steps(lab.screen());
    steps.then([&] {
      ASSERT_EQ(form_goto_field(report_form, c.field), 0);
      // Kept only for the failure message, which then shows what the typing started from.
      before = FieldText(c.field);
      for (int key : c.first) lab.screen().push_key(key);
      lab.screen().type_text(c.typed);
    });
    steps.then([&] { after = Trimmed(FieldText(c.field)); });
    lab.run_module();
    ASSERT_EQ(steps.ran(), 2u);
    EXPECT_EQ(after, c.expected) << "the field held \"" << before << "\"";
    // Checks the cases without a beep too, where the list of tones has to be empty.
    EXPECT_EQ(lab.screen().tones().size(), c.beeps);
    if (c.beeps > 0) {
      EXPECT_EQ(lab.screen().tones().front(), lab.session().station().tone2_pitch);
    }
  }
}

TEST(ReportFormKeys, TheClearKeyLeavesTheMarkers) {
  TestInstallation lab;
  std::string abnormal, critical;
  IdleSteps steps(lab.screen());
  steps.then([&] {
    ASSERT_EQ(form_goto_field(report_form, FIELD_ABNORMAL), 0);
    // Down goes from the abnormal marker to the critical one, so the clear key is tried on a set
    // marker and on an empty one.
    lab.screen().push_keys({KEY_CLEAR, KEY_DOWN, KEY_CLEAR});
  });
  steps.then([&] {
    abnormal = FieldText(FIELD_ABNORMAL);
    critical = FieldText(FIELD_CRITICAL);
  });
  lab.run_module();
  EXPECT_EQ(abnormal, kMark);
  EXPECT_EQ(critical, "");
  EXPECT_TRUE(lab.screen().tones().empty());
}

TEST(ReportFormKeys, PageKeysShowTheirMessagesWithTone2) {
  for (int key : {KEY_PGUP, KEY_PGDN}) {
    TestInstallation lab;
    const int number = key == KEY_PGUP ? 4 : 5;
    const std::string text = Message(lab, number);
    // An empty text is found in any screen, so without this the check for the message below would
    // pass for nothing.
    ASSERT_FALSE(text.empty());
    std::string screen;
    IdleSteps steps(lab.screen());
    steps.keys({key}).then([&] { screen = lab.screen().text(); });
    lab.run_module();
    EXPECT_THAT(screen, HasSubstr(text));
    // The braces build a list with this one pitch, so the test also fails if the key sounds twice.
    EXPECT_EQ(lab.screen().tones(), std::vector<int>{lab.session().station().tone2_pitch});
  }
}

TEST(ReportFormKeys, SilentWhenTheStationsToneIsOff) {
  TestInstallation lab;
  // Only the sound is switched off; the message itself still has to appear.
  lab.edit_settings([](zelko::core::Settings& s) { s.station.tone2 = false; });
  std::string screen;
  IdleSteps steps(lab.screen());
  steps.keys({KEY_PGUP}).then([&] { screen = lab.screen().text(); });
  lab.run_module();
  EXPECT_THAT(screen, HasSubstr(Message(lab, 4)));
  EXPECT_TRUE(lab.screen().tones().empty());
}

TEST(ShowMessage, NumberZeroClearsThePromptAndStillSounds) {
  TestInstallation lab;
  const std::string text = Message(lab, 4);
  std::string before, after;
  IdleSteps steps(lab.screen());
  steps.keys({KEY_PGUP})
      .then([&] {
        before = lab.screen().text();
        // Number 0 stands for no text, so the prompt is emptied, while the last argument still
        // selects tone 1.
        ShowMessage(0, report_form, 1);
        lab.screen().push_key(KEY_HOME);
      })
      .then([&] { after = lab.screen().text(); });
  lab.run_module();
  EXPECT_THAT(before, HasSubstr(text));
  EXPECT_THAT(after, Not(HasSubstr(text)));
  const auto& station = lab.session().station();
  // Both tones are kept in order: tone 2 from Page Up, then tone 1 from the call above. The outer
  // parentheses keep the macro from splitting the list at its comma.
  EXPECT_EQ(lab.screen().tones(), (std::vector<int>{station.tone2_pitch, station.tone1_pitch}));
}

TEST(ShowMessage, ToneZeroIsSilent) {
  TestInstallation lab;
  IdleSteps steps(lab.screen());
  std::string screen;
  steps
      .then([&] {
        // The last argument picks the tone, and 0 means none, whatever the message.
        ShowMessage(15, report_form, 0);
        lab.screen().push_key(KEY_HOME);
      })
      .then([&] { screen = lab.screen().text(); });
  lab.run_module();
  EXPECT_THAT(screen, HasSubstr(Message(lab, 15)));
  EXPECT_TRUE(lab.screen().tones().empty());
}

TEST(FieldEntry, NoCursorOnTheMarkers) {
  TestInstallation lab;
  // Both start as the opposite of what is expected, so a step that never ran fails the test.
  bool on_code = false, on_marker = true;
  IdleSteps steps(lab.screen());
  steps
      .then([&] {
        on_code = lab.screen().cursor_visible();
        // From the code field three Tabs pass the start and end dates and stop on the abnormal
        // marker.
        lab.screen().push_keys({KEY_TAB, KEY_TAB, KEY_TAB});
      })
      .then([&] {
        // If the cursor stopped elsewhere the step ends here, and on_marker keeps its starting
        // value and fails the test.
        ASSERT_EQ(form_current_field(report_form), FIELD_ABNORMAL);
        on_marker = lab.screen().cursor_visible();
      });
  lab.run_module();
  EXPECT_TRUE(on_code);
  EXPECT_FALSE(on_marker);
}

}  // namespace
