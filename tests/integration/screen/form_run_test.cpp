// Forms run on the headless screen with scripted keys: editing, navigation, the order in which
// a key is offered, menu fields, clicks, bound variables and hidden entry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/screen/keys.h"
#include "tests/integration/screen/screen_fixture.h"

namespace zelko::screen::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A bordered form at row 5, column 10 (content), with the fields the format describes.
FormHandle build(const std::vector<std::string>& lines, const FieldFuncs* funcs = &string_funcs) {
  // Each string in lines is one format call on the same definition; form_def_finish then closes
  // the definition before form_open makes the form from it. The caller gets the handle, which no
  // code here closes.
  const FormDef def = form_def_new();
  for (const std::string& line : lines) {
    // Every "@f[" of a line takes the same field-function set.
    size_t fields = 0;
    // The count decides how many argument pairs the variadic call below needs. For "@p[2,0]C
    // @f[####] D @f[####]" it finds two fields.
    for (size_t at = line.find("@f["); at != std::string::npos; at = line.find("@f[", at + 1)) {
      ++fields;
    }
    // Each field in the format consumes two variadic arguments, a null pointer and the function
    // set, so the number of pairs must match the count exactly. The branches cover none, one or
    // two fields; a line with three needs a branch of its own.
    int rc = 0;
    if (fields == 0) rc = form_def_printf(def, line.c_str());
    if (fields == 1) rc = form_def_printf(def, line.c_str(), nullptr, funcs);
    if (fields == 2) rc = form_def_printf(def, line.c_str(), nullptr, funcs, nullptr, funcs);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used in a
    // function that returns a handle.
    EXPECT_EQ(rc, 0) << last_form_def_error();
  }
  EXPECT_EQ(form_def_finish(def), 0);
  const FormHandle form = form_open(def);
  form_set_position(form, 5, 10);
  form_set_width(form, 40);
  form_set_height(form, 6);
  form_set_border(form, &bd_prompt);
  return form;
}

// Returns a copy, so that == compares characters instead of pointers and a text noted earlier
// keeps its value while the form goes on changing.
std::string text_of(FormHandle form, int field) { return field_get_text(form, field); }

class FormRunTest : public ScreenTest {};

// One run of a six-place field: initial is set by the program, keys are typed, and expected is the
// whole field with its trailing blanks.
struct EditCase {
  const char* what;
  const char* initial;
  std::vector<int> keys;
  const char* expected;
  size_t beeps = 0;  // keys refused with the tone
};

