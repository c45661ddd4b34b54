// The doctor and location picker on the real toolkit and directory, with the headless screen
// and scripted keys: what it lists, scrolling, the search by code and by name, Enter, a click
// and ESC, and the screen below it given back.
#include "host/programs/doctor_picker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/screen/canvas.h"
#include "host/screen/keys.h"
#include "host/screen/toolkit.h"
#include "platform/doctors.h"
#include "platform/keys.h"
#include "tests/integration/module_form/module_steps.h"
#include "tests/support/lab_fixtures.h"
#include "tests/support/test_installation.h"

namespace zelko::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Far larger than the nine bytes a choice writes, so the tests can check that the rest is left
// alone.
constexpr size_t kBufferSize = 136;
constexpr int kFirstListScreenRow = 5;  // the popup's list starts on this screen row
// Height of the list window, and so the distance of one page: PgDn on the first entry goes to the
// sixteenth.
constexpr int kListRows = 15;

// Runs docloc_pick against a test installation. A test queues keys or clicks, adds steps that run
// once the queue is empty, and then checks the return value, the buffer and the screen copy kept
// by look_then.
class DoctorPicker : public ::testing::Test {
 protected:
  // A screen under the popup that must come back unchanged.
  void draw_background() {
    for (int r = 0; r < screen::kRows; ++r) {
      char line[81];
      std::snprintf(line, sizeof line, "background line %02d %s", r, std::string(60, '.').c_str());
      // The attribute changes from row to row, so a restored screen can be checked for colour as
      // well as text.
      screen::canvas::text(r, 0, line, static_cast<uint8_t>(0x17 + r % 3));
    }
  }

  // Runs the picker with the keys typed, then the steps; returns what docloc_pick returned.
  unsigned char pick(std::initializer_list<int> keys,
                     std::vector<std::function<void()>> steps = {}) {
    // Filled with 'x' so that any byte the picker writes shows up, and a cancelled pick can be
    // proved to write none.
    std::memset(buffer_, 'x', sizeof buffer_);
    lab_.screen().push_keys(keys);
    // Lives until docloc_pick has returned, because the steps run inside that call.
    IdleSteps idle(lab_.screen());
    for (auto& step : steps) idle.then(step);
    return docloc_pick(lab_.context(), 0, 0, buffer_);
  }

  // A step that keeps the picker's screen and its highlighted code, then presses a key (a
  // step that queues no key ends the popup).
  std::function<void()> look_then(int key) {
    // The body runs later, while the popup is open, and replaces the copy kept by an earlier look.
    return [this, key] {
      shown_ = screen::screen_text();
      highlighted_.clear();
      const uint8_t chosen = lab_.session().station().popup_selected;
      for (int r = kFirstListScreenRow; r < kFirstListScreenRow + kListRows; ++r) {
        // Column 8 lies inside the row's text, so its attribute tells whether the row is
        // highlighted.
        if (screen::screen_cell(r, 8).attr != chosen) continue;
        const std::string row = screen::screen_row(r);
        // The row is UTF-8, so columns are not byte offsets. The frame's bar takes three bytes and
        // a blank follows it, hence 4; the code is 8 wide. Codes are appended, so two highlighted
        // rows would give 16 characters and fail the comparison.
        highlighted_ += row.substr(row.find("\xE2\x95\x91") + 4, 8);
      }
      // Queued after the copy is made, so the copy shows the state before this key acts.
      lab_.screen().push_key(key);
    };
  }
  std::function<void()> press(int key) {
    return [this, key] { lab_.screen().push_key(key); };
  }

  // Keeps the padding blanks, so expected codes are written out to 8 characters.
  std::string code() const { return std::string(buffer_, 8); }
  // The list rows of the kept screen, trimmed, inside the popup's frame.
  std::vector<std::string> list_rows() const {
    // Needs a look_then step to have run: with shown_ empty, the indexing below would go past the
    // end of lines. The result has kListRows elements, with empty strings for unused rows.
    std::vector<std::string> rows;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < shown_.size()) {
      size_t end = shown_.find('\n', start);
      if (end == std::string::npos) end = shown_.size();
      lines.push_back(shown_.substr(start, end - start));
      start = end + 1;
    }
    for (int r = kFirstListScreenRow; r < kFirstListScreenRow + kListRows; ++r) {
      std::string row = lines[static_cast<size_t>(r)];
      // Columns 7 to 72 of the screen are the row's text; the frame's UTF-8 comes before them.
      const size_t bar = row.find("\xE2\x95\x91");  // the double vertical line
      // Skips the three bytes of the left bar; the next line cuts at the right one.
      row = row.substr(bar + 3);
      row = row.substr(0, row.find("\xE2\x95\x91"));
      while (!row.empty() && row.back() == ' ') row.pop_back();
      // Drops just the one margin blank, so the code starts at index 0 and the columns keep their
      // distances.
      if (!row.empty() && row.front() == ' ') row.erase(0, 1);
      rows.push_back(row);
    }
    return rows;
  }
  TestInstallation lab_;
  char buffer_[kBufferSize];
  std::string shown_;
  std::string highlighted_;
};

