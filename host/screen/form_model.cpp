// Forms and fields as data: handles, set-up, field texts and their bound variables.
#include <algorithm>
#include <cstring>

#include "host/screen/state.h"

namespace zelko::screen {
namespace {

// What field_get_text gives for a form or field that does not exist, so that a caller writing
// through the pointer never touches memory of its own.
char scratch_text[1024];

// Reads exactly width bytes and looks for no NUL in them, so the bound buffer must hold at least
// that many. The terminator goes into the extra cell: for width 5, bytes 0 to 4 are copied and
// text[5] becomes NUL. Callers check variable for null first.
void copy_variable_to_text(Field& field) {
  std::memcpy(field.text.data(), field.variable, static_cast<size_t>(field.width));
  field.text[static_cast<size_t>(field.width)] = '\0';
}

}  // namespace

// The pointer is only borrowed from the table and dangles once destroy_form erases the entry, so
// look the handle up again after running a handler that might close the form.
Form* find_form(FormHandle handle) {
  auto& forms = toolkit().forms;
  auto it = forms.find(handle);
  return it == forms.end() ? nullptr : it->second.get();
}

Field* find_field(FormHandle handle, int index) {
  Form* form = find_form(handle);
  if (!form || index < 0 || index >= static_cast<int>(form->fields.size())) return nullptr;
  return &form->fields[static_cast<size_t>(index)];
}

void reload_bound_fields(Form& form) {
  // The handle is taken before the loop because a reload routine may close the form. The reference
  // is not used after this; each pass looks the field up again, and a form that has gone counts 0
  // fields, which ends the loop.
  const FormHandle handle = form.handle;
  for (int i = 0; i < form_field_count(handle); ++i) {
    Field* field = find_field(handle, i);
    if (!field || !field->variable) continue;
    if (field->funcs && field->funcs->reload) {
      field->funcs->reload(handle, i);
    } else {
      copy_variable_to_text(*field);
    }
  }
  mark_dirty();
}

// The new form has a handle but is not yet in the toolkit's table, so find_form cannot find it
// until the caller, who owns it, puts it there.
std::unique_ptr<Form> form_from_layout(const FormLayout& layout) {
  auto form = std::make_unique<Form>();
  static_cast<FormLayout&>(*form) = layout;
  for (Field& field : form->fields) {
    // Every text gets width + 1 cells. Resizing fills only the cells it adds, so the last one is
    // set separately: "ABCDEF" in a field of width 4 is cut to "ABCD", with NUL in cell 4.
    field.text.resize(static_cast<size_t>(field.width) + 1, '\0');
    field.text[static_cast<size_t>(field.width)] = '\0';
    field.caret = 0;
    field.offset = 0;
  }
  form->handle = new_handle();
  return form;
}

}  // namespace zelko::screen

using namespace zelko::screen;

ZELKO_API void form_set_colours(FormHandle form, int regular, int background, int selected) {
  if (Form* f = find_form(form)) {
    f->regular = regular & 0xFF;
    f->background = background & 0xFF;
    f->selected = selected & 0xFF;
    mark_dirty();
  }
}

ZELKO_API void form_set_border_colour(FormHandle form, int colour) {
  if (Form* f = find_form(form)) {
    f->border_colour = colour & 0xFF;
    mark_dirty();
  }
}

ZELKO_API void form_set_border(FormHandle form, const BorderStyle* border) {
  if (Form* f = find_form(form)) {
    // The pointer is stored, not the style, so the style must outlive its use by the form.
    f->border = border;
    mark_dirty();
  }
}

ZELKO_API void form_set_title(FormHandle form, const char* title) {
  if (Form* f = find_form(form)) {
    f->title = title ? title : "";
    mark_dirty();
  }
}

ZELKO_API void form_set_prompt(FormHandle form, const char* text) {
  if (Form* f = find_form(form)) {
    f->prompt = text ? text : "";
    mark_dirty();
  }
}

ZELKO_API void form_set_mouse(FormHandle form, MouseHandler handler) {
  if (Form* f = find_form(form)) f->mouse = handler;
}

ZELKO_API void form_set_key_handler(FormHandle form, FormKeyFn handler) {
  if (Form* f = find_form(form)) f->key_handler = handler;
}

ZELKO_API void form_set_position(FormHandle form, int row, int column) {
  if (Form* f = find_form(form)) {
    f->row = row;
    f->column = column;
    mark_dirty();
  }
}

ZELKO_API void form_set_width(FormHandle form, int width) {
  if (Form* f = find_form(form)) {
    f->width = std::clamp(width, 0, kColumns);
    mark_dirty();
  }
}

ZELKO_API void form_set_height(FormHandle form, int height) {
  if (Form* f = find_form(form)) {
    f->height = std::clamp(height, 0, kRows);
    mark_dirty();
  }
}

