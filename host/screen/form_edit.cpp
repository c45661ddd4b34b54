// The standard field routines: string editing (insert and overwrite), hidden entry, menu-style
// choice fields, entering and leaving a field, and the text <-> variable copies; the ready-made
// field-function sets, borders and the window class.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/screen/keys.h"
#include "host/screen/state.h"

namespace zelko::screen {
namespace {

Field* current_field(FormHandle handle) {
  Form* form = find_form(handle);
  if (!form) return nullptr;
  return find_field(handle, form->current);
}

// The text as width cells: the NUL and what follows it become blanks, so that editing never
// meets a terminator in the middle.
void normalise(Field& field) {
  bool ended = false;
  for (int i = 0; i < field.width; ++i) {
    char& c = field.text[static_cast<size_t>(i)];
    if (c == '\0') ended = true;
    if (ended) c = ' ';
  }
  field.text[static_cast<size_t>(field.width)] = '\0';
}

int trimmed(const Field& field) {
  int n = 0;
  for (int i = 0; i < field.width; ++i) {
    const char c = field.text[static_cast<size_t>(i)];
    if (c == '\0') break;
    if (c != ' ') n = i + 1;
  }
  return n;
}

bool printable(int key) {
  const int c = key & 0xFF;
  return c >= 0x20 && c != 0x7F;
}

void delete_at(Field& field, int at) {
  char* text = field.text.data();
  std::memmove(text + at, text + at + 1, static_cast<size_t>(field.width - at - 1));
  text[field.width - 1] = ' ';
}

void changed(FormHandle handle, Field& field, bool text_changed) {
  Form* form = find_form(handle);
  if (!form) return;
  if (text_changed) write_through(handle, form->current);
  keep_caret_visible(*form, field);
  mark_dirty();
}

// Places the caret where a click landed in the field.
void caret_to_click(FormHandle handle, Field& field) {
  const Form* form = find_form(handle);
  const InputEvent& click = toolkit().click;
  if (!form || click.row < 0 || click.row != form->row + field.row) return;
  const int at = click.column - (form->column + field.column) + field.offset -
                 static_cast<int>(field.prefix.size());
  if (at < 0 || at > field.width) return;
  field.caret = std::min(at, trimmed(field));
}

// A character the field cannot take: it is dropped, and the field says so.
void refuse() {
  if (const std::optional<int> pitch = toolkit().refusal_pitch) backend()->tone(*pitch, 10);
}

void clear_text(Field& field) {
  std::fill(field.text.begin(), field.text.begin() + field.width, ' ');
  field.text[static_cast<size_t>(field.width)] = '\0';
  field.caret = 0;
}

// Moving and deleting keys edit the text in place; Ins only changes the mode. 1 when used.
int caret_key(FormHandle handle, Field& f, int key) {
  switch (key) {
    case KEY_LEFT:
      if (f.caret > 0) --f.caret;
      break;
    case KEY_RIGHT:
      if (f.caret < std::min(f.width, trimmed(f))) ++f.caret;
      break;
    case KEY_HOME:
      f.caret = 0;
      break;
    case KEY_END:
      f.caret = std::min(f.width, trimmed(f));
      break;
    case KEY_CLICK:
      caret_to_click(handle, f);
      break;
    case KEY_BACKSPACE:
      f.fresh = false;
      if (f.caret > 0) {
        normalise(f);
        --f.caret;
        delete_at(f, f.caret);
        changed(handle, f, true);
      }
      return 1;
    case KEY_DEL:
      f.fresh = false;
      if (f.caret < f.width) {
        normalise(f);
        delete_at(f, f.caret);
        changed(handle, f, true);
      }
      return 1;
    case KEY_CLEAR:
      f.fresh = false;
      clear_text(f);
      changed(handle, f, true);
      return 1;
    default:
      return 0;
  }
  f.fresh = false;
  changed(handle, f, false);
  return 1;
}

int edit_key(FormHandle handle, int key) {
  Field* field = current_field(handle);
  if (!field || field->width <= 0) return 0;
  Field& f = *field;
  if (key == KEY_INS) {
    Toolkit& t = toolkit();
    t.insert_mode = !t.insert_mode;
    if (Form* form = find_form(handle); form && form->cursor_mode != CURSOR_HIDDEN) {
      form->cursor_mode = t.insert_mode ? CURSOR_INSERT : CURSOR_OVERWRITE;
    }
    mark_dirty();
    return 1;
  }
  if (caret_key(handle, f, key)) return 1;
  if ((key & 0xFF) == 0 || !printable(key) || key == KEY_ENTER || key == KEY_ESC ||
      key == KEY_TAB) {
    return 0;
  }
  if (f.fresh) {
    // The first character typed into a field just entered replaces what it held.
    f.fresh = false;
    clear_text(f);
  }
  // A full field takes no more characters: nothing is pushed off its end.
  normalise(f);
  char* text = f.text.data();
  if (f.caret >= f.width || (toolkit().insert_mode && text[f.width - 1] != ' ')) {
    refuse();
    return 1;
  }
  if (toolkit().insert_mode) {
    std::memmove(text + f.caret + 1, text + f.caret, static_cast<size_t>(f.width - f.caret - 1));
  }
  text[f.caret] = static_cast<char>(key & 0xFF);
  ++f.caret;
  changed(handle, f, true);
  return 1;
}

// The first letter of a menu field's text, for choosing it by typing.
char menu_letter(const Field& field) {
  for (int i = 0; i < field.width; ++i) {
    const char c = field.text[static_cast<size_t>(i)];
    if (c == '\0') break;
    if (c != ' ') return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return 0;
}

bool is_menu_field(const Field& field) { return field.funcs && field.funcs->key == field_key_menu; }

void choose(FormHandle handle, const Field& field) {
  form_set_result(handle, field.menu_value);
  form_exit(handle);
}

}  // namespace

void write_through(FormHandle handle, int index) {
  Field* field = find_field(handle, index);
  if (field && field->variable) field_commit(handle, index);
}

void keep_caret_visible(const Form& form, Field& field) {
  const int width = visible_width(form, field);
  if (width <= 0) return;
  const int at = static_cast<int>(field.prefix.size()) + std::min(field.caret, field.width - 1);
  if (at < field.offset) field.offset = at;
  if (at >= field.offset + width) field.offset = at - width + 1;
  field.offset = std::clamp(field.offset, 0, std::max(0, field.display_width() - width));
}

}  // namespace zelko::screen

using namespace zelko::screen;

ZELKO_API void field_enter_default(FormHandle form) {
  Form* f = find_form(form);
  Field* field = f ? find_field(form, f->current) : nullptr;
  if (!field) return;
  field->caret = 0;
  field->offset = 0;
  field->fresh = true;
  f->cursor_mode = toolkit().insert_mode ? CURSOR_INSERT : CURSOR_OVERWRITE;
  mark_dirty();
}

ZELKO_API void field_exit_default(FormHandle form) {
  Form* f = find_form(form);
  if (!f) return;
  write_through(form, f->current);
  if (Field* field = find_field(form, f->current)) field->offset = 0;
  mark_dirty();
}

ZELKO_API int field_key_string(FormHandle form, int key) { return edit_key(form, key); }

ZELKO_API int field_key_secure(FormHandle form, int key) { return edit_key(form, key); }

ZELKO_API void field_commit_text(FormHandle form, int field) {
  Field* f = find_field(form, field);
  if (!f || !f->variable) return;
  char* out = static_cast<char*>(f->variable);
  bool ended = false;
  for (int i = 0; i < f->width; ++i) {
    const char c = f->text[static_cast<size_t>(i)];
    if (c == '\0') ended = true;
    out[i] = ended ? ' ' : c;
  }
}

ZELKO_API void field_enter_menu(FormHandle form) {
  if (Form* f = find_form(form)) f->cursor_mode = CURSOR_HIDDEN;
  mark_dirty();
}

ZELKO_API int field_key_menu(FormHandle form, int key) {
  Form* f = find_form(form);
  Field* field = f ? find_field(form, f->current) : nullptr;
  if (!field) return 0;
  if (key == KEY_ENTER || key == KEY_CLICK) {
    choose(form, *field);
    return 1;
  }
  if (key == KEY_LEFT) {
    form_goto_prev(form);
    return 1;
  }
  if (key == KEY_RIGHT) {
    form_goto_next(form);
    return 1;
  }
  // Typing the first letter of a choice moves to it; only Enter or a click chooses, so that a
  // form's key handler sees every choice being made.
  const int c = key & 0xFF;
  if (c > 0x20 && c < 0x7F) {
    const char letter = static_cast<char>(std::toupper(c));
    const int n = static_cast<int>(f->fields.size());
    for (int k = 1; k <= n; ++k) {
      const int i = (f->current + k) % n;
      const Field& other = f->fields[static_cast<size_t>(i)];
      if (is_menu_field(other) && field_enterable(*f, i) && menu_letter(other) == letter) {
        form_goto_field(form, i);
        return 1;
      }
    }
  }
  return 0;
}

ZELKO_API const FieldFuncs string_funcs = {
    field_enter_default, field_exit_default, field_key_string, field_commit_text, nullptr,
    FIELD_KIND_STRING};
ZELKO_API const FieldFuncs secure_funcs = {
    field_enter_default, field_exit_default, field_key_secure, field_commit_text, nullptr,
    FIELD_KIND_SECURE};
ZELKO_API const FieldFuncs gmenu_funcs = {
    field_enter_menu, field_exit_default, field_key_menu, nullptr, nullptr, FIELD_KIND_MENU};

ZELKO_API const BorderStyle bd_prompt = {"bd_prompt", {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA}, 1};
ZELKO_API const BorderStyle bd_1 = {"bd_1", {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3}, 0};
ZELKO_API const WindowClass sedwin_Class = {"sedwin_Class", 0};