class SmallDirectory : public DoctorPicker {
 protected:
  // Entered out of order, with one code in lower case, so that the listing test shows sorting that
  // ignores case. Wei Chen lacks some parts of a name and Okafor has a family name only, which
  // exercises the name layout.
  void SetUp() override {
    add_doctor("RAMIREZ", "Ramirez-Castillo", "Carlos", "Alberto", "Jr", "MD");
    add_doctor("adams", "Adams", "Margaret", "Ellen", "", "MD");
    add_doctor("CHEN", "Chen", "Wei");
    add_doctor("OKAFOR", "Okafor");
    add_location("ICU", "Intensive Care Unit");
    add_location("ER", "Emergency Department");
  }
};

TEST_F(SmallDirectory, ListsCodesKindsAndNamesInCodeOrder) {
  EXPECT_EQ(pick({}, {look_then(KEY_ESC)}), 0);
  EXPECT_THAT(shown_, HasSubstr(" Doctors and locations "));
  EXPECT_THAT(shown_, HasSubstr("Find: _"));
  EXPECT_THAT(shown_, HasSubstr("6 entries"));
  EXPECT_THAT(shown_, HasSubstr("Code      Kind      Name"));
  const std::vector<std::string> rows = list_rows();
  EXPECT_EQ(rows[0], "adams     Doctor    Adams, Margaret Ellen MD");
  EXPECT_EQ(rows[1], "CHEN      Doctor    Chen, Wei");
  EXPECT_EQ(rows[2], "ER        Location  Emergency Department");
  EXPECT_EQ(rows[3], "ICU       Location  Intensive Care Unit");
  EXPECT_EQ(rows[4], "OKAFOR    Doctor    Okafor");
  EXPECT_EQ(rows[5], "RAMIREZ   Doctor    Ramirez-Castillo, Carlos Alberto Jr MD");
  EXPECT_EQ(rows[6], "");
  EXPECT_EQ(highlighted_, "adams   ");
  EXPECT_THAT(shown_, HasSubstr("Enter takes  ESC leaves"));
}

TEST_F(SmallDirectory, EnterPutsTheCodeBlankPaddedWithANulAfterIt) {
  // One step down from "adams" reaches CHEN. The four letters are followed by four blanks, and the
  // NUL goes to index 8.
  EXPECT_NE(pick({KEY_DOWN, KEY_ENTER}), 0);
  EXPECT_EQ(code(), "CHEN    ");
  EXPECT_EQ(buffer_[8], '\0');
  // The rest of the buffer is the caller's.
  EXPECT_EQ(std::string(buffer_ + 9, kBufferSize - 9), std::string(kBufferSize - 9, 'x'));
}

TEST_F(SmallDirectory, AnEightCharacterCodeFillsTheField) {
  add_doctor("LINDQVST", "Lindqvist", "Astrid");
  // With eight letters there is no padding, and the NUL must still land at index 8 instead of
  // replacing the last letter.
  EXPECT_NE(pick({'l', 'i', 'n', KEY_ENTER}), 0);
  EXPECT_EQ(code(), "LINDQVST");
  EXPECT_EQ(buffer_[8], '\0');
}

TEST_F(SmallDirectory, EscapeChangesNothingAndGivesTheScreenBack) {
  draw_background();
  // Taken after the background is drawn and before the popup opens, as the state to return to.
  const std::string before = screen::screen_text();
  const screen::Cell before_cell = screen::screen_cell(10, 30);
  // The move and the typed letter make the picker repaint before ESC, so more than its first
  // drawing has to be undone.
  EXPECT_EQ(pick({KEY_DOWN, 'c'}, {look_then(KEY_ESC)}), 0);
  EXPECT_THAT(shown_, HasSubstr("Doctors and locations"));
  EXPECT_EQ(std::string(buffer_, kBufferSize), std::string(kBufferSize, 'x'));
  EXPECT_EQ(screen::screen_text(), before);
  // The text comparison says nothing about attributes, so one cell under the popup is compared
  // whole.
  EXPECT_EQ(screen::screen_cell(10, 30), before_cell);
}

