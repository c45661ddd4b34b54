// The picker's popup: a form of the screen toolkit over whatever runs below it, drawn from a
// DoctorPickerList. docloc_pick (doctors_calls.cpp) opens it.
#include "host/programs/doctor_picker.h"

#include <cstring>
#include <string>

#include "host/screen/keys.h"
#include "host/screen/popup_form.h"
#include "host/services/padded_text.h"
#include "platform/doctors.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace zelko::programs {
namespace {

// The content area; the double border lies around it, the prompt line below the last row.
constexpr int kTop = 3;
constexpr int kLeft = 6;
constexpr int kWidth = 68;
constexpr int kListRows = 15;
constexpr int kFindRow = 0;
constexpr int kHeadingRow = 1;
constexpr int kFirstListRow = 2;
constexpr int kRowColumn = 1;
// One column stays free on each side of a row: 68 - 2 = 66 columns, from column 1 through 66.
constexpr int kRowWidth = kWidth - 2;
constexpr int kFindColumn = 7;
// One column more than the longest search text, 30 + 1 = 31, for the underscore that draw puts
// after it.
constexpr int kFindWidth = static_cast<int>(DoctorPickerList::kSearchMax) + 1;
constexpr int kCountColumn = 42;
// 68 - 42 - 1 = 25 columns, so the count ends at column 66, the same column as the list rows.
constexpr int kCountWidth = kWidth - kCountColumn - 1;
// Shared by the heading in open_popup and by row_text; both put two blanks between the columns, so
// the name starts 8 + 2 + 8 + 2 = 20 characters into the row.
constexpr size_t kCodeWidth = 8, kKindWidth = 8;

// Field numbers of the popup.
constexpr int kFindField = 0;
constexpr int kCountField = 1;
// Window row r is field 2 + r. These numbers follow the order in which open_popup defines the
// fields, so the two must change together.
constexpr int kFirstRowField = 2;

constexpr const char* kTitle = "Doctors and locations";
constexpr const char* kPrompt = "Type to find  Up Down PgUp PgDn Home End  Enter takes  ESC leaves";

// The defaults hold when no station profile is given. run_doctor_picker fills the members by
// position, so their order matters.
struct Colours {
  int background = 0x70, border = 0x74, chosen = 0x1F, find = 0x1E;
};

struct Picker {
  DoctorPickerList list;
  std::string failure;  // why the directory could not be read
  FormHandle form = 0;
  Colours colours;
};

// The popup's key and mouse handlers work on the one picker that runs.
Picker* running = nullptr;

std::string row_text(const PickerEntry& e) {
  std::string line =
      services::padded(e.code, kCodeWidth) + "  " +
      services::padded(e.kind == DOCLOC_LOCATION ? "Location" : "Doctor", kKindWidth) + "  " +
      e.name;
  return services::padded(line, kRowWidth);
}

// Gives "240 entries" without a search and "3 of 240" with one, pushed to the right edge of its
// field.
std::string count_text(const DoctorPickerList& list) {
  std::string text;
  if (list.search().empty()) {
    text = std::to_string(list.total()) + (list.total() == 1 ? " entry" : " entries");
  } else {
    text = std::to_string(list.shown_count()) + " of " + std::to_string(list.total());
  }
  // "3 of 240" has 8 characters, so 17 blanks go before it. The min keeps the unsigned subtraction
  // from wrapping should the text be longer than the field.
  return std::string(static_cast<size_t>(kCountWidth) - std::min(text.size(), size_t{kCountWidth}),
                     ' ') +
         text;
}

// What the first row says when no entry is shown.
std::string empty_text(const Picker& p) {
  // Tested first, because a failed read also leaves the list with a total of 0.
  if (!p.failure.empty()) return "The directory cannot be read: " + p.failure;
  if (p.list.total() == 0) return "The directory holds no doctors or locations.";
  return "Nothing matches \"" + p.list.search() + "\"; Backspace widens the search.";
}

void set_field(FormHandle form, int field, const std::string& text, int colour) {
  field_set_text(form, text.c_str(), field);
  field_set_colours(form, field, colour, colour);
}

// Writes every field anew from the list's state, so the handlers only change the list and then
// call this.
void draw(Picker& p) {
  const DoctorPickerList& list = p.list;
  set_field(p.form, kFindField, list.search() + "_", p.colours.find);
  set_field(p.form, kCountField, count_text(list), p.colours.background);
  for (int r = 0; r < kListRows; ++r) {
    // With the window's top at 10, row 3 shows entry 13 of those the search lets through.
    const size_t index = list.top() + static_cast<size_t>(r);
    std::string text;
    int colour = p.colours.background;
    if (index < list.shown_count()) {
      text = row_text(list.shown(index));
      if (index == list.chosen()) colour = p.colours.chosen;
    } else if (r == 0 && list.shown_count() == 0) {
      text = empty_text(p);
    }
    // Rows past the last entry are written too, as blanks; otherwise a narrowed search would leave
    // old entries standing.
    set_field(p.form, kFirstRowField + r, services::padded(text, kRowWidth), colour);
  }
  form_update_fields(p.form);
  screen_flush();
}

// With nothing to choose the popup stays open. Result 1 tells run_doctor_picker to read the chosen
// entry; ESC sets 0.
void take(Picker& p) {
  if (!p.list.chosen_entry()) return;
  form_set_result(p.form, 1);
  form_exit(p.form);
}

// Returns 1 for a key it has used up and 0 when the form is not the running picker's.
int picker_keys(FormHandle form, int key) {
  if (!running || running->form != form) return 0;
  Picker& p = *running;
  switch (key) {
    case KEY_ESC:
      form_set_result(form, 0);
      form_exit(form);
      return 1;
    case KEY_ENTER:
      take(p);
      // Returns without a redraw, since Enter leaves the list unchanged.
      return 1;
    case KEY_UP:
      p.list.up();
      break;
    case KEY_DOWN:
      p.list.down();
      break;
    case KEY_PGUP:
      p.list.page_up();
      break;
    case KEY_PGDN:
      p.list.page_down();
      break;
    case KEY_HOME:
      p.list.home();
      break;
    case KEY_END:
      p.list.end();
      break;
    case KEY_BACKSPACE:
      p.list.erase();
      break;
    case KEY_DEL:
      p.list.clear_search();
      break;
    default: {
      // Every other key is used up: the popup is modal, and the menu bar waits below it.
      const int ch = key_ascii(key);
      // Codes from 0x80 up pass as well, so the letters of code page 437 can be typed; type turns
      // the char back to unsigned before it checks the range.
      if (ch >= 0x20 && ch != 0x7F) p.list.type(static_cast<char>(ch));
      break;
    }
  }
  draw(p);
  return 1;
}

// A click on a row takes its entry; the popup keeps every click, inside it or not.
int picker_click(FormHandle form, int row, int column, int buttons) {
  if (!running || running->form != form || !(buttons & screen::kButtonLeft)) return 1;
  const bool on_row = column >= kLeft + kRowColumn && column < kLeft + kRowColumn + kRowWidth;
  // Screen row 5 (3 + 2) is window row 0, so a click on row 8 asks for row 3. Clicks above the
  // list give a negative row, which choose_row refuses, as it does rows without an entry.
  if (on_row && running->list.choose_row(row - kTop - kFirstListRow)) {
    // Drawn before the form is told to exit, so that the clicked row shows as the chosen one.
    draw(*running);
    take(*running);
  }
  return 1;
}

FormHandle open_popup() {
  const FormDef def = form_def_new();
  if (def == 0) return 0;
  // The chain stops at the first step that fails, and ok then also keeps the row loop from
  // running.
  bool ok = form_def_printf(def, "@p[%d,%d]Find:", kFindRow, kRowColumn) == 0 &&
            screen::define_shown_field(def, kFindRow, kFindColumn, kFindWidth) &&
            screen::define_shown_field(def, kFindRow, kCountColumn, kCountWidth) &&
            form_def_printf(def, "@p[%d,%d]%-*s  %-*s  %s", kHeadingRow, kRowColumn,
                            static_cast<int>(kCodeWidth), "Code", static_cast<int>(kKindWidth),
                            "Kind", "Name") == 0;
  for (int r = 0; ok && r < kListRows; ++r) {
    ok = screen::define_shown_field(def, kFirstListRow + r, kRowColumn, kRowWidth);
  }
  // The definition is handed over even when a step failed, with ok saying so; a result of 0 means
  // no form.
  return screen::open_defined_form(def, ok);
}

}  // namespace