ZELKO_API void form_set_cursor(FormHandle form, int mode) {
  if (Form* f = find_form(form)) {
    // Any mode other than hidden or overwrite ends up as insert.
    f->cursor_mode = mode == CURSOR_HIDDEN      ? CURSOR_HIDDEN
                     : mode == CURSOR_OVERWRITE ? CURSOR_OVERWRITE
                                                : CURSOR_INSERT;
    mark_dirty();
  }
}

ZELKO_API void form_set_look(FormHandle form, int look) {
  if (Form* f = find_form(form)) {
    f->look = look;
    mark_dirty();
  }
}

ZELKO_API void form_set_popup_look(FormHandle form, int look) {
  if (Form* f = find_form(form)) {
    f->popup_look = look;
    mark_dirty();
  }
}

// The pointer leads into the live text. Writing through it neither updates the bound variable nor
// marks the screen dirty; field_set_text does both.
ZELKO_API char* field_get_text(FormHandle form, int field) {
  if (Field* f = find_field(form, field)) return f->text.data();
  // The block is shared by all failed lookups, so it is wiped each time to keep one caller's
  // writes from showing up as another's text.
  std::memset(scratch_text, 0, sizeof scratch_text);
  return scratch_text;
}

ZELKO_API void field_set_text(FormHandle form, const char* text, int field) {
  Field* f = find_field(form, field);
  if (!f) return;
  // The scan stops at width, so a longer text is cut: "HELLO" in a field of width 4 gives n = 4
  // and stores "HELL". A null text gives 0 and empties the field.
  const size_t n = text ? strnlen(text, static_cast<size_t>(f->width)) : 0;
  std::fill(f->text.begin(), f->text.end(), '\0');
  if (n > 0) std::memcpy(f->text.data(), text, n);
  // Keeps the caret inside the new text: a caret at 6 moves to 3 when three characters are set.
  f->caret = std::min(f->caret, static_cast<int>(n));
  // A text put in by the program is typed over like the text of a field just entered.
  f->fresh = true;
  write_through(form, field);
  mark_dirty();
}

ZELKO_API void field_redraw(FormHandle form, int field) {
  (void)form;
  (void)field;
  // There is no repaint of a single field: the whole screen is marked, and both arguments are
  // ignored.
  mark_dirty();
  present_if_due();
}

ZELKO_API void form_update_fields(FormHandle form) {
  (void)form;
  mark_dirty();
  present_if_due();
}

ZELKO_API void field_commit(FormHandle form, int field) {
  Field* f = find_field(form, field);
  if (!f) return;
  // A function set without a commit routine, such as gmenu_funcs, falls back to the plain text
  // copy, which does nothing when no variable is bound.
  if (f->funcs && f->funcs->commit) {
    f->funcs->commit(form, field);
  } else {
    field_commit_text(form, field);
  }
}

ZELKO_API void field_reload(FormHandle form, int field) {
  Field* f = find_field(form, field);
  if (!f) return;
  if (f->variable) {
    if (f->funcs && f->funcs->reload) {
      f->funcs->reload(form, field);
      // The reload routine may have closed the form, so the old pointer cannot be used for the
      // resets below.
      f = find_field(form, field);
      if (!f) return;
    } else {
      copy_variable_to_text(*f);
    }
  }
  // An unbound field gets these resets too: its text stays, but the next character typed replaces
  // it.
  f->caret = 0;
  f->offset = 0;
  f->fresh = true;
  mark_dirty();
}

ZELKO_API void field_set_colours(FormHandle form, int field, int regular, int selected) {
  if (Field* f = find_field(form, field)) {
    f->regular = regular & 0xFF;
    f->selected = selected & 0xFF;
    mark_dirty();
  }
}

ZELKO_API void field_protect(FormHandle form, int field) {
  if (Field* f = find_field(form, field)) {
    f->is_protected = true;
    mark_dirty();
  }
}

ZELKO_API int field_is_protected(FormHandle form, int field) {
  const Field* f = find_field(form, field);
  // A field that does not exist counts as protected.
  return !f || f->is_protected ? 1 : 0;
}

// The buffer stays the caller's and must remain valid while bound, since later edits write to it.
// Binding null unbinds the field and leaves its text alone.
ZELKO_API void field_bind(FormHandle form, int field, void* buffer) {
  Field* f = find_field(form, field);
  if (!f) return;
  f->variable = buffer;
  if (buffer) copy_variable_to_text(*f);
  mark_dirty();
}

ZELKO_API int field_width(FormHandle form, int field) {
  const Field* f = find_field(form, field);
  return f ? f->width : 0;
}

ZELKO_API void* field_get_var(FormHandle form, int field) {
  const Field* f = find_field(form, field);
  return f ? f->variable : nullptr;
}
