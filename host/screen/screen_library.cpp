/*
 * Turns TOML text into a library of checked screen layouts and hands out forms made from them.
 * screen_lib_open reads the file and gives it to parse_screen_library, whose LibraryParser reads
 * each screen with its texts and fields, resolving names through a SymbolTable. Faults are
 * gathered in one TomlReader, so the parser's methods return false and parse turns the reader's
 * error into the Status. A finished library is kept in the toolkit under a handle; screen_load
 * then looks up a screen by name and builds a form. Layouts hold raw pointers to the caller's
 * objects, which must outlive them.
 */
#include "host/screen/screen_library.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "host/core/error_codes.h"
#include "host/screen/state.h"
#include "host/screen/toml_reader.h"
#include "host/screen/toolkit.h"

namespace zelko::screen {
namespace {

// Each limit is checked against the array's size before its entries are read. kMaxFields also
// bounds the pairwise overlap check in read_fields: 200 fields need at most 200 * 199 / 2 = 19900
// comparisons.
constexpr int kMaxScreens = 100;
constexpr int kMaxFields = 200;
constexpr int kMaxTexts = 200;

struct Symbol {
  int section;
  const void* object;
  SymbolFn function;
};

// What a name in a library stands for, and in which section of the symbol list it must be.
struct Wanted {
  int section;
  const char* what;
  bool function;  // a routine rather than an object
};
constexpr Wanted kFieldFuncs{kSectionFieldFuncs, "field-function set", false};
constexpr Wanted kVariable{kSectionVariables, "field variable", false};
constexpr Wanted kKeyHandler{kSectionKeyHandlers, "key handler", true};
constexpr Wanted kBorder{kSectionBorders, "border", false};
constexpr Wanted kMouseHandler{kSectionMouseHandlers, "mouse handler", true};
constexpr Wanted kWindowClass{kSectionWindowClasses, "window class", false};

const char* section_meaning(int section) {
  switch (section) {
    case kSectionFieldFuncs:
      return "field-function set";
    case kSectionVariables:
      return "field variable";
    case kSectionKeyHandlers:
      return "key handler";
    case kSectionBorders:
      return "border";
    case kSectionMouseHandlers:
      return "mouse handler";
    case kSectionUserValues:
      return "user value";
    case kSectionWindowClasses:
      return "window class";
    default:
      return "entry of a reserved section";
  }
}

// Indexes the caller's list by name. Names are copied, but the object and function pointers are
// the caller's own, so the list itself is needed only while the table is built.
class SymbolTable {
 public:
  // The list is flat: an entry whose name starts with '$' opens a section for the entries after
  // it, and a null name ends the list. After "$2", for example, names are filed under section 2
  // until the next such entry.
  explicit SymbolTable(const SymbolEntry* entries) {
    int section = -1;
    for (const SymbolEntry* e = entries; e && e->name; ++e) {
      if (e->name[0] == '$') {
        char* end = nullptr;
        const long n = std::strtol(e->name + 1, &end, 10);
        // The whole rest of the name has to be a number: "$10" gives 10, while "$" and "$5x" give
        // -1, a section that no Wanted asks for, so entries under it match no use.
        section = (end && *end == '\0' && end != e->name + 1) ? static_cast<int>(n) : -1;
        continue;
      }
      symbols_.emplace(e->name, Symbol{section, e->object, e->function});
    }
  }