// Reads the whole directory once, then works on that copy until the popup closes. The caller gets
// nullopt both for ESC and for a popup that could not be opened.
std::optional<std::string> run_doctor_picker(const StationProfile* station) {
  std::vector<PickerEntry> entries;
  std::string failure;
  if (auto all = services::list_doclocs(); all) {
    entries.reserve(all->size());
    for (const services::DocLoc& d : *all) entries.push_back(picker_entry(d));
  } else {
    // The popup still opens, with an empty list, and empty_text shows this message in the first
    // row.
    failure = all.message();
  }
  // The list gets the same row count that draw loops over, so its scrolling fits the rows on the
  // screen.
  Picker picker{DoctorPickerList(std::move(entries), kListRows), std::move(failure), 0, {}};
  if (station) {
    picker.colours = {station->popup_background, station->popup_border, station->popup_selected,
                      station->selected_colour};
  }
  picker.form = open_popup();
  if (picker.form == 0) return std::nullopt;
  const FormHandle form = picker.form;
  // The fields only display text: keys reach the list through picker_keys, and draw writes the
  // search text back.
  for (int f = 0; f < form_field_count(form); ++f) field_protect(form, f);
  screen::set_popup_look(form, {.title = kTitle,
                                .top = kTop,
                                .left = kLeft,
                                .width = kWidth,
                                .height = kFirstListRow + kListRows,
                                .regular = picker.colours.background,
                                .background = picker.colours.background,
                                .selected = picker.colours.chosen,
                                .border = picker.colours.border,
                                .keys = picker_keys,
                                .mouse = picker_click,
                                .prompt = kPrompt});

  // Fills the fields before the popup runs; draw takes the picker directly and does not need
  // running.
  draw(picker);
  const int result = screen::run_popup(form, picker, running);
  std::optional<std::string> code;
  // The code is copied out here, as the picker and its entries end with this function.
  if (result == 1 && picker.list.chosen_entry()) code = picker.list.chosen_entry()->code;
  form_close(form);
  return code;
}

}  // namespace zelko::programs