TEST_F(FormRunTest, StringEditingInInsertAndOverwriteModes) {
  const int X = key_for_char('X'), Y = key_for_char('Y');
  // The caret and the typed-over state both start anew in each case. For Del, "hello" becomes
  // "ello", then "llo", and X goes in at the caret: "Xllo  ". For the two refusals in "abcdef", X
  // at the start and Y on the last character both fail in insert mode, since the sixth place is
  // taken, which gives two beeps.
  const std::vector<EditCase> cases = {
      {"the first key typed replaces the text", "hello", {X, Y}, "XY    "},
      {"so does it in overwrite mode", "hello", {KEY_INS, X}, "X     "},
      {"Home keeps the text and inserts", "hello", {KEY_HOME, X}, "Xhello"},
      {"Ins keeps the text to be typed over", "hello", {KEY_INS, KEY_INS, X}, "X     "},
      {"overwrite after Home", "hello", {KEY_INS, KEY_HOME, X}, "Xello "},
      {"End goes after the text", "hello", {KEY_END, X}, "helloX"},
      {"a full field takes no more and beeps", "hello", {KEY_END, X, Y}, "helloX", 1},
      {"Right stops after the text",
       "hello",
       {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, X},
       "helloX"},
      {"Right keeps the text", "hello", {KEY_RIGHT, X}, "hXello"},
      {"Left at the start keeps the text", "hello", {KEY_LEFT, X}, "Xhello"},
      {"Backspace deletes before the caret",
       "hello",
       {KEY_RIGHT, KEY_RIGHT, KEY_BACKSPACE},
       "hllo  "},
      {"Backspace at the start does nothing, and keeps the text",
       "hello",
       {KEY_BACKSPACE, X},
       "Xhello"},
      {"Del deletes under the caret and keeps the rest", "hello", {KEY_DEL, KEY_DEL, X}, "Xllo  "},
      {"Left moves back", "hello", {KEY_END, KEY_LEFT, KEY_LEFT, KEY_DEL}, "helo  "},
      {"Home goes to the start", "hello", {KEY_END, KEY_HOME, X}, "Xhello"},
      {"insert refuses when the last place is taken",
       "abcdef",
       {KEY_HOME, X, KEY_END, KEY_LEFT, Y},
       "abcdef",
       2},
      {"typing over a full field", "abcdef", {X}, "X     "},
      {"overwrite at the end of a full field refuses",
       "abcdef",
       {KEY_INS, KEY_END, X},
       "abcdef",
       1},
      {"Backspace after a full field", "abcdef", {KEY_END, KEY_BACKSPACE}, "abcde "},
      {"overwrite goes on past the text", "ab", {KEY_INS, KEY_END, X, Y}, "abXY  "},
      {"an empty field", "", {X, Y}, "XY    "},
      {"Ctrl-U clears the field", "hello", {KEY_END, KEY_CLEAR}, "      "},
      {"and typing goes on from the start", "hello", {KEY_END, KEY_CLEAR, X, Y}, "XY    "},
      {"six keys fill the field, the seventh beeps", "", {X, Y, X, Y, X, Y, X}, "XYXYXY", 1},
  };
  for (const EditCase& c : cases) {
    // Cases that press Ins leave overwrite mode on, while the others count on starting in insert
    // mode.
    reset();
    const FormHandle form = build({"@p[1,2]Word @f[######]"});
    field_set_text(form, c.initial, 0);
    // The list of tones outlives reset(), so a case counts only what was added after this point.
    const size_t tones_before = screen().tones().size();
    for (int key : c.keys) screen().push_key(key);
    // ESC ends the run with 0 but does not undo the edit, so the text can be compared afterwards.
    screen().push_key(KEY_ESC);
    EXPECT_EQ(form_run(form), 0);
    EXPECT_EQ(text_of(form, 0), c.expected) << c.what;
    EXPECT_EQ(screen().tones().size() - tones_before, c.beeps) << c.what;
    form_close(form);
  }
}

// The idle hook is called whenever the scripted keys are used up, so each call notes the result of
// the step before and then sets up the next one. That makes seen one entry longer than the six
// steps that push keys.
TEST_F(FormRunTest, TypingOverStartsAgainOnEachEntryAndAfterTheProgramSetsTheText) {
  const FormHandle form = build({"@p[1,2]A @f[######]", "@p[2,2]B @f[######]"});
  field_set_text(form, "first", 0);
  field_set_text(form, "second", 1);
  const int X = key_for_char('X'), Y = key_for_char('Y'), Z = key_for_char('Z');
  std::vector<std::string> seen;
  int step = 0;
  screen().on_idle([&] {
    seen.push_back(text_of(form, 0) + "|" + text_of(form, 1));
    switch (step++) {
      case 0:  // typed over, then edited in place
        // X replaces "first", Y follows it, and Home ends the typing over, so Z is inserted in
        // front: "ZXY".
        screen().push_keys({X, Y, KEY_HOME, Z});
        break;
      case 1:  // away and back: typed over again
        // With two fields the second Tab wraps back to field 0, which counts as a new entry; X
        // then replaces "ZXY" although that text was edited in place before.
        screen().push_keys({KEY_TAB, KEY_TAB, X});
        break;
      case 2:  // a text the program puts into the current field is typed over too
        field_set_text(form, "given", 0);
        // End keeps "given" and Y goes after it. Home then leaves the field in its edit-in-place
        // state, so that the next step can show that setting a text brings typing over back.
        screen().push_keys({KEY_END, Y, KEY_HOME});
        break;
      case 3:
        field_set_text(form, "again", 0);
        screen().push_key(Z);
        break;
      case 4:  // field_reload does the same
        // Puts the caret back on the Z with typing over ended. Without the reload in the next
        // step, Y would be inserted and give "YZ"; with it, Y replaces the text.
        screen().push_keys({KEY_END, KEY_LEFT});
        break;
      case 5:
        field_reload(form, 0);
        screen().push_key(Y);
        break;
      // No keys are added here, so the script runs dry and form_run returns.
      default:
        break;
    }
  });
  form_run(form);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "first|second",
                      "ZXY   |second",
                      "X     |second",
                      "givenY|second",
                      "Z     |second",
                      "Z     |second",
                      "Y     |second",
                  }));
}