  // Finds the name for a use. A user value that stands for nothing (as "NULL" does) is accepted
  // where none is allowed and resolves to a null symbol.
  bool resolve(TomlReader& reader, const toml::node& node, const std::string& name,
               const Wanted& wanted, bool none_allowed, std::string_view where,
               const Symbol** out) const {
    *out = nullptr;
    // One name may stand in several sections, so its entries are tried in list order, which a
    // multimap keeps for equal keys. The first that settles the use wins; other remembers the last
    // mismatch for the message.
    auto [first, last] = symbols_.equal_range(name);
    const Symbol* other = nullptr;
    for (auto it = first; it != last; ++it) {
      const Symbol& s = it->second;
      if (s.section == wanted.section) {
        // An entry in the right section can still lack the kind of pointer wanted; failing here
        // keeps a null object or function from being taken for a resolved symbol.
        if (wanted.function ? s.function == nullptr : s.object == nullptr) {
          reader.fail(
              node.source(), where,
              quoted(name) + " stands for no " + std::string(wanted.what) + " in the symbol list");
          return false;
        }
        *out = &s;
        return true;
      }
      // Success with *out still null: the callers read this as an explicit none, such as a screen
      // without a border.
      if (s.section == kSectionUserValues && s.object == nullptr && s.function == nullptr &&
          none_allowed) {
        return true;
      }
      other = &s;
    }
    if (other) {
      reader.fail(node.source(), where,
                  quoted(name) + " is a " + section_meaning(other->section) + " ($" +
                      std::to_string(other->section) + "), not a " + wanted.what + " ($" +
                      std::to_string(wanted.section) + ")");
    } else {
      reader.fail(node.source(), where,
                  quoted(name) + " is not in the symbol list given for this library");
    }
    return false;
  }

 private:
  std::multimap<std::string, Symbol> symbols_;
};

// Reads one library from the top down. A method that returns false has left a fault in reader_,
// and parse relies on that: it reports what reader_ holds, not the false itself.
class LibraryParser {
 public:
  LibraryParser(std::string_view source, const SymbolEntry* symbols)
      : source_(source), reader_(source_), symbols_(symbols) {}

  Result<ScreenLibrary> parse(std::string_view text) {
    ScreenLibrary library;
    library.source = source_;
    std::optional<toml::table> document = reader_.parse(text);
    if (!document) return Status::invalid(reader_.error());
    reader_.only_keys(*document, {"screen"}, "");
    const toml::array* screens = reader_.tables(*document, "screen", true, "");
    if (reader_.failed()) return Status::invalid(reader_.error());
    if (static_cast<int>(screens->size()) > kMaxScreens) {
      reader_.fail((*screens)[kMaxScreens].source(), "",
                   "a library holds at most " + std::to_string(kMaxScreens) + " screens");
    }
    for (size_t i = 0; i < screens->size() && !reader_.failed(); ++i) {
      const toml::table& table = *(*screens)[i].as_table();
      ScreenTemplate screen;
      if (!read_screen(table, static_cast<int>(i), &screen)) break;
      // find returns the first match, so a second screen of the same name could never be loaded;
      // it is refused instead.
      if (library.find(screen.name)) {
        reader_.fail(table.source(), "screen " + quoted(screen.name),
                     "a second screen of that name");
        break;
      }
      library.screens.push_back(std::move(screen));
    }
    if (reader_.failed()) return Status::invalid(reader_.error());
    return library;
  }

 private:
  // An optional or required name resolved in the symbol list.
  bool name(const toml::table& table, std::string_view key, const Wanted& wanted, bool required,
            bool none_allowed, std::string_view where, const Symbol** out) {
    *out = nullptr;
    const auto text = reader_.text(table, key, 100, required, where);
    // Without text the key was either absent or faulty. An absent optional key is a success with
    // *out null; a missing required one counts as a failure in the reader, so false is returned.
    if (!text) return !reader_.failed();
    return symbols_.resolve(reader_, *table.get(key), *text, wanted, none_allowed, where, out);
  }

  // An absent or faulty key leaves *out alone, so the layout's defaults, or kUseFormColour for a
  // field, stay in force. Nothing is returned: the caller checks reader_.failed() once the colours
  // are read.
  void colour(const toml::table& colours, std::string_view key, int* out, std::string_view where) {
    if (auto v = reader_.integer(colours, key, 0, 255, false, where)) *out = static_cast<int>(*v);
  }

