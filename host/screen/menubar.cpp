/*
 * Reads a menu bar from TOML, draws it, and turns keys and clicks into command numbers for the
 * program's callback. menubar_open hands the text to MenuParser and stores the result as the one
 * bar in bar(), which drawing and key handling share. menubar_key either runs the command bound to
 * a key or enters pull_down, which reads input itself until the menu closes. Drawing and clicks
 * both take the menu's place from pulldown_box, so they agree. Moves within the menu call
 * mark_dirty, and next_input shows the screen before it waits.
 */
#include "host/screen/menubar.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "host/core/cp437.h"
#include "host/core/error_codes.h"
#include "host/screen/keys.h"
#include "host/screen/state.h"
#include "host/screen/toml_reader.h"
#include "host/screen/toolkit.h"
#include "platform/menubar.h"

namespace zelko::screen {
namespace {

constexpr int kMaxMenus = 12;
constexpr int kMaxItems = 21;  // rows 2 to 22, inside a border from row 1, shadow on row 24
constexpr int kMaxCommand = 32767;
constexpr int kMaxHotKey = 19;
constexpr const char* kNoProgram = "no program on this key";

// Keys a command may be bound to: function keys and Alt with a letter or digit. The others
// belong to the forms (editing, moving, ESC) or open the bar (F10).
bool bindable(int key) {
  if (key == KEY_F10) return false;
  if (char_of_alt_key(key)) return true;
  // The scan code is the high byte: 0x3B to 0x44 are F1 to F10, 0x54 to 0x71 the same with Shift,
  // Ctrl and Alt, and 0x85 to 0x8C are F11 and F12 in all four forms. kKeyCtrlPgUp at 0x84 and
  // kKeyCtrlUp at 0x8D lie just outside.
  const int scan = key >> 8;
  return (key & 0xFF) == 0 && ((scan >= 0x3B && scan <= 0x44) || (scan >= 0x54 && scan <= 0x71) ||
                               (scan >= 0x85 && scan <= 0x8C));
}

// "~Run report": the text without the '~' and the capital of the letter after it.
Status parse_label(const std::string& raw, std::string* label, char* hot, int* hot_at) {
  label->clear();
  *hot = 0;
  *hot_at = -1;
  // "E~xit" becomes "Exit" with hot letter 'X' at position 1, the label's length when the '~' is
  // met. Without a '~' the letter stays 0 and the position -1.
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '~') {
      label->push_back(raw[i]);
      continue;
    }
    if (*hot) return Status::invalid("a label marks one hot letter with '~', not two");
    if (i + 1 >= raw.size() || !std::isalnum(static_cast<unsigned char>(raw[i + 1]))) {
      return Status::invalid("'~' must stand before a letter or digit, the hot letter");
    }
    *hot = static_cast<char>(std::toupper(static_cast<unsigned char>(raw[i + 1])));
    *hot_at = static_cast<int>(label->size());
  }
  if (label->empty()) return Status::invalid("the label is empty");
  return Status::ok();
}

// Builds one MenuBarDefinition. A failed check is left in reader_ rather than returned, so the
// loops test failed() to stop, and parse hands out a bar only when no failure is held. bound_at_
// is not cleared between texts, so a parser serves one text.
class MenuParser {
 public:
  explicit MenuParser(std::string_view source) : reader_(std::string(source)) {}