TEST_F(FormRunTest, HiddenEntryIsTypedOverAndClearedAlike) {
  // A bound variable is as wide as its field, blank-filled and without a terminator, which is why
  // the comparisons below pass the length 8.
  char password[8];
  std::memcpy(password, "old     ", 8);
  const FormHandle form = build({"@p[1,2]Password @f[########]"}, &secure_funcs);
  field_bind(form, 0, password);
  screen().type_text("new");
  screen().push_keys({KEY_ESC});
  form_run(form);
  EXPECT_EQ(std::string(password, 8), "new     ");
  // Entering the field again makes it typed over, but End and Ctrl-U are not typed characters: the
  // blanks come from the clearing itself, and they reach the variable too.
  screen().push_keys({KEY_END, KEY_CLEAR, KEY_ESC});
  form_run(form);
  EXPECT_EQ(std::string(password, 8), "        ");
}

TEST_F(FormRunTest, ARefusedKeyIsSilentWithoutARefusalTone) {
  // Two places take "ab"; the c is the refused key.
  const FormHandle form = build({"@p[1,2]Word @f[##]"});
  set_refusal_tone(std::nullopt);
  screen().type_text("abc");
  screen().push_key(KEY_ESC);
  form_run(form);
  EXPECT_EQ(text_of(form, 0), "ab");
  EXPECT_TRUE(screen().tones().empty());
  set_refusal_tone(880);
  // The second run enters the field anew, so a bare d would replace "ab". End keeps the text and
  // puts the caret behind the last place, where d is refused.
  screen().push_keys({KEY_END, key_for_char('d'), KEY_ESC});
  form_run(form);
  EXPECT_EQ(text_of(form, 0), "ab");
  EXPECT_EQ(screen().tones(), std::vector<int>{880});
  // reset() brings the default tone back.
  reset();
  const FormHandle again = build({"@p[1,2]Word @f[#]"});
  screen().type_text("ab");
  screen().push_key(KEY_ESC);
  form_run(again);
  // The 880 from before the reset is still listed; the b refused by the one-place field adds the
  // default pitch after it.
  EXPECT_EQ(screen().tones(), (std::vector<int>{880, kDefaultRefusalPitch}));
}

TEST_F(FormRunTest, InsTogglesTheModeAndTheCursorShape) {
  const FormHandle form = build({"@p[1,2]Word @f[######]"});
  EXPECT_EQ(key_insert_mode(), 1);
  std::vector<bool> insert_modes;
  // The first two calls each push one Ins and the third pushes nothing, which ends the run with
  // exactly three modes noted.
  screen().on_idle([&] {
    insert_modes.push_back(key_insert_mode() != 0);
    if (insert_modes.size() < 3) screen().push_key(KEY_INS);
  });
  form_run(form);
  EXPECT_EQ(insert_modes, (std::vector<bool>{true, false, true}));
}

TEST_F(FormRunTest, TheCursorFollowsTheCaret) {
  const FormHandle form = build({"@p[1,2]Word @f[######]"});
  screen().type_text("ab");
  std::vector<std::pair<int, int>> positions;
  // The positions are noted while the form still runs and waits for a key. The hook adds none, so
  // it is called once.
  screen().on_idle([&] {
    positions.push_back({screen().cursor_row(), screen().cursor_column()});
    EXPECT_TRUE(screen().cursor_visible());
  });
  form_run(form);
  // Content at row 5, column 10; the field at content row 1, column 7.
  ASSERT_EQ(positions.size(), 1u);
  // Row 5 + 1 = 6. Column 10 + 7 = 17 is the field's first place, and the two typed characters
  // move the caret on to 19.
  EXPECT_EQ(positions[0], std::make_pair(6, 19));
  EXPECT_THAT(screen().row(6), HasSubstr("Word ab"));
}