TEST_F(SmallDirectory, TheScriptRunningDryLeavesWithoutAChoice) {
  // With neither keys nor steps left the popup ends as if ESC had been pressed, although Down had
  // moved the choice.
  EXPECT_EQ(pick({KEY_DOWN}), 0);
  EXPECT_EQ(std::string(buffer_, kBufferSize), std::string(kBufferSize, 'x'));
}

TEST_F(SmallDirectory, KeysOfTheMenuBarAndFormDoNothingInsideThePicker) {
  // Enter must still take the first entry, which shows that none of the keys before it moved the
  // choice, changed the search or closed the popup.
  EXPECT_NE(pick({KEY_F2, KEY_F10, KEY_TAB, KEY_LEFT, KEY_RIGHT, KEY_INS, KEY_ENTER}), 0);
  EXPECT_EQ(code(), "adams   ");
}

// One search: the text typed, the rows it must leave and the entry it must highlight. The rows and
// the choice are separate because the best match need not be the first row.
struct SearchCase {
  const char* typed;
  std::vector<std::string> rows;  // codes shown, in order
  const char* chosen;             // the code Enter takes
};

class Search : public SmallDirectory, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(Search, NarrowsByCodeOrByNameAndChoosesTheBestCode) {
  const SearchCase& c = GetParam();
  std::vector<std::function<void()>> steps;
  for (const char* p = c.typed; *p; ++p) {
    // One step for each character, so the picker handles a letter before the next arrives. The
    // cast keeps a character above 127 from becoming a negative number.
    steps.push_back(press(screen::key_for_char(static_cast<unsigned char>(*p))));
  }
  // Comes last, so the copy shows the list for the complete text and Enter then takes the
  // highlighted entry.
  steps.push_back(look_then(KEY_ENTER));
  EXPECT_NE(pick({}, steps), 0) << c.typed;
  std::vector<std::string> codes;
  for (const std::string& row : list_rows()) {
    // A code ends at the first blank of its row.
    if (!row.empty()) codes.push_back(row.substr(0, row.find(' ')));
  }
  EXPECT_EQ(codes, c.rows) << c.typed;
  // Pads the expected code to the field's width: "ER" gets six blanks.
  EXPECT_EQ(code(), std::string(c.chosen) + std::string(8 - std::strlen(c.chosen), ' ')) << c.typed;
  EXPECT_THAT(shown_, HasSubstr(std::string("Find: ") + c.typed + "_"));
}

// Matches count from the start of a word: "e" lists adams through Ellen but not CHEN, which merely
// contains the letter. A code that begins with the text is preferred, so "e" highlights ER
// although adams stands above it. When no code matches, as with "md", the first row is chosen.
INSTANTIATE_TEST_SUITE_P(
    TypeAhead, Search,
    ::testing::Values(
        // By code, case ignored; the code that equals the text wins over a longer one.
        SearchCase{"ok", {"OKAFOR"}, "OKAFOR"}, SearchCase{"ADA", {"adams"}, "adams"},
        SearchCase{"e", {"adams", "ER"}, "ER"}, SearchCase{"er", {"ER"}, "ER"},
        // By a word of the name: family, given, middle, a location's words, after a hyphen.
        SearchCase{"carlos", {"RAMIREZ"}, "RAMIREZ"},
        SearchCase{"castillo", {"RAMIREZ"}, "RAMIREZ"}, SearchCase{"ellen", {"adams"}, "adams"},
        SearchCase{"wei", {"CHEN"}, "CHEN"}, SearchCase{"unit", {"ICU"}, "ICU"},
        // Every word must match; words of the name in any order.
        SearchCase{"intens care", {"ICU"}, "ICU"}, SearchCase{"care intens", {"ICU"}, "ICU"},
        SearchCase{"c", {"CHEN", "ICU", "RAMIREZ"}, "CHEN"},
        SearchCase{"md", {"adams", "RAMIREZ"}, "adams"}),
    [](const ::testing::TestParamInfo<SearchCase>& info) {
      std::string name;
      // Googletest allows no blanks in test names, so "intens care" becomes "intens_care".
      for (const char* p = info.param.typed; *p; ++p) name.push_back(*p == ' ' ? '_' : *p);
      return name;
    });