  Result<MenuBarDefinition> parse(std::string_view text) {
    MenuBarDefinition bar;
    std::optional<toml::table> document = reader_.parse(text);
    if (!document) return Status::invalid(reader_.error());
    reader_.only_keys(*document, {"hint", "colours", "menu", "key"}, "");
    if (auto hint = reader_.text(*document, "hint", kColumns - 2, false, "")) bar.hint = *hint;
    if (const toml::table* colours = reader_.table(*document, "colours", "")) {
      reader_.only_keys(*colours, {"bar", "hot", "selected", "selected_hot"}, "colours");
      colour(*colours, "bar", &bar.colours.bar);
      colour(*colours, "hot", &bar.colours.hot);
      colour(*colours, "selected", &bar.colours.selected);
      colour(*colours, "selected_hot", &bar.colours.selected_hot);
    }
    const toml::array* menus = reader_.tables(*document, "menu", true, "");
    if (reader_.failed()) return Status::invalid(reader_.error());
    if (static_cast<int>(menus->size()) > kMaxMenus) {
      reader_.fail((*menus)[kMaxMenus].source(), "",
                   "a bar holds at most " + std::to_string(kMaxMenus) + " menus");
    }
    for (size_t i = 0; i < menus->size() && !reader_.failed(); ++i) {
      read_menu(*(*menus)[i].as_table(), static_cast<int>(i), &bar);
    }
    // Read after the menus, so that bind can refuse an Alt key that opens one of them.
    if (const toml::array* keys = reader_.tables(*document, "key", false, "")) {
      for (size_t i = 0; i < keys->size() && !reader_.failed(); ++i) {
        const toml::table& t = *(*keys)[i].as_table();
        const std::string where = "key " + std::to_string(i + 1);
        reader_.only_keys(t, {"key", "command"}, where);
        const int key = read_key(t, true, where);
        const auto command = reader_.integer(t, "command", 1, kMaxCommand, true, where);
        if (!reader_.failed()) bind(t, key, static_cast<int>(*command), where, &bar);
      }
    }
    if (!reader_.failed()) check_width(*document, bar);
    if (reader_.failed()) return Status::invalid(reader_.error());
    return bar;
  }

 private:
  void colour(const toml::table& colours, std::string_view key, int* out) {
    if (auto v = reader_.integer(colours, key, 0, 255, false, "colours")) {
      *out = static_cast<int>(*v);
    }
  }

  // Returns 0 both when the key is absent and when it is refused; callers tell the two apart with
  // failed().
  int read_key(const toml::table& t, bool required, const std::string& where) {
    const auto name = reader_.text(t, "key", 20, required, where);
    if (!name) return 0;
    const auto key = key_from_name(*name);
    if (!key) {
      reader_.fail(t.get("key")->source(), where,
                   quoted(*name) + " is not a key name (such as \"F2\", \"Shift-F8\", \"Alt-X\")");
      return 0;
    }
    if (!bindable(*key)) {
      reader_.fail(t.get("key")->source(), where,
                   quoted(*name) +
                       (*key == KEY_F10 ? " opens the menu bar" : " belongs to the forms") +
                       "; commands take function keys and Alt with a letter or digit");
      return 0;
    }
    return *key;
  }

  void bind(const toml::table& t, int key, int command, const std::string& where,
            MenuBarDefinition* bar) {
    // Keys of menu items and of key tables share this map, so a key has one command at most and
    // the order of the bindings does not matter.
    auto it = bound_at_.find(key);
    if (it != bound_at_.end()) {
      reader_.fail(t.get("key")->source(), where,
                   key_name(key) + " is already bound on line " + std::to_string(it->second));
      return;
    }
    // menubar_key looks at the menus' Alt letters before the bindings, so such a binding would
    // never run.
    if (const char letter = char_of_alt_key(key)) {
      for (const Menu& m : bar->menus) {
        if (m.hot == letter) {
          reader_.fail(t.get("key")->source(), where,
                       key_name(key) + " opens the menu " + quoted(m.title));
          return;
        }
      }
    }
    bound_at_[key] = t.get("key")->source().begin.line;
    bar->bindings.push_back({key, command});
  }