  bool read_screen(const toml::table& table, int index, ScreenTemplate* screen) {
    std::string where = "screen " + std::to_string(index + 1);
    reader_.only_keys(
        table,
        {"name", "row", "column", "width", "height", "border", "window_class", "title", "prompt",
         "key_handler", "mouse_handler", "colours", "text", "field"},
        where);
    // The name is read first so that later messages can use it; until then where counts from 1, as
    // in "screen 3" for index 2.
    const auto name_text = reader_.text(table, "name", 40, true, where);
    if (!name_text) return false;
    if (name_text->empty()) {
      reader_.fail(table.get("name")->source(), where, "the screen's name is empty");
      return false;
    }
    screen->name = *name_text;
    where = "screen " + quoted(screen->name);
    FormLayout& layout = screen->layout;
    const auto row = reader_.integer(table, "row", 0, kRows - 1, true, where);
    const auto column = reader_.integer(table, "column", 0, kColumns - 1, true, where);
    const auto width = reader_.integer(table, "width", 1, kColumns, true, where);
    const auto height = reader_.integer(table, "height", 1, kRows, true, where);
    // The four required values may be empty after a fault, so they are dereferenced only past this
    // check.
    if (reader_.failed()) return false;
    layout.row = static_cast<int>(*row);
    layout.column = static_cast<int>(*column);
    layout.width = static_cast<int>(*width);
    layout.height = static_cast<int>(*height);

    const Symbol* symbol = nullptr;
    if (!name(table, "border", kBorder, true, true, where, &symbol)) return false;
    layout.border = symbol ? static_cast<const BorderStyle*>(symbol->object) : nullptr;
    if (!name(table, "window_class", kWindowClass, true, false, where, &symbol)) return false;
    // No null test is needed here: window_class is required and allows no none, so a successful
    // name() has set symbol.
    layout.window_class = static_cast<const WindowClass*>(symbol->object);
    if (!name(table, "key_handler", kKeyHandler, false, true, where, &symbol)) return false;
    layout.key_handler = symbol ? reinterpret_cast<FormKeyFn>(symbol->function) : nullptr;
    if (!name(table, "mouse_handler", kMouseHandler, false, true, where, &symbol)) return false;
    layout.mouse = symbol ? reinterpret_cast<MouseHandler>(symbol->function) : nullptr;

    if (auto title = reader_.text(table, "title", 76, false, where)) layout.title = *title;
    if (auto prompt = reader_.text(table, "prompt", 78, false, where)) layout.prompt = *prompt;
    if (const toml::table* colours = reader_.table(table, "colours", where)) {
      const std::string at = where + ", colours";
      reader_.only_keys(*colours, {"regular", "background", "selected", "border"}, at);
      colour(*colours, "regular", &layout.regular, at);
      colour(*colours, "background", &layout.background, at);
      colour(*colours, "selected", &layout.selected, at);
      colour(*colours, "border", &layout.border_colour, at);
    }
    if (reader_.failed()) return false;

    // Each value was in range by itself, but their sum may not be: row 20 with height 10 reaches
    // row 29 of a screen whose last row is 24. The box takes in the border as well.
    const Box box = outer_box(layout);
    if (box.top < 0 || box.left < 0 || box.bottom >= kRows || box.right >= kColumns) {
      reader_.fail(table.source(), where,
                   "with its border the screen takes rows " + std::to_string(box.top) + " to " +
                       std::to_string(box.bottom) + " and columns " + std::to_string(box.left) +
                       " to " + std::to_string(box.right) + ", outside the 80 x 25 screen");
      return false;
    }
    // Two columns go to the blanks around the title: a width of 20 takes a title of 18 characters,
    // not 19. An empty title needs no blanks and fits any width.
    if (static_cast<int>(layout.title.size()) + 2 > layout.width && !layout.title.empty()) {
      reader_.fail(table.get("title")->source(), where,
                   "the title is wider than the screen (" + std::to_string(layout.width) +
                       " columns, with a blank on each side)");
      return false;
    }
    if (static_cast<int>(layout.prompt.size()) > layout.width) {
      reader_.fail(table.get("prompt")->source(), where, "the prompt is wider than the screen");
      return false;
    }
    return read_texts(table, where, &layout) && read_fields(table, where, &layout);
  }