TEST_F(FormRunTest, HiddenEntryShowsNothingOfWhatIsTyped) {
  char password[8];
  std::memset(password, ' ', sizeof password);
  const FormHandle form = build({"@p[1,2]Password @f[########]"}, &secure_funcs);
  field_bind(form, 0, password);
  screen().type_text("s3cret");
  std::string shown;
  // The screen has to be copied during the run, when all six characters are in the field and the
  // popup is still being edited.
  screen().on_idle([&] { shown = screen().text(); });
  form_run(form);
  EXPECT_THAT(shown, Not(HasSubstr("s3cret")));
  // Stars in place of the characters would give away the length.
  EXPECT_THAT(shown, Not(HasSubstr("*")));
  // One blank belongs to the label and eight to the field, so all nine must show as blanks.
  EXPECT_THAT(screen().row(6), HasSubstr("Password         "));
  // The cursor stays at the start, so it does not tell the length either.
  EXPECT_EQ(screen().cursor_column(), 10 + 2 + 9);
  // The typed text is held back from the screen only; the variable and the field text have it in
  // full.
  EXPECT_EQ(std::string(password, 8), "s3cret  ");
  EXPECT_EQ(text_of(form, 0), "s3cret  ");
}

TEST_F(FormRunTest, BoundVariablesFollowEditsAndReload) {
  char code[6] = {'a', 'b', 'c', ' ', ' ', ' '};
  const FormHandle form = build({"@p[1,2]Code @f[######]"});
  field_bind(form, 0, code);
  EXPECT_EQ(text_of(form, 0), "abc   ");
  // The field gives back the address it was bound to, not that of a copy.
  EXPECT_EQ(field_get_var(form, 0), code);
  // Home keeps "abc", so X is inserted before it; without Home it would replace the text.
  screen().push_keys({KEY_HOME, key_for_char('X'), KEY_ESC});
  form_run(form);
  EXPECT_EQ(std::string(code, 6), "Xabc  ");
  // Text written into the field from outside goes to the variable with field_commit...
  std::memcpy(field_get_text(form, 0), "QQ", 2);
  field_commit(form, 0);
  EXPECT_EQ(std::string(code, 6), "QQbc  ");
  // ...and a changed variable reaches the field with field_reload.
  std::memcpy(code, "zzzzzz", 6);
  field_reload(form, 0);
  EXPECT_EQ(text_of(form, 0), "zzzzzz");
  // field_set_text writes through as well, blank-filling the variable.
  field_set_text(form, "hi", 0);
  EXPECT_EQ(std::string(code, 6), "hi    ");
}

TEST_F(FormRunTest, VariablesFilledAfterBindingShowWhenTheFormIsPainted) {
  char name[6];
  const FormHandle form = build({"@p[1,2]Name @f[######]"});
  field_bind(form, 0, name);
  // The variable gets its blanks only after the bind, so it is the repaint that has to bring them
  // into the field.
  std::memset(name, ' ', sizeof name);
  form_repaint(form);
  EXPECT_EQ(text_of(form, 0), "      ");
}

// The keys start from field 0; expected is the field that is current once they are used up.
struct NavigationCase {
  std::vector<int> keys;
  int expected;
};