TEST_F(SmallDirectory, BackspaceWidensTheSearchAgain) {
  // "chx" matches nothing, and the look records that. Its Backspace leaves "ch", which finds CHEN
  // again for Enter to take.
  EXPECT_NE(pick({'c', 'h', 'x'}, {look_then(KEY_BACKSPACE), press(KEY_ENTER)}), 0);
  EXPECT_THAT(shown_, HasSubstr("Nothing matches \"chx\"; Backspace widens the search."));
  EXPECT_THAT(shown_, HasSubstr("0 of 6"));
  EXPECT_EQ(code(), "CHEN    ");
}

TEST_F(SmallDirectory, EnterWithNothingShownTakesNothing) {
  // Enter on an empty result must keep the popup open; otherwise the look that follows would have
  // no popup to record.
  EXPECT_EQ(pick({'z', 'z', KEY_ENTER}, {look_then(KEY_ESC)}), 0);
  EXPECT_THAT(shown_, HasSubstr("Nothing matches \"zz\""));
  EXPECT_EQ(std::string(buffer_, kBufferSize), std::string(kBufferSize, 'x'));
}

TEST_F(SmallDirectory, ErasingTheWholeSearchKeepsTheEntryChosen) {
  // "ok" chose OKAFOR; with the search gone it stays chosen in the whole list.
  EXPECT_NE(pick({'o', 'k', KEY_BACKSPACE, KEY_BACKSPACE}, {look_then(KEY_ENTER)}), 0);
  EXPECT_THAT(shown_, HasSubstr("6 entries"));
  EXPECT_EQ(highlighted_, "OKAFOR  ");
  EXPECT_EQ(code(), "OKAFOR  ");
}

TEST_F(SmallDirectory, DelClearsTheSearch) {
  // A single Del removes all three letters. Home is pressed before Enter, so the code taken is the
  // first of the whole list, whatever Del left highlighted.
  EXPECT_NE(pick({'w', 'e', 'i', KEY_DEL}, {look_then(KEY_HOME), press(KEY_ENTER)}), 0);
  EXPECT_THAT(shown_, HasSubstr("Find: _"));
  EXPECT_EQ(code(), "adams   ");
}

TEST_F(SmallDirectory, AClickOnARowTakesIt) {
  // Rows count from 0, so three below the first is the fourth entry, ICU. The click is queued
  // before the picker starts and needs no Enter after it.
  lab_.screen().push_click(kFirstListScreenRow + 3, 20);
  EXPECT_NE(pick({}), 0);
  EXPECT_EQ(code(), "ICU     ");
}

TEST_F(SmallDirectory, AClickBesideTheRowsTakesNothing) {
  // Six entries fill rows 0 to 5 of the window, so row 10 is inside the list but holds nothing.
  lab_.screen().push_click(kFirstListScreenRow + 10, 20);  // below the last entry
  lab_.screen().push_click(1, 2);                          // outside the popup
  // Neither click may close the popup, so it takes the ESC step to end it.
  EXPECT_EQ(pick({}, {press(KEY_ESC)}), 0);
  EXPECT_EQ(std::string(buffer_, kBufferSize), std::string(kBufferSize, 'x'));
}

// Uses the base fixture, which adds no entries. Enter finds nothing to take and the popup stays
// open until ESC.
TEST_F(DoctorPicker, AnEmptyDirectorySaysSoAndTakesNothing) {
  EXPECT_EQ(pick({KEY_ENTER}, {look_then(KEY_ESC)}), 0);
  EXPECT_THAT(shown_, HasSubstr("The directory holds no doctors or locations."));
  EXPECT_THAT(shown_, HasSubstr("0 entries"));
}

// Forty doctors D01 ... D40 in a window of fifteen rows.
class LongDirectory : public DoctorPicker {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 40; ++i) {
      char code[8];
      std::snprintf(code, sizeof code, "D%02d", i);
      // The number is in the given name too, without a leading zero, so a search by name can find
      // a single doctor.
      add_doctor(code, "Doctor", "Number" + std::to_string(i));
    }
  }
};

// Keys to press and where they must leave the highlight and the window. Both are checked, since
// the same choice can stand on different rows.
struct ScrollCase {
  const char* name;
  std::vector<int> keys;
  const char* chosen;  // the highlighted code
  const char* top;     // the code on the first row of the window
};