  bool read_texts(const toml::table& table, const std::string& where, FormLayout* layout) {
    const toml::array* texts = reader_.tables(table, "text", false, where);
    if (reader_.failed()) return false;
    if (!texts) return true;
    if (static_cast<int>(texts->size()) > kMaxTexts) {
      reader_.fail(texts->source(), where,
                   "a screen holds at most " + std::to_string(kMaxTexts) + " texts");
      return false;
    }
    for (size_t i = 0; i < texts->size(); ++i) {
      const toml::table& t = *(*texts)[i].as_table();
      const std::string at = "text " + std::to_string(i + 1) + " of " + where;
      reader_.only_keys(t, {"row", "column", "text", "colour"}, at);
      const auto row = reader_.integer(t, "row", 0, layout->height - 1, true, at);
      const auto column = reader_.integer(t, "column", 0, layout->width - 1, true, at);
      const auto text = reader_.text(t, "text", kColumns, true, at);
      const auto colour = reader_.integer(t, "colour", 0, 255, false, at);
      if (reader_.failed()) return false;
      // The last column used is column + size - 1: in a width of 80, ten characters at column 70
      // end in 79 and fit, while at column 71 they do not.
      if (*column + static_cast<int64_t>(text->size()) > layout->width) {
        reader_.fail(t.get("text")->source(), at,
                     "the text runs past the screen's right edge (it ends in column " +
                         std::to_string(*column + static_cast<int64_t>(text->size()) - 1) +
                         "; the screen's columns are 0 to " + std::to_string(layout->width - 1) +
                         ")");
        return false;
      }
      layout->texts.push_back(FixedText{static_cast<int>(*row), static_cast<int>(*column), *text,
                                        colour ? static_cast<int>(*colour) : kUseFormColour});
    }
    return true;
  }

  bool read_fields(const toml::table& table, const std::string& where, FormLayout* layout) {
    const toml::array* fields = reader_.tables(table, "field", false, where);
    if (reader_.failed()) return false;
    if (!fields) return true;
    if (static_cast<int>(fields->size()) > kMaxFields) {
      reader_.fail(fields->source(), where,
                   "a screen holds at most " + std::to_string(kMaxFields) + " fields");
      return false;
    }
    for (size_t i = 0; i < fields->size(); ++i) {
      const toml::table& t = *(*fields)[i].as_table();
      // Fields are counted from 0, unlike screens and texts, so the number in a message equals the
      // field's index in layout->fields.
      const std::string at = "field " + std::to_string(i) + " of " + where;
      reader_.only_keys(t,
                        {"row", "column", "width", "funcs", "text", "menu_value", "protected",
                         "variable", "colours"},
                        at);
      const auto row = reader_.integer(t, "row", 0, layout->height - 1, true, at);
      const auto column = reader_.integer(t, "column", 0, layout->width - 1, true, at);
      const auto width = reader_.integer(t, "width", 1, kColumns, true, at);
      if (reader_.failed()) return false;
      Field field;
      field.row = static_cast<int>(*row);
      field.column = static_cast<int>(*column);
      field.width = static_cast<int>(*width);
      if (field.column + field.width > layout->width) {
        reader_.fail(t.source(), at,
                     "the field takes columns " + std::to_string(field.column) + " to " +
                         std::to_string(field.column + field.width - 1) +
                         ", outside the screen's " + std::to_string(layout->width) + " columns");
        return false;
      }
      const Symbol* symbol = nullptr;
      if (!name(t, "funcs", kFieldFuncs, true, true, at, &symbol)) return false;
      field.funcs = symbol ? static_cast<const FieldFuncs*>(symbol->object) : nullptr;
      if (!name(t, "variable", kVariable, false, true, at, &symbol)) return false;
      field.variable = symbol ? const_cast<void*>(symbol->object) : nullptr;
      const auto text = reader_.text(t, "text", static_cast<size_t>(field.width), false, at);
      const auto value = reader_.integer(t, "menu_value", INT32_MIN, INT32_MAX, false, at);
      const auto is_protected = reader_.boolean(t, "protected", at);
      if (const toml::table* colours = reader_.table(t, "colours", at)) {
        const std::string c = at + ", colours";
        reader_.only_keys(*colours, {"regular", "selected"}, c);
        colour(*colours, "regular", &field.regular, c);
        colour(*colours, "selected", &field.selected, c);
      }
      if (reader_.failed()) return false;
      // The buffer gets width + 1 NULs, so that a terminator remains even after a text of full
      // width: width 5 with "AB" gives the two letters and four NULs. The copy fits because the
      // text was read with the width as its limit.
      field.text.assign(static_cast<size_t>(field.width) + 1, '\0');
      if (text) std::memcpy(field.text.data(), text->data(), text->size());
      field.menu_value = value ? static_cast<int>(*value) : 0;
      field.is_protected = is_protected.value_or(false);
      for (size_t j = 0; j < layout->fields.size(); ++j) {
        const Field& other = layout->fields[j];
        // Columns are compared as half-open ranges: a field at column 5 with width 10 covers 5 to
        // 14, so one starting at 15 on the same row touches it without overlapping.
        if (other.row == field.row && field.column < other.column + other.width &&
            other.column < field.column + field.width) {
          reader_.fail(t.source(), at, "the field overlaps field " + std::to_string(j));
          return false;
        }
      }
      layout->fields.push_back(std::move(field));
    }
    return true;
  }