TEST_F(FormRunTest, DefaultNavigationSkipsProtectedFields) {
  // Fields 0, 1 (protected) and 2 in a column, 3 to the right of 2.
  const std::vector<NavigationCase> cases = {
      {{KEY_TAB}, 2},       {{KEY_TAB, KEY_TAB}, 3},   {{KEY_TAB, KEY_TAB, KEY_TAB}, 0},
      {{KEY_SHIFT_TAB}, 3}, {{KEY_ENTER}, 2},          {{KEY_ENTER, KEY_ENTER, KEY_ENTER}, 0},
      {{KEY_DOWN}, 2},      {{KEY_DOWN, KEY_DOWN}, 2}, {{KEY_TAB, KEY_TAB, KEY_UP}, 0},
      {{KEY_UP}, 0},
  };
  // Tab and Enter follow the field order and wrap: 0, 2, 3, 0. Up and Down go by rows instead: a
  // second Down stays on 2, although 3 comes next in order, because no row lies below, and Up from
  // 3 skips the protected row and lands on 0.
  for (const NavigationCase& c : cases) {
    reset();
    const FormHandle form =
        build({"@p[0,0]A @f[####]", "@p[1,0]B @f[####]", "@p[2,0]C @f[####] D @f[####]"});
    field_protect(form, 1);
    for (int key : c.keys) screen().push_key(key);
    // No ESC is pushed: the run ends when the script is dry, and the form keeps its current field
    // for the check.
    form_run(form);
    EXPECT_EQ(form_current_field(form), c.expected) << ::testing::PrintToString(c.keys);
  }
}

TEST_F(FormRunTest, GotoFieldRefusesProtectedAndMissingFields) {
  const FormHandle form = build({"@p[0,0]@f[####]", "@p[1,0]@f[####]", "@p[2,0]@f[####]"});
  field_protect(form, 1);
  EXPECT_EQ(field_is_protected(form, 1), 1);
  EXPECT_EQ(field_is_protected(form, 0), 0);
  // A return of 1 means refused and 0 means moved. A refusal leaves the current field as it was,
  // which the check for field 0 shows after three of them.
  EXPECT_EQ(form_goto_field(form, 1), 1);
  // Fields count from 0, so 3 is one past the last.
  EXPECT_EQ(form_goto_field(form, 3), 1);
  EXPECT_EQ(form_goto_field(form, -1), 1);
  EXPECT_EQ(form_current_field(form), 0);
  EXPECT_EQ(form_goto_field(form, 2), 0);
  EXPECT_EQ(form_current_field(form), 2);
  EXPECT_EQ(form_field_count(form), 3);
  // A form that starts on a protected field begins on the first one that takes the cursor.
  const FormHandle other = build({"@p[0,0]@f[####]", "@p[1,0]@f[####]"});
  field_protect(other, 0);
  screen().push_key(KEY_ESC);
  form_run(other);
  EXPECT_EQ(form_current_field(other), 1);
}

TEST_F(FormRunTest, EscEndsTheFormWithZero) {
  const FormHandle form = build({"@p[0,0]@f[####]"});
  // A script that runs dry would return this 5, so the 0 can only come from ESC.
  form_set_result(form, 5);
  screen().push_key(KEY_ESC);
  EXPECT_EQ(form_run(form), 0);
}

// At namespace scope because the handler is a plain function and has no other way to hand its
// record to the test, which must clear it first.
std::vector<int> handler_keys;
int KeepEscAndX(FormHandle form, int key) {
  handler_keys.push_back(key);
  // 1 tells the form that the key is used up; 0 lets it go on to the field or to the form's own
  // handling.
  if (key == KEY_ESC || key == key_for_char('x')) return 1;
  if (key == KEY_F10) {
    // form_exit takes no result of its own, so the result has to be set separately.
    form_set_result(form, 42);
    form_exit(form);
    return 1;
  }
  if (key == key_for_char('q')) form_exit(form);  // the key still goes on to the field
  return 0;
}