  void read_menu(const toml::table& table, int index, MenuBarDefinition* bar) {
    std::string where = "menu " + std::to_string(index + 1);
    reader_.only_keys(table, {"title", "item"}, where);
    const auto raw = reader_.text(table, "title", 30, true, where);
    if (!raw) return;
    Menu menu;
    if (Status s = parse_label(*raw, &menu.title, &menu.hot, &menu.hot_at); !s) {
      return reader_.fail(table.get("title")->source(), where, s.message());
    }
    // A title without '~' takes its first character, so "File" opens with Alt-F; item labels get
    // no such default. parse_label has already refused an empty title, so title[0] exists.
    if (!menu.hot) {
      menu.hot = static_cast<char>(std::toupper(static_cast<unsigned char>(menu.title[0])));
      menu.hot_at = 0;
    }
    where = "menu " + quoted(menu.title);
    if (!alt_key_for_char(menu.hot)) {
      return reader_.fail(table.get("title")->source(), where,
                          "the hot letter must be a letter or digit");
    }
    for (const Menu& other : bar->menus) {
      if (other.hot == menu.hot) {
        return reader_.fail(
            table.get("title")->source(), where,
            std::string("Alt-") + menu.hot + " already opens the menu " + quoted(other.title));
      }
    }
    const toml::array* items = reader_.tables(table, "item", true, where);
    if (!items) return;
    if (static_cast<int>(items->size()) > kMaxItems) {
      return reader_.fail((*items)[kMaxItems].source(), where,
                          "a menu holds at most " + std::to_string(kMaxItems) + " items");
    }
    // The menu joins the bar before its items are read, so bind also checks their keys against
    // this menu's own letter. No other menu is added during the loop, so the reference m stays
    // valid.
    bar->menus.push_back(std::move(menu));
    Menu& m = bar->menus.back();
    for (size_t i = 0; i < items->size() && !reader_.failed(); ++i) {
      const toml::table& t = *(*items)[i].as_table();
      const std::string at = "item " + std::to_string(i + 1) + " of " + where;
      reader_.only_keys(t, {"label", "key", "command", "separator", "hot_key"}, at);
      MenuItem item;
      if (reader_.boolean(t, "separator", at).value_or(false)) {
        if (t.size() != 1) {
          return reader_.fail(t.source(), at, "a separator takes no label, key or command");
        }
        item.separator = true;
        m.items.push_back(item);
        continue;
      }
      const auto label = reader_.text(t, "label", 40, true, at);
      const auto command = reader_.integer(t, "command", 1, kMaxCommand, true, at);
      if (reader_.failed()) return;
      if (Status s = parse_label(*label, &item.label, &item.hot, &item.hot_at); !s) {
        return reader_.fail(t.get("label")->source(), at, s.message());
      }
      for (const MenuItem& other : m.items) {
        if (item.hot && other.hot == item.hot) {
          return reader_.fail(t.get("label")->source(), at,
                              std::string("the hot letter ") + item.hot + " already chooses " +
                                  quoted(other.label));
        }
      }
      item.command = static_cast<int>(*command);
      if (auto hot_key = reader_.integer(t, "hot_key", 0, kMaxHotKey, false, at)) {
        item.hot_key = static_cast<int>(*hot_key);
      }
      item.key = read_key(t, false, at);
      if (reader_.failed()) return;
      if (item.key) bind(t, item.key, item.command, at, bar);
      m.items.push_back(std::move(item));
    }
    // first_choice relies on this: with separators alone it would have nothing to land on.
    const bool has_choice =
        std::any_of(m.items.begin(), m.items.end(), [](const MenuItem& i) { return !i.separator; });
    if (!reader_.failed() && !has_choice) {
      reader_.fail(table.source(), where, "the menu has no item to choose");
    }
  }

  void check_width(const toml::table& document, const MenuBarDefinition& bar) {
    // One blank column, then each title with a blank on both sides, as title_column lays them out.
    // "File" and "Edit" take 1 + 6 + 6 = 13 columns, and a hint of 20 characters brings that to
    // 35.
    int width = 1;
    for (const Menu& m : bar.menus) width += static_cast<int>(m.title.size()) + 2;
    if (!bar.hint.empty()) width += static_cast<int>(bar.hint.size()) + 2;
    if (width > kColumns) {
      reader_.fail(document.source(), "",
                   "the menu titles and the hint take " + std::to_string(width) +
                       " columns; the bar has " + std::to_string(kColumns));
    }
  }

  TomlReader reader_;
  // The line on which each key was bound, for the message about a second binding.
  std::map<int, uint32_t> bound_at_;
};