class Scroll : public LongDirectory, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(Scroll, MovesTheChoiceAndTheWindow) {
  const ScrollCase& c = GetParam();
  std::vector<std::function<void()>> steps;
  for (int key : c.keys) steps.push_back(press(key));
  // Looks before Enter, because the window is gone once the popup closes.
  steps.push_back(look_then(KEY_ENTER));
  EXPECT_NE(pick({}, steps), 0);
  EXPECT_EQ(list_rows()[0].substr(0, 3), c.top);
  EXPECT_EQ(highlighted_.substr(0, 3), c.chosen);
  EXPECT_EQ(code().substr(0, 3), c.chosen);
}

// With 40 entries and 15 rows the window can start no lower than D26. PgDn moves window and choice
// together: from D01 to D16, then to D26 instead of D31 because the window stops there. A third
// one cannot move the window, so the choice jumps to D40. PgUp mirrors this: from D40 with D26 on
// top, both go back 15, to D25 and D11. Single steps move the window just enough: 16 times Down
// chooses D17 and shows D03 to D17.
INSTANTIATE_TEST_SUITE_P(
    Keys, Scroll,
    ::testing::Values(
        ScrollCase{"Start", {}, "D01", "D01"}, ScrollCase{"UpAtTheTop", {KEY_UP}, "D01", "D01"},
        ScrollCase{"DownThrice", {KEY_DOWN, KEY_DOWN, KEY_DOWN}, "D04", "D01"},
        ScrollCase{"DownPastTheWindow", std::vector<int>(16, KEY_DOWN), "D17", "D03"},
        ScrollCase{"PageDown", {KEY_PGDN}, "D16", "D16"},
        ScrollCase{"PageDownKeepsTheRow", {KEY_DOWN, KEY_DOWN, KEY_PGDN}, "D18", "D16"},
        // The last page stays full; one more goes to the last entry.
        ScrollCase{"PageDownToTheEnd", {KEY_PGDN, KEY_PGDN}, "D26", "D26"},
        ScrollCase{"PageDownPastTheEnd", {KEY_PGDN, KEY_PGDN, KEY_PGDN}, "D40", "D26"},
        ScrollCase{"End", {KEY_END}, "D40", "D26"},
        ScrollCase{"DownAtTheEnd", {KEY_END, KEY_DOWN}, "D40", "D26"},
        ScrollCase{"PageUpFromTheEnd", {KEY_END, KEY_PGUP}, "D25", "D11"},
        ScrollCase{"PageUpToTheTop", {KEY_PGDN, KEY_DOWN, KEY_PGUP}, "D02", "D01"},
        ScrollCase{"PageUpAtTheTop", {KEY_DOWN, KEY_DOWN, KEY_PGUP}, "D01", "D01"},
        ScrollCase{"UpAboveTheWindow", {KEY_PGDN, KEY_UP}, "D15", "D15"},
        ScrollCase{"Home", {KEY_END, KEY_HOME}, "D01", "D01"}),
    [](const ::testing::TestParamInfo<ScrollCase>& info) { return info.param.name; });

TEST_F(LongDirectory, TheSearchNarrowsALongList) {
  // "d3" must begin the code, so D03 is left out and ten entries remain. End works on the narrowed
  // list and reaches D39, not D40.
  EXPECT_NE(pick({'d', '3'}, {look_then(KEY_END), press(KEY_ENTER)}), 0);
  std::vector<std::string> codes;
  for (const std::string& row : list_rows()) {
    if (!row.empty()) codes.push_back(row.substr(0, 3));
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"D30", "D31", "D32", "D33", "D34", "D35", "D36", "D37",
                                             "D38", "D39"}));
  EXPECT_THAT(shown_, HasSubstr("10 of 40"));
  EXPECT_EQ(code(), "D39     ");
}

TEST_F(LongDirectory, ASearchByNameFindsOneDoctorAmongMany) {
  // No code begins with this text, so the match comes from the given name "Number27" alone.
  EXPECT_NE(pick({}, {[this] { lab_.screen().type_text("number27"); }, press(KEY_ENTER)}), 0);
  EXPECT_EQ(code(), "D27     ");
}

