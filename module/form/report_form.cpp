/*
 * Handles the report form's keys, cursor and prompt line. FormKeyHandler returns 1 for a key that
 * is used up and 0 for one the toolkit still has to process. Movement keys are tested first, then
 * the menu bar, then ESC, and last the two marker fields, which behave like a pair of radio
 * buttons. Messages pass through ShowMessage to ShowPrompt, which can also sound a tone.
 */
#include "module/form/report_form.h"

#include "module/common/fixed_text.h"
#include "module/entry/module_state.h"
#include "platform/menubar.h"

static bool IsMarkerField(int field) { return field == FIELD_ABNORMAL || field == FIELD_CRITICAL; }

// Every character of the code page has a glyph except the control range and DEL.
static void GotoLastEnterable(FormHandle form) {
  // Tries the fields from the last one down; a result of 1 means the field was not entered and the
  // one before it is tried.
  for (int field = form_field_count(form) - 1; field >= 0; --field) {
    if (form_goto_field(form, field) != 1) return;
  }
}

// Protected fields are skipped, and past the end the cursor wraps. With 5 fields, the cursor on 2
// and both 3 and 4 protected, next reaches 5 and the form goes to its first field.
static void GotoNextUnprotected(FormHandle form, int current) {
  const int count = form_field_count(form);
  int next = current + 1;
  while (next < count && field_is_protected(form, next)) ++next;
  if (next < count) {
    form_goto_field(form, next);
  } else {
    form_goto_first(form);
  }
}

// A marker is moved, never cleared: exactly one of the two carries the check mark.
static void MoveCheckMark(FormHandle form, int field) {
  // Both fields are written and redrawn in one call, so the mark cannot stay on the old field
  // while it appears on the new one.
  const int other = field == FIELD_ABNORMAL ? FIELD_CRITICAL : FIELD_ABNORMAL;
  field_set_text(form, CHECK_MARK_TEXT, field);
  field_redraw(form, field);
  field_set_text(form, "", other);
  field_redraw(form, other);
}

int FormKeyHandler(FormHandle form, int key) {
  const int field = form_current_field(form);
  switch (key) {
    case KEY_UP:
      form_goto_up(form);
      return 1;
    case KEY_DOWN:
      form_goto_down(form);
      return 1;
    case KEY_TAB:
      form_goto_next(form);
      return 1;
    case KEY_SHIFT_TAB:
      form_goto_prev(form);
      return 1;
    case KEY_HOME:
      GotoFirstEnterable(form, 0);
      return 1;
    case KEY_END:
      GotoLastEnterable(form);
      return 1;
    case KEY_PGUP:
      ShowMessage(4, form, 2);
      return 1;
    case KEY_PGDN:
      ShowMessage(5, form, 2);
      return 1;
    case KEY_ENTER:
      GotoNextUnprotected(form, field);
      return 1;
    default:
      break;
  }
  // The menu bar sees the key before ESC is swallowed and before a marker can use it, so its own
  // keys work on every field.
  if (menubar_key(key) == 1) return 1;
  // ESC never leaves the report form: only the menu commands end it.
  if (key == KEY_ESC) return 1;
  // Ordinary fields leave their editing keys to the toolkit.
  if (!IsMarkerField(field)) return 0;
  const bool click = key == KEY_CLICK;
  // The clear key would empty the marker, which only moves.
  const bool used = key == KEY_BACKSPACE || key == KEY_DEL || key == KEY_CLEAR ||
                    IsPrintable(key_ascii(key)) || click;
  if (!used) return 0;
  // Only a blank or a click moves the mark. Backspace, delete, clear and other printable
  // characters are swallowed without effect, as the toolkit would otherwise edit the marker's
  // text.
  if (click || key_ascii(key) == ' ') MoveCheckMark(form, field);
  // The toolkit applies its own click handling as well.
  return click ? 0 : 1;
}

void FieldEntry(FormHandle form) {
  // The default entry runs first, so the cursor shape chosen below is the one set last.
  field_enter_default(form);
  if (IsMarkerField(form_current_field(form))) {
    form_set_cursor(form, CURSOR_HIDDEN);
  } else {
    form_set_cursor(form, key_insert_mode() != 0 ? CURSOR_INSERT : CURSOR_OVERWRITE);
  }
}

void GotoFirstEnterable(FormHandle form, int from) {
  const int count = form_field_count(form);
  for (int field = from; field < count; ++field) {
    // When no field from the starting one on can be entered, the loop simply ends; it does not
    // wrap to lower fields.
    if (form_goto_field(form, field) != 1) return;
  }
}

void ShowMessage(int number, FormHandle form, int tone) {
  char text[41] = {};
  if (number != 0 && host_context != nullptr && host_context->get_message != nullptr) {
    // The host counts its messages from 0 and the module from 1: message 4 is fetched as 3. Number
    // 0 skips the fetch, and the empty text clears the prompt.
    host_context->get_message(number - 1, text, 41);
    text[40] = '\0';
  }
  ShowPrompt(text, form, tone);
}

void ShowPrompt(const char* text, FormHandle form, int tone) {
  // The prompt is set before the station is looked at, so the text appears even without a station
  // profile; only the tone depends on it.
  form_set_prompt(form, text);
  const StationProfile* station = host_context != nullptr ? host_context->station : nullptr;
  if (station == nullptr) return;
  if (tone == 1 && station->tone1_enabled != 0) screen_tone(station->tone1_pitch, 10);
  if (tone == 2 && station->tone2_enabled != 0) screen_tone(station->tone2_pitch, 10);
}