// The registered bar and where the user stands in it. item counts within the open menu and means
// something only while open is not -1.
struct Bar {
  MenuBarDefinition definition;
  MenuCommandFn callback = nullptr;
  int open = -1;  // the menu pulled down, -1 for none
  int item = 0;
};

// The one bar of the process, empty until menubar_open succeeds and again after reset_menubar.
std::optional<Bar>& bar() {
  static std::optional<Bar> b;
  return b;
}

// With "File" and "Edit", menu 0 starts at column 1 and menu 1 at 1 + 4 + 2 = 7. Passing the
// number of menus gives the first column after the titles, 13 here, which draw_menubar compares
// with the place of the hint.
int title_column(const MenuBarDefinition& def, int menu) {
  int x = 1;
  for (int i = 0; i < menu; ++i)
    x += static_cast<int>(def.menus[static_cast<size_t>(i)].title.size()) + 2;
  return x;
}

// A title's blanks belong to it: with titles "File" and "Edit", columns 1 to 6 are menu 0, 7 to 12
// are menu 1, and the rest give -1.
int title_at(const MenuBarDefinition& def, int column) {
  for (int i = 0; i < static_cast<int>(def.menus.size()); ++i) {
    const int left = title_column(def, i);
    const int width = static_cast<int>(def.menus[static_cast<size_t>(i)].title.size()) + 2;
    if (column >= left && column < left + width) return i;
  }
  return -1;
}

std::string item_key_text(const MenuItem& item) { return item.key ? key_name(item.key) : ""; }

// What a hot key's item runs, code page 437; empty for other items.
std::string item_note(const MenuItem& item) {
  const HotKeyTitles& titles = toolkit().hot_key_titles;
  if (item.hot_key < 0 || !titles) return {};
  const std::string title = titles(item.hot_key);
  return title.empty() ? kNoProgram : core::utf8_to_cp437(title);
}

// The column of a menu's notes: after its longest label.
int note_column(const Menu& m) {
  int widest = 0;
  for (const MenuItem& item : m.items)
    widest = std::max(widest, static_cast<int>(item.label.size()));
  return 1 + widest + 2;
}

// The pull-down's frame: inner width fits the longest label, note and key name.
Box pulldown_box(const MenuBarDefinition& def, int menu) {
  const Menu& m = def.menus[static_cast<size_t>(menu)];
  int inner = static_cast<int>(m.title.size()) + 2;
  for (const MenuItem& item : m.items) {
    if (item.separator) continue;
    const std::string key = item_key_text(item);
    const std::string note = item_note(item);
    // The label "Open" with key "F2" needs 1 + 4 columns, then 3 blanks, 2 for the key and 1 blank
    // at the end: 11. draw_menubar lays out its lines by the same sums, so both must change
    // together.
    const int text = note.empty() ? 1 + static_cast<int>(item.label.size())
                                  : note_column(m) + static_cast<int>(note.size());
    inner = std::max(inner, text + (key.empty() ? 0 : 3 + static_cast<int>(key.size())) + 1);
  }
  int left = title_column(def, menu) - 1;
  // Shifts the box left until at least three columns stay free on its right. Column 0 wins if the
  // box is too wide for that.
  left = std::max(0, std::min(left, kColumns - 3 - (inner + 2)));
  return {1, left, 1 + static_cast<int>(m.items.size()) + 1, left + inner + 1};
}

// Finds the nearest item that can be chosen, trying from itself first, then going by step and
// wrapping at both ends.
int first_choice(const Menu& m, int from, int step) {
  const int n = static_cast<int>(m.items.size());
  for (int k = 0; k < n; ++k) {
    // from may be -1 or n. The remainder keeps its sign in C++, hence the added n: with 3 items,
    // -1 gives 2 and 3 gives 0.
    const int i = ((from + step * k) % n + n) % n;
    if (!m.items[static_cast<size_t>(i)].separator) return i;
  }
  return 0;
}

void open_menu(Bar& b, int menu) {
  b.open = menu;
  b.item = first_choice(b.definition.menus[static_cast<size_t>(menu)], 0, 1);
  mark_dirty();
}