TEST_F(FormRunTest, TheFormKeyHandlerIsAskedFirst) {
  handler_keys.clear();
  const FormHandle form = build({"@p[0,0]@f[######]"});
  form_set_key_handler(form, KeepEscAndX);
  // x is swallowed, a reaches the field, ESC is swallowed and so does not end the form, y reaches
  // the field, and F10 ends the run with 42.
  screen().push_keys({key_for_char('x'), key_for_char('a'), KEY_ESC, key_for_char('y'), KEY_F10});
  EXPECT_EQ(form_run(form), 42);
  EXPECT_EQ(handler_keys, (std::vector<int>{key_for_char('x'), key_for_char('a'), KEY_ESC,
                                            key_for_char('y'), KEY_F10}));
  EXPECT_EQ(text_of(form, 0), "ay    ");
  // form_exit ends the run after the key it was called for (the field, entered again, is
  // typed over).
  screen().push_keys({key_for_char('q'), key_for_char('z')});
  // The q branch sets no result; the 42 is still the one F10 stored in the first run. The z is not
  // read, otherwise the field would hold "qz".
  EXPECT_EQ(form_run(form), 42);
  EXPECT_EQ(text_of(form, 0), "q     ");
}

// Shared by the two routines below, which note the field and then call the default routine, so
// that the form still behaves as usual.
std::vector<std::string> entries;
void RecordEntry(FormHandle form) {
  entries.push_back("enter " + std::to_string(form_current_field(form)));
  field_enter_default(form);
}
void RecordExit(FormHandle form) {
  // The current field is still the one being left when the exit routine runs.
  entries.push_back("exit " + std::to_string(form_current_field(form)));
  field_exit_default(form);
}

TEST_F(FormRunTest, FieldEntryAndExitRoutinesRunOnEachMove) {
  entries.clear();
  const FieldFuncs funcs = {RecordEntry,       RecordExit, field_key_string,
                            field_commit_text, nullptr,    FIELD_KIND_STRING};
  const FormHandle form = build({"@p[0,0]@f[####]", "@p[1,0]@f[####]"}, &funcs);
  // Tab goes from 0 to 1 and Enter wraps back to 0. ESC leaves field 0 through its exit routine as
  // well, so each entry is matched by an exit.
  screen().push_keys({KEY_TAB, KEY_ENTER, KEY_ESC});
  form_run(form);
  EXPECT_EQ(entries, (std::vector<std::string>{"enter 0", "exit 0", "enter 1", "exit 1", "enter 0",
                                               "exit 0"}));
}

// A screen library as text. Handlers, borders and field functions are given by name and have to be
// found in the symbol list passed to screen_lib_open. Field positions are relative to the screen's
// own: row 10 + 2 and column 20 + 2 put Yes at row 12, column 22.
constexpr const char* kChoices = R"(
[[screen]]
name = "popup"
row = 10
column = 20
width = 24
height = 3
border = "bd_1"
window_class = "sedwin_Class"
key_handler = "popup_special"
mouse_handler = "sedmou_GreedyClick"
colours = { regular = 0x70, background = 0x70, selected = 0x1F, border = 0x74 }
[[screen.text]]
row = 0
column = 2
text = "Leave now?"
[[screen.field]]
row = 2
column = 2
width = 5
funcs = "my_gmenu_funcs"
text = " Yes "
menu_value = 1
[[screen.field]]
row = 2
column = 12
width = 5
funcs = "my_gmenu_funcs"
text = " No  "
menu_value = 0
)";

class MenuFieldTest : public ScreenTest {
 protected:
  // The Yes (1) and No (0) choices side by side, as the confirmation popups have them; the
  // result starts at 9 so that a 0 shows a choice.
  FormHandle choices() {
    const ScreenLib library =
        screen_lib_open(write_file("CHOICE.L01", kChoices).c_str(), kPopupSymbols);
    EXPECT_NE(library, 0u) << last_library_error();
    const FormHandle form = screen_load(library, "popup", 1);
    // The loaded form does not depend on the open library, so the library can be closed before the
    // form runs.
    screen_lib_close(library);
    form_set_result(form, 9);
    return form;
  }
};

struct ChoiceCase {
  const char* what;
  std::vector<InputEvent> input;
  int result;
  int current;
};