// No installation open: the popup says why it lists nothing, and works without a context.
TEST(DoctorPickerWithoutDirectory, SaysTheDirectoryCannotBeRead) {
  auto backend = std::make_unique<screen::HeadlessBackend>();
  // Ownership moves to the screen in the next line; this reference is how the test still reaches
  // the backend, and it is valid until the backend is replaced.
  screen::HeadlessBackend& keys = *backend;
  screen::set_backend(std::move(backend));
  std::string shown;
  {
    // The inner block ends the life of idle, which refers to the backend, before the backend is
    // taken away below.
    IdleSteps idle(keys);
    idle.then([&] {
      shown = screen::screen_text();
      // Both keys are queued at once: Enter must take nothing, and ESC then closes the popup.
      keys.push_keys({KEY_ENTER, KEY_ESC});
    });
    char buffer[kBufferSize] = {};
    // The null context stands for a caller without an installation; the picker has to show its
    // message and return 0.
    EXPECT_EQ(docloc_pick(nullptr, 0, 0, buffer), 0);
    EXPECT_EQ(buffer[0], '\0');
  }
  screen::reset();
  screen::set_backend(nullptr);
  EXPECT_THAT(shown, HasSubstr("The directory cannot be read: no installation is open"));
}

// The list's rules without a screen.
TEST(DoctorPickerList, NamesReadFamilyCommaThenTheOtherParts) {
  using services::display_name;
  using services::DocLoc;
  DocLoc d;
  d.code = "X";
  d.family = "Ramirez-Castillo";
  d.given = "Carlos";
  d.middle = "Alberto";
  d.suffix = "Jr";
  d.prefix = "MD";
  EXPECT_EQ(display_name(d), "Ramirez-Castillo, Carlos Alberto Jr MD");
  // Empty parts must leave no doubled blanks behind.
  d.middle.clear();
  d.suffix.clear();
  EXPECT_EQ(display_name(d), "Ramirez-Castillo, Carlos MD");
  d.given.clear();
  d.prefix.clear();
  EXPECT_EQ(display_name(d), "Ramirez-Castillo");
  // Without a family name the comma goes as well.
  d.family.clear();
  d.given = "Carlos";
  EXPECT_EQ(display_name(d), "Carlos");
  DocLoc ward;
  // A location shows its family field as it stands, comma included, and its given name is ignored.
  ward.kind = DOCLOC_LOCATION;
  ward.family = "Ward 3, East";
  ward.given = "ignored";
  EXPECT_EQ(display_name(ward), "Ward 3, East");
}

TEST(DoctorPickerList, TheSearchTakesPrintableCharactersUpToItsLength) {
  programs::DoctorPickerList list({{"A", DOCLOC_DOCTOR, "Alpha"}}, 5);
  list.type(' ');  // a leading blank is no use
  list.type('\t');
  list.type('a');
  EXPECT_EQ(list.search(), "a");
  // With the "a" already there this makes 41 characters; those beyond kSearchMax are dropped.
  for (int i = 0; i < 40; ++i) list.type('b');
  EXPECT_EQ(list.search().size(), programs::DoctorPickerList::kSearchMax);
  list.clear_search();
  // Erasing an empty search must do nothing.
  list.erase();
  EXPECT_EQ(list.search(), "");
  // The long text matched no entry, so clearing the search also has to bring a choice back.
  EXPECT_EQ(list.chosen_entry()->code, "A");
}

TEST(DoctorPickerList, AWindowLargerThanTheListStaysAtTheTop) {
  programs::DoctorPickerList list(
      {{"A", DOCLOC_DOCTOR, "A"}, {"B", DOCLOC_DOCTOR, "B"}, {"C", DOCLOC_DOCTOR, "C"}}, 15);
  // Three entries fit in 15 rows, so the window cannot move and the choice goes straight to the
  // last entry, index 2.
  list.page_down();
  EXPECT_EQ(list.chosen(), 2u);
  EXPECT_EQ(list.top(), 0u);
  list.page_up();
  EXPECT_EQ(list.chosen(), 0u);
  // Row 3 is within the window but past the last entry. Rows count from 0, so row 1 is B.
  EXPECT_FALSE(list.choose_row(3));
  EXPECT_TRUE(list.choose_row(1));
  EXPECT_EQ(list.chosen_entry()->code, "B");
}

// With no entries there is no valid index to choose, so each move has to leave the list alone, and
// chosen_entry returns null, which callers must check before using it.
TEST(DoctorPickerList, EveryMoveOnAnEmptyListIsHarmless) {
  programs::DoctorPickerList list({}, 15);
  list.up();
  list.down();
  list.page_up();
  list.page_down();
  list.home();
  list.end();
  list.type('x');
  list.erase();
  EXPECT_EQ(list.shown_count(), 0u);
  EXPECT_EQ(list.chosen_entry(), nullptr);
  EXPECT_FALSE(list.choose_row(0));
}

}  // namespace
}  // namespace zelko::testing