void close_menu(Bar& b) {
  b.open = -1;
  mark_dirty();
}

void run_command(int command) {
  Bar* b = bar() ? &*bar() : nullptr;
  // The callback may close or replace the bar, so nothing may use the bar after this call;
  // pull_down and menubar_key return at once. Command 0 means none.
  if (b && b->callback && command) b->callback(command);
}

// The pull-down menus, walked until a choice, ESC or F10. The command runs after the menu has
// closed, so that what it shows is not covered.
void pull_down(int menu) {
  Bar& b = *bar();
  open_menu(b, menu);
  while (true) {
    const InputEvent event = next_input(true);
    // The idle hooks that next_input runs may have closed or replaced the bar. A newly opened bar
    // starts with open at -1, so both cases end here, before b is used again.
    if (!bar() || bar()->open < 0) return;
    const MenuBarDefinition& def = b.definition;
    const Menu& m = def.menus[static_cast<size_t>(b.open)];
    const int n = static_cast<int>(def.menus.size());
    const int key = event.key;
    // No input came from a full wait: as in key_read, the running forms are told that input has
    // ended.
    if (key == 0) {
      close_menu(b);
      if (!toolkit().running.empty()) toolkit().input_ended = true;
      return;
    }
    int choose = -1;
    if (key == KEY_LEFT) {
      open_menu(b, (b.open + n - 1) % n);
    } else if (key == KEY_RIGHT) {
      open_menu(b, (b.open + 1) % n);
    } else if (key == KEY_UP) {
      // The search goes on in the direction of the move, so separators are jumped over.
      b.item = first_choice(m, b.item - 1, -1);
    } else if (key == KEY_DOWN) {
      b.item = first_choice(m, b.item + 1, 1);
    } else if (key == KEY_HOME) {
      b.item = first_choice(m, 0, 1);
    } else if (key == KEY_END) {
      b.item = first_choice(m, static_cast<int>(m.items.size()) - 1, -1);
    } else if (key == KEY_ENTER) {
      choose = b.item;
    } else if (key == KEY_ESC || key == KEY_F10) {
      close_menu(b);
      return;
    } else if (key == KEY_CLICK && event.row >= 0) {
      const Box box = pulldown_box(def, b.open);
      if (event.row == 0) {
        const int title = title_at(def, event.column);
        // A click on the open title or on the bare bar closes the menu; one on another title
        // changes menus.
        if (title < 0 || title == b.open) {
          close_menu(b);
          return;
        }
        open_menu(b, title);
      } else if (box.contains(event.row, event.column) && event.row > box.top &&
                 event.row < box.bottom) {
        // The border rows were ruled out, so row 2 is item 0 and the index stays inside items. A
        // click on a separator leaves the menu open.
        const int index = event.row - box.top - 1;
        if (!m.items[static_cast<size_t>(index)].separator) choose = index;
      } else {
        close_menu(b);
        return;
      }
    } else if (const char letter = char_of_alt_key(key); letter) {
      // Alt letters change menus here; parsing kept them unique, so one menu at most matches.
      for (int i = 0; i < n; ++i) {
        if (def.menus[static_cast<size_t>(i)].hot == letter) open_menu(b, i);
      }
    } else if ((key & 0xFF) > 0x20 && (key & 0xFF) < 0x7F) {
      // Hot letters are stored as capitals, so 'x' and 'X' choose the same item; items without one
      // hold 0 and never match.
      const char letter = static_cast<char>(std::toupper(key & 0xFF));
      for (int i = 0; i < static_cast<int>(m.items.size()); ++i) {
        if (m.items[static_cast<size_t>(i)].hot == letter) choose = i;
      }
    } else if (const int command = def.command_for(key)) {
      close_menu(b);
      run_command(command);
      return;
    }
    if (choose >= 0) {
      const int command = m.items[static_cast<size_t>(choose)].command;
      close_menu(b);
      run_command(command);
      return;
    }
    mark_dirty();
  }
}