  // Declared before reader_, which is constructed from it; members are initialised in order of
  // declaration.
  std::string source_;
  TomlReader reader_;
  SymbolTable symbols_;
};

}  // namespace

const ScreenTemplate* ScreenLibrary::find(std::string_view name) const {
  for (const ScreenTemplate& s : screens) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

Result<ScreenLibrary> parse_screen_library(std::string_view text, std::string_view source_name,
                                           const SymbolEntry* symbols) {
  LibraryParser parser(source_name, symbols);
  return parser.parse(text);
}

}  // namespace zelko::screen

using namespace zelko::screen;

// Returns a handle, or 0 with the reason in library_error, which success clears. Damaged or
// unreadable files also go to the fault log; a null path or symbol list does not.
ZELKO_API ScreenLib screen_lib_open(const char* path, const SymbolEntry* symbols) {
  Toolkit& t = toolkit();
  if (!path || !symbols) {
    t.library_error = "screen_lib_open was given no path or no symbol list";
    return 0;
  }
  const zelko::Result<std::string> text = read_small_file(path, kMaxLibraryBytes);
  if (!text) {
    t.library_error = text.message();
    // The caller tries another library number; a missing file is not damage.
    if (!text.is_not_found()) {
      log_fault(zelko::core::kLibraryFault.source, zelko::core::kLibraryFault.code, text.message());
    }
    return 0;
  }
  zelko::Result<ScreenLibrary> library = parse_screen_library(*text, path, symbols);
  if (!library) {
    t.library_error = library.message();
    log_fault(zelko::core::kLibraryFault.source, zelko::core::kLibraryFault.code,
              library.message());
    return 0;
  }
  const uint32_t handle = new_handle();
  t.libraries[handle] = std::make_shared<const ScreenLibrary>(std::move(library).value());
  t.library_error.clear();
  return handle;
}

// Mode 1 makes a popup, whose cursor starts hidden; mode 0 leaves the cursor mode as the form was
// built. The new form is registered in t.forms, but this function does not put it in z_order.
ZELKO_API FormHandle screen_load(ScreenLib library, const char* name, int mode) {
  Toolkit& t = toolkit();
  auto it = t.libraries.find(library);
  if (it == t.libraries.end()) {
    t.library_error = "screen_load: no such screen library is open";
    return 0;
  }
  if (!name || (mode != 0 && mode != 1)) {
    t.library_error = it->second->source + ": screen_load takes a screen name and mode 0 or 1";
    return 0;
  }
  const ScreenTemplate* screen = it->second->find(name);
  if (!screen) {
    t.library_error = it->second->source + ": the library has no screen named " + quoted(name);
    return 0;
  }
  std::unique_ptr<Form> form = form_from_layout(screen->layout);
  form->popup = mode == 1;
  if (form->popup) form->cursor_mode = CURSOR_HIDDEN;
  const FormHandle handle = form->handle;
  t.forms[handle] = std::move(form);
  t.library_error.clear();
  return handle;
}

// Erasing an unknown or already closed handle does nothing. Forms loaded from the library are
// owned by t.forms and stay open.
ZELKO_API void screen_lib_close(ScreenLib library) { toolkit().libraries.erase(library); }
