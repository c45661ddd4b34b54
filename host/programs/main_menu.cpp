/*
 * Shows the main menu as a modal popup, maps hot keys to the same kind of choice, and puts a
 * choice into effect on the file list. Showing and acting are separate: the menu and the hot key
 * lookup only return a ProgramChoice, and request_choice carries it out. While the popup runs, its
 * handlers reach the menu through one shared pointer and report the outcome as the form's result
 * number. The noted technologist is kept apart from the session, so the sign-on name can outlast a
 * sign-off.
 */
#include "host/programs/main_menu.h"

#include <string_view>
#include <vector>

#include "host/core/cp437.h"
#include "host/db/installation.h"
#include "host/programs/program_screen.h"
#include "host/screen/popup_form.h"
#include "host/services/host_session.h"
#include "host/services/padded_text.h"
#include "host/services/technologists.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace zelko::programs {
namespace {

constexpr int kWidth = 46;
constexpr int kTop = 7;
// Centres the menu: (80 - 46) / 2 = 17.
constexpr int kLeft = (80 - kWidth) / 2;
constexpr int kHeadingRow = 0;
constexpr int kFirstItemRow = 2;
constexpr int kItemColumn = 1;
constexpr int kItemWidth = kWidth - 2;
constexpr const char* kTitle = "Main menu";
// Code page 437: 0x18 and 0x19 are the arrows.
constexpr const char* kPrompt = "\x18\x19 choose  Enter starts  ESC returns";

// The one note of this process, created empty at its first use.
MenuTechnologist& noted() {
  static MenuTechnologist technologist;
  return technologist;
}

struct MenuItem {
  std::string label;  // UTF-8
  ProgramChoice choice;
};

// The entry for leaving is added whatever the installation offers, so the list has at least one
// item and its last index can be taken as size() - 1.
std::vector<MenuItem> menu_items() {
  std::vector<MenuItem> items;
  for (const ProgramInfo& info : installation_programs()) {
    if (info.in_main_menu) items.push_back({info.title, {false, info.name}});
  }
  items.push_back({"Leave the station", {true, {}}});
  return items;
}

// Item i is shown in field i + 1, since field 0 is the heading, and is reported as result i + 1,
// since 0 stands for ESC.
struct Menu {
  std::vector<MenuItem> items;
  size_t chosen = 0;
  FormHandle form = 0;
  int background = 0x70, border = 0x74, selected = 0x1F;
};

// The key and mouse handlers work on the one menu that runs.
Menu* running = nullptr;

// The label is converted before fit sees it, so that one byte is one column.
std::string item_text(const Menu& m, size_t i) {
  return fit(" " + std::to_string(i + 1) + "  " + core::utf8_to_cp437(m.items[i].label),
             kItemWidth);
}

// Sets text and colour of every item, so the old highlight goes as the new one appears. The
// heading is left alone.
void draw(Menu& m) {
  for (size_t i = 0; i < m.items.size(); ++i) {
    const int field = static_cast<int>(i) + 1;
    const int colour = i == m.chosen ? m.selected : m.background;
    field_set_text(m.form, item_text(m, i).c_str(), field);
    field_set_colours(m.form, field, colour, colour);
  }
  form_update_fields(m.form);
  screen_flush();
}

// Draws once more before ending the form, so that an item picked by digit or mouse is seen
// highlighted.
void take(Menu& m, size_t index) {
  m.chosen = index;
  draw(m);
  form_set_result(m.form, static_cast<int>(index) + 1);
  form_exit(m.form);
}

int menu_keys(FormHandle form, int key) {
  if (!running || running->form != form) return 0;
  Menu& m = *running;
  const size_t last = m.items.size() - 1;
  switch (key) {
    case KEY_ESC:
      form_set_result(form, 0);
      form_exit(form);
      return 1;
    case KEY_ENTER:
      take(m, m.chosen);
      return 1;
    case KEY_UP:
    case KEY_SHIFT_TAB:
      // The choice wraps around at both ends of the list.
      m.chosen = m.chosen == 0 ? last : m.chosen - 1;
      break;
    case KEY_DOWN:
    case KEY_TAB:
      m.chosen = m.chosen == last ? 0 : m.chosen + 1;
      break;
    case KEY_HOME:
    case KEY_PGUP:
      m.chosen = 0;
      break;
    case KEY_END:
    case KEY_PGDN:
      m.chosen = last;
      break;
    default: {
      // A digit starts its item; every other key is used up, the menu being modal.
      const int ch = key_ascii(key);
      // '3' gives index 2 and so result 3. Items after the ninth have no digit and are reached
      // with the other keys or the mouse.
      if (ch >= '1' && ch <= '9' && static_cast<size_t>(ch - '1') <= last) {
        take(m, static_cast<size_t>(ch - '1'));
        return 1;
      }
      break;
    }
  }
  draw(m);
  return 1;
}

// Row and column are those of the screen, so the popup's place is taken off first: row 11 is 11 -
// 7 - 2 = item 2. Columns 18 to 61 count as on an item.
int menu_click(FormHandle form, int row, int column, int buttons) {
  if (!running || running->form != form || !(buttons & 1)) return 1;
  const int item = row - kTop - kFirstItemRow;
  const bool on_item = column >= kLeft + kItemColumn && column < kLeft + kItemColumn + kItemWidth;
  if (on_item && item >= 0 && static_cast<size_t>(item) < running->items.size()) {
    take(*running, static_cast<size_t>(item));
  }
  return 1;  // the menu is modal: clicks elsewhere are used up
}

// A technologist whose full name was not found is shown by code alone.
std::string heading_text() {
  const MenuTechnologist& t = noted();
  if (t.code.empty()) return "Nobody is signed on";
  std::string text = "Technologist " + t.code;
  if (!t.full_name.empty()) text += ", " + t.full_name;
  return text;
}

FormHandle open_menu(const Menu& m) {
  const FormDef def = form_def_new();
  if (def == 0) return 0;
  // The heading must be defined first to become field 0, because draw expects the items from field
  // 1 on.
  bool ok = screen::define_shown_field(def, kHeadingRow, kItemColumn, kItemWidth);
  for (size_t i = 0; ok && i < m.items.size(); ++i) {
    ok = screen::define_shown_field(def, kFirstItemRow + static_cast<int>(i), kItemColumn,
                                    kItemWidth);
  }
  return screen::open_defined_form(def, ok);
}

}  // namespace