TEST_F(MenuFieldTest, EnterOrAClickEndsThePopupWithTheChoicesValue) {
  // Yes takes row 12, columns 22 to 26; No columns 32 to 36.
  const std::vector<ChoiceCase> cases = {
      {"Enter on the first choice", {key(KEY_ENTER)}, 1, 0},
      {"Right, then Enter", {key(KEY_RIGHT), key(KEY_ENTER)}, 0, 1},
      {"Tab, then Enter", {key(KEY_TAB), key(KEY_ENTER)}, 0, 1},
      {"Right and Left", {key(KEY_RIGHT), key(KEY_LEFT), key(KEY_ENTER)}, 1, 0},
      {"a letter moves without choosing", {key(key_for_char('n'))}, 9, 1},
      {"the letter, then Enter", {key(key_for_char('N')), key(KEY_ENTER)}, 0, 1},
      {"a click on No", {click_at(12, 33)}, 0, 1},
      {"a click on Yes after moving", {key(KEY_RIGHT), click_at(12, 26)}, 1, 0},
      {"a click outside is swallowed", {click_at(0, 0), click_at(11, 22)}, 9, 0},
      {"ESC", {key(KEY_ESC)}, 0, 0},
  };
  for (const ChoiceCase& c : cases) {
    // Closes off the popup and state of the case before, since choices() loads a new form each
    // time.
    reset();
    const FormHandle form = choices();
    for (const InputEvent& e : c.input) {
      // A click carries a position that push_key has no room for, so it goes through its own call.
      if (e.key == KEY_CLICK) {
        screen().push_click(e.row, e.column);
      } else {
        screen().push_key(e.key);
      }
    }
    EXPECT_EQ(form_run(form), c.result) << c.what;
    EXPECT_EQ(form_current_field(form), c.current) << c.what;
  }
}

TEST_F(MenuFieldTest, TheChoiceUnderTheCursorIsHighlightedWithoutACursor) {
  const FormHandle form = choices();
  screen().push_key(KEY_RIGHT);
  std::vector<std::pair<int, int>> attrs;
  screen().on_idle([&] {
    // One cell inside each choice: after Right, Yes has the regular colour 0x70 and No the
    // selected 0x1F.
    attrs.push_back({screen().cell(12, 23).attr, screen().cell(12, 33).attr});
    EXPECT_FALSE(screen().cursor_visible());
  });
  form_run(form);
  ASSERT_EQ(attrs.size(), 1u);
  EXPECT_EQ(attrs[0], std::make_pair(0x70, 0x1F));
  // Yes ends at column 26 and No starts at column 32, so five blank columns lie between the two
  // texts.
  EXPECT_THAT(screen().row(12), HasSubstr(" Yes       No  "));
}

TEST_F(FormRunTest, AClickMovesToTheFieldAndPlacesTheCaret) {
  const FormHandle form = build({"@p[0,0]A @f[######]", "@p[1,0]B @f[######]"});
  // build() sets no mouse handler, so the test has to give the form one.
  form_set_mouse(form, sedmou_Click);
  field_set_text(form, "hello", 1);
  // Field 1 lies at row 6, columns 12 to 17; a click on its third character.
  screen().push_click(6, 14);
  screen().push_key(key_for_char('X'));
  // A click on the form's blank area or on a protected field does nothing.
  screen().push_click(9, 30);
  screen().push_key(KEY_ESC);
  form_run(form);
  EXPECT_EQ(form_current_field(form), 1);
  // Column 14 is the third place, so the caret stands before the first l. X is inserted there,
  // which also shows that a click keeps the text instead of having it typed over.
  EXPECT_EQ(text_of(form, 1), "heXllo");
}

