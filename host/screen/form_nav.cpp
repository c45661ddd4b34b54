// Moving the cursor between fields: by number, in field order (with wrap-around), by position
// on the screen (up and down), and scrolling fields wider than their window.
#include <algorithm>
#include <cstdlib>

#include "host/screen/state.h"

namespace zelko::screen {
namespace {

int field_count(const Form& form) { return static_cast<int>(form.fields.size()); }

// The nearest enterable field on the closest row above (direction -1) or below (+1).
int nearest_vertical(const Form& form, int direction) {
  // Without an enterable current field there is no position to measure from, so up and down do
  // nothing.
  if (!field_enterable(form, form.current)) return -1;
  const Field& here = form.fields[static_cast<size_t>(form.current)];
  int best = -1;
  for (int i = 0; i < field_count(form); ++i) {
    if (i == form.current || !field_enterable(form, i)) continue;
    const Field& f = form.fields[static_cast<size_t>(i)];
    // The product is positive only on the wanted side. From row 5 going up, row 3 gives (3 - 5) *
    // -1 = 2 and stays; row 5 gives 0 and row 7 gives -2, so both are skipped.
    if ((f.row - here.row) * direction <= 0) continue;
    if (best < 0) {
      best = i;
      continue;
    }
    const Field& b = form.fields[static_cast<size_t>(best)];
    const int row_distance = std::abs(f.row - here.row);
    const int best_row_distance = std::abs(b.row - here.row);
    // Columns count only between equally distant rows: from row 5, column 10, a field at row 6,
    // column 40 beats one at row 7, column 10. On a full tie the lower index stays.
    if (row_distance < best_row_distance ||
        (row_distance == best_row_distance &&
         std::abs(f.column - here.column) < std::abs(b.column - here.column))) {
      best = i;
    }
  }
  return best;
}

int step_from(const Form& form, int from, int step) {
  const int n = field_count(form);
  if (n == 0) return -1;
  // The last try, k = n, is the starting field itself, so a lone enterable field is returned and
  // form_goto_field then leaves it as it is.
  for (int k = 1; k <= n; ++k) {
    // Adding n corrects the negative remainder when stepping back: with n = 4, from 0 by -1, -1 %
    // 4 is -1, and -1 + 4 gives 3, the last field.
    const int i = ((from + step * k) % n + n) % n;
    if (field_enterable(form, i)) return i;
  }
  return -1;
}

}  // namespace

void enter_current_field(FormHandle handle) {
  Form* form = find_form(handle);
  if (!form) return;
  Field* field = find_field(handle, form->current);
  if (field && field->funcs && field->funcs->enter) field->funcs->enter(handle);
  mark_dirty();
}

void leave_current_field(FormHandle handle) {
  Form* form = find_form(handle);
  if (!form) return;
  Field* field = find_field(handle, form->current);
  if (field && field->funcs && field->funcs->exit) field->funcs->exit(handle);
  mark_dirty();
}

}  // namespace zelko::screen

using namespace zelko::screen;

ZELKO_API int form_current_field(FormHandle form) {
  const Form* f = find_form(form);
  return f ? f->current : -1;
}

ZELKO_API int form_field_count(FormHandle form) {
  const Form* f = find_form(form);
  return f ? static_cast<int>(f->fields.size()) : 0;
}

// Returns 0 when the cursor is on the field afterwards and 1 when the move is refused.
ZELKO_API int form_goto_field(FormHandle form, int field) {
  Form* f = find_form(form);
  if (!f || !field_enterable(*f, field)) return 1;
  // Staying put runs no exit or enter routine, so caret and typed text are undisturbed.
  if (field == f->current) return 0;
  // Must come before current changes: exit routines find their field through it, and
  // field_exit_default commits that field's text.
  leave_current_field(form);
  // The exit routine may have closed the form, so it is looked up again.
  f = find_form(form);
  if (!f) return 1;
  f->current = field;
  enter_current_field(form);
  return 0;
}

ZELKO_API void form_goto_first(FormHandle form) {
  Form* f = find_form(form);
  if (!f) return;
  for (int i = 0; i < static_cast<int>(f->fields.size()); ++i) {
    if (field_enterable(*f, i)) {
      form_goto_field(form, i);
      return;
    }
  }
}

ZELKO_API void form_goto_next(FormHandle form) {
  const Form* f = find_form(form);
  if (!f) return;
  const int to = step_from(*f, f->current, 1);
  if (to >= 0) form_goto_field(form, to);
}

ZELKO_API void form_goto_prev(FormHandle form) {
  const Form* f = find_form(form);
  if (!f) return;
  const int to = step_from(*f, f->current, -1);
  if (to >= 0) form_goto_field(form, to);
}

ZELKO_API void form_goto_up(FormHandle form) {
  const Form* f = find_form(form);
  if (!f) return;
  const int to = nearest_vertical(*f, -1);
  if (to >= 0) form_goto_field(form, to);
}

ZELKO_API void form_goto_down(FormHandle form) {
  const Form* f = find_form(form);
  if (!f) return;
  const int to = nearest_vertical(*f, 1);
  if (to >= 0) form_goto_field(form, to);
}

// Scrolling moves every field of the form together, so that the rows of a list stay aligned.
ZELKO_API void form_scroll_left(FormHandle form, int columns) {
  Form* f = find_form(form);
  if (!f || columns <= 0) return;
  for (Field& field : f->fields) field.offset = std::max(0, field.offset - columns);
  mark_dirty();
}

ZELKO_API void form_scroll_right(FormHandle form, int columns) {
  Form* f = find_form(form);
  if (!f || columns <= 0) return;
  for (Field& field : f->fields) {
    // The furthest useful offset: 30 cells in a window of 20 hide 10, so offset 8 scrolled by 5
    // stops at 10. A field that fits stays at 0.
    const int hidden = std::max(0, field.display_width() - visible_width(*f, field));
    field.offset = std::min(hidden, field.offset + columns);
  }
  mark_dirty();
}