const MenuTechnologist& menu_technologist() { return noted(); }

void reset_menu_technologist() { noted() = MenuTechnologist{}; }

// Code and full name are cleared before anything can return early, so nobody stays noted after
// signing off. last_signon_name is not touched, and changes only when a technologist is found.
void note_technologist() {
  MenuTechnologist& m = noted();
  m.code.clear();
  m.full_name.clear();
  services::HostSession* session = services::current_session();
  if (!session || !session->signed_on()) return;
  const TechnologistRecord& tech = session->technologist();
  // The record holds the code in a field of fixed size, so its length is passed along and the
  // padding cut off.
  m.code = std::string(
      services::trim_trailing(services::field_text(tech.tech_code, sizeof tech.tech_code)));
  db::Installation* inst = db::current_installation();
  // Without an installation there is no database to ask, and the note keeps the code without a
  // name.
  if (!inst) return;
  auto found = services::find_technologist(inst->db(), m.code);
  if (found) {
    m.full_name = found->full_name;
    m.last_signon_name = found->signon_name;
  }
}

std::optional<ProgramChoice> run_main_menu() {
  Menu menu;
  menu.items = menu_items();
  if (services::HostSession* session = services::current_session()) {
    const StationProfile& p = session->station();
    menu.background = p.popup_background;
    menu.border = p.popup_border;
    menu.selected = p.popup_selected;
  }
  menu.form = open_menu(menu);
  // A menu that could not be opened gives the same answer as ESC.
  if (menu.form == 0) return std::nullopt;
  const FormHandle form = menu.form;
  for (int f = 0; f < form_field_count(form); ++f) field_protect(form, f);
  field_set_text(form, fit(core::utf8_to_cp437(heading_text()), kItemWidth).c_str(), 0);
  // Coloured once here, because draw never touches field 0.
  field_set_colours(form, 0, menu.background, menu.background);
  screen::set_popup_look(form, {.title = kTitle,
                                .top = kTop,
                                .left = kLeft,
                                .width = kWidth,
                                .height = kFirstItemRow + static_cast<int>(menu.items.size()),
                                .regular = menu.background,
                                .background = menu.background,
                                .selected = menu.selected,
                                .border = menu.border,
                                .keys = menu_keys,
                                .mouse = menu_click,
                                .prompt = kPrompt});

  // Fills in the items before the popup starts to run, as the handlers draw only after an input.
  draw(menu);
  const int result = screen::run_popup(form, menu, running);
  form_close(form);
  // ESC sets 0, and any other number outside the items counts as no choice too. Result 1 is
  // items[0].
  if (result < 1 || static_cast<size_t>(result) > menu.items.size()) return std::nullopt;
  return menu.items[static_cast<size_t>(result) - 1].choice;
}

// Without an installation, or with a number outside 0 to 19, the key counts as unmapped.
std::optional<ProgramChoice> hot_key_choice(int number) {
  const db::Installation* inst = db::current_installation();
  if (!inst || number < 0 || number >= kHotKeyCount) return std::nullopt;
  const auto& hotkeys = inst->settings().hotkeys;
  const auto it = hotkeys.find(number);
  if (it == hotkeys.end()) return std::nullopt;
  // Reading zelko.toml refused every mapping that names no program.
  auto choice = parse_program_choice(it->second);
  if (!choice) return std::nullopt;
  return *choice;
}

// Leaving empties the file list and adds nothing to it; otherwise the program's entry is
// requested.
void request_choice(const ProgramChoice& choice) {
  if (choice.leave) {
    services::clear_programs();
    return;
  }
  services::request_program(services::entry_for(choice.program));
}

}  // namespace zelko::programs