void report(const std::string& what, bool log) {
  toolkit().menubar_error = what;
  if (log) log_fault(core::kMenuFault.source, core::kMenuFault.code, what);
}

}  // namespace

int MenuBarDefinition::command_for(int key) const {
  for (const MenuBinding& b : bindings) {
    if (b.key == key) return b.command;
  }
  // Parsing accepts commands from 1 up, so 0 can stand for no command.
  return 0;
}

Result<MenuBarDefinition> parse_menu_bar(std::string_view text, std::string_view source_name) {
  MenuParser parser(source_name);
  return parser.parse(text);
}

void reset_menubar() { bar().reset(); }

bool menubar_registered() { return bar().has_value(); }

bool menubar_pulldown_open() { return bar() && bar()->open >= 0; }

void draw_menubar(Grid& grid) {
  if (!bar()) return;
  const Bar& b = *bar();
  const MenuBarDefinition& def = b.definition;
  const MenuBarColours& colours = def.colours;
  for (int c = 0; c < kColumns; ++c) put_cell(grid, 0, c, ' ', colours.bar);
  for (int i = 0; i < static_cast<int>(def.menus.size()); ++i) {
    const Menu& m = def.menus[static_cast<size_t>(i)];
    const int x = title_column(def, i);
    const bool open = i == b.open;
    const int normal = open ? colours.selected : colours.bar;
    const int hot = open ? colours.selected_hot : colours.hot;
    put_text(grid, 0, x, " " + m.title + " ", normal, kColumns);
    if (m.hot_at >= 0) {
      put_cell(grid, 0, x + 1 + m.hot_at,
               static_cast<unsigned char>(m.title[static_cast<size_t>(m.hot_at)]), hot);
    }
  }
  // The status line keeps the place at the right end; the hint moves left of it when the
  // titles leave room, so that neither covers the other.
  const std::string& status = toolkit().status_text;
  // Column 79 stays blank. A status of 5 characters takes 74 to 78, right_end drops to 72, and a
  // hint of 10 then takes 62 to 71.
  int right_end = kColumns - 1;
  if (!status.empty()) {
    const int width = std::min(static_cast<int>(status.size()), kColumns - 2);
    right_end -= width;
    put_text(grid, 0, right_end, status, colours.bar, width);
    right_end -= 2;
  }
  if (!def.hint.empty()) {
    const int hint_at = right_end - static_cast<int>(def.hint.size());
    const int titles_end = title_column(def, static_cast<int>(def.menus.size()));
    // Without a status no test is needed: check_width made sure that titles and hint fit together.
    if (status.empty() || hint_at > titles_end) {
      put_text(grid, 0, hint_at, def.hint, colours.bar, kColumns);
    }
  }
  if (b.open < 0) return;
  const Menu& m = def.menus[static_cast<size_t>(b.open)];
  const Box box = pulldown_box(def, b.open);
  const int inner = box.right - box.left - 1;
  for (int r = box.top + 1; r < box.bottom; ++r) {
    for (int c = box.left + 1; c < box.right; ++c) put_cell(grid, r, c, ' ', colours.bar);
  }
  draw_frame(grid, box, bd_1.corners_and_lines, colours.bar, {});
  for (int i = 0; i < static_cast<int>(m.items.size()); ++i) {
    const MenuItem& item = m.items[static_cast<size_t>(i)];
    const int r = box.top + 1 + i;
    if (item.separator) {
      put_cell(grid, r, box.left, 0xC3, colours.bar);
      for (int c = box.left + 1; c < box.right; ++c) put_cell(grid, r, c, 0xC4, colours.bar);
      put_cell(grid, r, box.right, 0xB4, colours.bar);
      continue;
    }
    const bool selected = i == b.item;
    const int normal = selected ? colours.selected : colours.bar;
    // A full line of blanks lets the highlight span the whole width. The replacements keep its
    // length, and their places fit because pulldown_box measured the same label, note and key.
    std::string line(static_cast<size_t>(inner), ' ');
    line.replace(1, item.label.size(), item.label);
    if (const std::string note = item_note(item); !note.empty()) {
      line.replace(static_cast<size_t>(note_column(m)), note.size(), note);
    }
    const std::string key = item_key_text(item);
    if (!key.empty()) line.replace(static_cast<size_t>(inner) - 1 - key.size(), key.size(), key);
    put_text(grid, r, box.left + 1, line, normal, inner);
    if (item.hot_at >= 0) {
      put_cell(grid, r, box.left + 2 + item.hot_at,
               static_cast<unsigned char>(item.label[static_cast<size_t>(item.hot_at)]),
               selected ? colours.selected_hot : colours.hot);
    }
  }
  draw_shadow(grid, box);
}

