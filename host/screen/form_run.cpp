// Running a form: the key loop, the order in which a key is offered (form key handler, field
// key routine, toolkit defaults), clicks through the mouse handlers, and unwinding every running
// form when input has ended.
#include <algorithm>

#include "host/screen/keys.h"
#include "host/screen/state.h"

namespace zelko::screen {
namespace {

void default_key(FormHandle handle, int key) {
  switch (key) {
    case KEY_TAB:
    case KEY_ENTER:
      form_goto_next(handle);
      break;
    case KEY_SHIFT_TAB:
      form_goto_prev(handle);
      break;
    case KEY_UP:
      form_goto_up(handle);
      break;
    case KEY_DOWN:
      form_goto_down(handle);
      break;
    case KEY_ESC:
      form_set_result(handle, 0);
      form_exit(handle);
      break;
    default:
      break;
  }
}

// The field under a screen position, -1 for none.
int field_at(const Form& form, int row, int column) {
  for (size_t i = 0; i < form.fields.size(); ++i) {
    const Field& field = form.fields[i];
    const int width = visible_width(form, field);
    if (width <= 0 || row != form.row + field.row) continue;
    const int left = form.column + field.column;
    if (column >= left && column < left + width) return static_cast<int>(i);
  }
  return -1;
}

// Moves to a clicked field and hands it the click key. 1 when the click hit a field.
int click_field(FormHandle form, int row, int column) {
  const Form* f = find_form(form);
  if (!f) return 0;
  const int index = field_at(*f, row, column);
  if (index < 0) return 0;
  if (!field_enterable(*f, index)) return 1;
  if (form_goto_field(form, index) != 0) return 1;
  dispatch_key(form, KEY_CLICK);
  return 1;
}

void dispatch_event(FormHandle handle, const InputEvent& event) {
  Toolkit& t = toolkit();
  if (event.key == KEY_CLICK && event.row >= 0) {
    t.click = event;
    const Form* form = find_form(handle);
    MouseHandler handler = form && form->mouse ? form->mouse : sedmou_Click;
    handler(handle, event.row, event.column, event.buttons);
  } else {
    t.click = InputEvent{};
    dispatch_key(handle, event.key);
  }
  t.click = InputEvent{};
}

}  // namespace

void dispatch_key(FormHandle handle, int key) {
  Form* form = find_form(handle);
  if (!form) return;
  if (form->key_handler && form->key_handler(handle, key)) return;
  form = find_form(handle);
  if (!form) return;
  if (Field* field = find_field(handle, form->current);
      field && field->funcs && field->funcs->key && field->funcs->key(handle, key)) {
    return;
  }
  default_key(handle, key);
}

void show_form(Form& form) {
  Toolkit& t = toolkit();
  if (std::find(t.z_order.begin(), t.z_order.end(), form.handle) == t.z_order.end()) {
    t.z_order.push_back(form.handle);
  }
  mark_dirty();
}

void destroy_form(FormHandle handle) {
  Toolkit& t = toolkit();
  t.z_order.erase(std::remove(t.z_order.begin(), t.z_order.end(), handle), t.z_order.end());
  t.forms.erase(handle);
  mark_dirty();
}

}  // namespace zelko::screen

using namespace zelko::screen;

ZELKO_API int form_run(FormHandle form) {
  Toolkit& t = toolkit();
  Form* f = find_form(form);
  if (!f || f->running > 0) return f ? f->result : 0;
  show_form(*f);
  reload_bound_fields(*f);
  f->exit_requested = false;
  ++f->running;
  t.running.push_back(form);
  if (!field_enterable(*f, f->current)) {
    for (int i = 0; i < static_cast<int>(f->fields.size()); ++i) {
      if (field_enterable(*f, i)) {
        f->current = i;
        break;
      }
    }
  }
  if (field_enterable(*f, f->current)) enter_current_field(form);
  int result = 0;
  while ((f = find_form(form)) != nullptr && !f->exit_requested && !t.input_ended) {
    const InputEvent event = next_input(true);
    if (event.key == 0) {
      // No input will come: this form and every form running under it end.
      t.input_ended = true;
      break;
    }
    dispatch_event(form, event);
  }
  if (auto it = std::find(t.running.begin(), t.running.end(), form); it != t.running.end()) {
    t.running.erase(it);
  }
  if ((f = find_form(form)) != nullptr && field_enterable(*f, f->current)) {
    leave_current_field(form);
    f = find_form(form);
  }
  if (f) {
    --f->running;
    result = f->result;
    if (f->close_pending) destroy_form(form);
  }
  if (t.running.empty()) t.input_ended = false;
  mark_dirty();
  return result;
}

ZELKO_API void form_exit(FormHandle form) {
  if (Form* f = find_form(form)) f->exit_requested = true;
}

ZELKO_API void form_set_result(FormHandle form, int result) {
  if (Form* f = find_form(form)) f->result = result;
}

ZELKO_API void form_repaint(FormHandle form) {
  if (Form* f = find_form(form)) {
    reload_bound_fields(*f);
    show_form(*f);
  }
}

ZELKO_API void form_close(FormHandle form) {
  Form* f = find_form(form);
  if (!f) return;
  if (f->running > 0) {
    // Closed from inside its own run: it leaves the screen now and is freed when the run ends.
    f->close_pending = true;
    f->exit_requested = true;
    Toolkit& t = toolkit();
    t.z_order.erase(std::remove(t.z_order.begin(), t.z_order.end(), form), t.z_order.end());
    mark_dirty();
    return;
  }
  destroy_form(form);
}

ZELKO_API int sedmou_Click(FormHandle form, int row, int column, int buttons) {
  if (!(buttons & kButtonLeft)) return 0;
  if (click_field(form, row, column)) return 1;
  // The top line belongs to the menu bar: the form's key handler passes the click on to it.
  if (row == 0 && menubar_registered()) {
    dispatch_key(form, KEY_CLICK);
    return 1;
  }
  return 0;
}

ZELKO_API int sedmou_GreedyClick(FormHandle form, int row, int column, int buttons) {
  if (buttons & kButtonLeft) click_field(form, row, column);
  // A modal popup keeps every click, inside or outside it.
  return 1;
}