TEST_F(FormRunTest, WideFieldsScrollInTheirWindow) {
  const FormHandle form = build({"@p[0,0]@f[####################]"});
  // Ten columns for a field of twenty places, so the window can start at place 0 up to place 10.
  form_set_width(form, 10);
  form_set_border(form, nullptr);
  field_set_text(form, "abcdefghijklmnopqrst", 0);
  form_repaint(form);
  EXPECT_EQ(screen_row(5).substr(10, 10), "abcdefghij");
  form_scroll_right(form, 3);
  EXPECT_EQ(screen_row(5).substr(10, 10), "defghijklm");
  // 3 + 50 is cut to 10, the last start that still fills the window; going back 2 from there
  // starts at place 8, the i.
  form_scroll_right(form, 50);  // no further than the field's end
  EXPECT_EQ(screen_row(5).substr(10, 10), "klmnopqrst");
  form_scroll_left(form, 2);
  EXPECT_EQ(screen_row(5).substr(10, 10), "ijklmnopqr");
  form_scroll_left(form, 50);
  EXPECT_EQ(screen_row(5).substr(10, 10), "abcdefghij");
  // Editing keeps the caret in view.
  field_set_text(form, "", 0);
  screen().type_text("0123456789AB");
  std::string shown;
  screen().on_idle([&] { shown = screen().row(5).substr(10, 10); });
  form_run(form);
  // After twelve characters the caret stands at place 12. The window moves just far enough to show
  // it, to places 3 to 12, and the last of these is still blank.
  EXPECT_EQ(shown, "3456789AB ");
}

TEST_F(FormRunTest, PushedKeysComeFirstAndPollsNeverWait) {
  const FormHandle form = build({"@p[0,0]@f[######]"});
  int idle_calls = 0;
  screen().on_idle([&] { ++idle_calls; });
  screen().push_key(key_for_char('b'));
  // key_push puts its key ahead of the scripted ones, so a is read before b although it was pushed
  // later.
  key_push(key_for_char('a'));
  EXPECT_EQ(key_ready(), 1);
  EXPECT_EQ(key_read(), key_for_char('a'));
  EXPECT_EQ(key_ready(), 1);
  EXPECT_EQ(key_read(), key_for_char('b'));
  EXPECT_EQ(key_ready(), 0);  // a poll does not ask for more keys
  EXPECT_EQ(idle_calls, 0);
  // Enter has the ASCII code 13; a key without one, such as F2, gives 0.
  EXPECT_EQ(key_ascii(KEY_ENTER), 13);
  EXPECT_EQ(key_ascii(key_for_char('a')), 'a');
  EXPECT_EQ(key_ascii(KEY_F2), 0);
  // A key pushed while the form runs is the next one it reads.
  screen().push_key(KEY_ESC);
  // Pushed after ESC but read before it. The other way round the run would end with the field
  // still empty.
  key_push(key_for_char('z'));
  form_run(form);
  EXPECT_EQ(text_of(form, 0), "z     ");
}

TEST_F(FormRunTest, ClosingAFormFromItsOwnKeyHandlerIsSafe) {
  const FormHandle form = build({"@p[0,0]@f[######]"});
  // The handler closes the form while form_run is still working on it, so form_run must not touch
  // the form again once the handler returns.
  form_set_key_handler(form, [](FormHandle f, int) {
    form_close(f);
    return 1;
  });
  screen().push_keys({KEY_ENTER, KEY_ENTER});
  EXPECT_EQ(form_run(form), 0);
  EXPECT_EQ(form_field_count(form), 0);  // gone
  // The second Enter is still in the script: the run stopped at the key that closed the form.
  EXPECT_EQ(screen().keys_pending(), 1u);
}

TEST_F(FormRunTest, UnknownHandlesAreHarmless) {
  // 777 stands for a handle that no open form has. Queries give a neutral value, and
  // field_is_protected says 1, so such a field does not look like one that takes the cursor.
  EXPECT_EQ(form_run(777), 0);
  EXPECT_EQ(form_current_field(777), -1);
  EXPECT_STREQ(field_get_text(777, 0), "");
  EXPECT_EQ(field_width(777, 0), 0);
  EXPECT_EQ(field_is_protected(777, 0), 1);
  EXPECT_EQ(form_goto_field(777, 0), 1);
  // These calls return nothing to compare; the test only needs them to come back.
  field_set_text(777, "x", 0);
  field_redraw(777, 0);
  form_close(777);
  // The same holds for a library handle: the result is 0, which is no form.
  EXPECT_EQ(screen_load(777, "x", 0), 0u);
}

}  // namespace
}  // namespace zelko::screen::testing