void draw_status_message(Grid& grid) {
  const std::string& message = toolkit().status_message;
  if (message.empty()) return;
  // The message can be shown without a bar, in the default colour.
  const int colour = bar() ? bar()->definition.colours.bar : MenuBarColours{}.bar;
  for (int c = 0; c < kColumns; ++c) put_cell(grid, kRows - 1, c, ' ', colour);
  put_text(grid, kRows - 1, 1, message, colour, kColumns - 2);
}

}  // namespace zelko::screen

using namespace zelko::screen;

namespace zelko::screen {

void set_hot_key_titles(HotKeyTitles titles) {
  toolkit().hot_key_titles = std::move(titles);
  mark_dirty();
}

void set_status_message(std::string_view cp437) {
  toolkit().status_message = std::string(cp437);
  mark_dirty();
}

const std::string& status_message() { return toolkit().status_message; }

void set_status_text(std::string_view cp437) {
  toolkit().status_text = std::string(cp437);
  mark_dirty();
}

const std::string& status_text() { return toolkit().status_text; }

}  // namespace zelko::screen

// Returns 1 once the new bar stands. On failure it returns 0, leaves the reason in menubar_error
// and keeps the bar that was registered before.
ZELKO_API unsigned char menubar_open(const char* path, MenuCommandFn callback) {
  if (!path) {
    report("menubar_open was given no path", false);
    return 0;
  }
  const zelko::Result<std::string> text = read_small_file(path, kMaxMenuBytes);
  if (!text) {
    // A missing file is recorded but not logged as a fault.
    report(text.message(), !text.is_not_found());
    return 0;
  }
  zelko::Result<MenuBarDefinition> definition = parse_menu_bar(*text, path);
  if (!definition) {
    report(definition.message(), true);
    return 0;
  }
  Bar b;
  b.definition = std::move(definition).value();
  b.callback = callback;
  // Replaces any earlier bar, even one whose menu is down; the new one starts with none open.
  bar() = std::move(b);
  toolkit().menubar_error.clear();
  mark_dirty();
  return 1;
}

// Offers a key to the bar: 1 when the bar used it, 0 when it is left to the caller. Alt letters of
// menus come before bound keys.
ZELKO_API int menubar_key(int key) {
  if (!bar()) return 0;
  const MenuBarDefinition& def = bar()->definition;
  if (key == KEY_F10) {
    pull_down(0);
    return 1;
  }
  if (const char letter = char_of_alt_key(key)) {
    for (int i = 0; i < static_cast<int>(def.menus.size()); ++i) {
      if (def.menus[static_cast<size_t>(i)].hot == letter) {
        pull_down(i);
        return 1;
      }
    }
  }
  if (key == KEY_CLICK) {
    // key_read stored this click, so menubar_key must be called before the next key is read.
    // Inside pull_down the position comes from the event itself.
    const InputEvent& click = toolkit().click;
    if (click.row != 0) return 0;
    // The whole top line is the bar's: a click between the titles does nothing.
    const int title = title_at(def, click.column);
    if (title >= 0) pull_down(title);
    return 1;
  }
  if (const int command = def.command_for(key)) {
    run_command(command);
    return 1;
  }
  return 0;
}

ZELKO_API void menubar_close(void) {
  reset_menubar();
  // reset_menubar does not mark the screen by itself.
  mark_dirty();
}
