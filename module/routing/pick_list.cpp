/*
 * Shows a window onto a list whose items a callback produces one at a time, and returns the chosen
 * one. PickList builds the form, fills the rows from LIST_FIRST onward and runs it, while
 * PickListKeys asks for more items when the cursor would pass an edge. List and callback talk
 * through the caller's current_id and text: AskItem puts the starting id there, the callback
 * answers in the same place, and SetRowFromItem copies the answer into a row. list_state is shared
 * by all of this, so a callback must not open a second list.
 */
#include "module/routing/pick_list.h"

#include <cstdlib>
#include <cstring>

#include "module/common/fixed_text.h"

// The 5 bytes taken off hold "@f[", "]" and the terminator.
enum { MARKER_SIZE = 500, MARKER_MAX_WIDTH = MARKER_SIZE - 5, NARROW_LIMIT = 78 };

// One list open at a time; the key handler works on it.
static struct {
  PickListItemFn callback;
  int32_t* current_id;
  char* text;
  int32_t* ids;
  int rows_shown;
  int item_width;
} list_state;

// The rows take keys only through the handler, which uses up every editing key.
static const FieldFuncs row_funcs = {nullptr, nullptr, field_key_string,
                                     nullptr, nullptr, FIELD_KIND_STRING};

static const char* const kPrompt = "ESC to exit";

// Puts the callback's last item into row r: its id, and exactly item width characters.
static void SetRowFromItem(FormHandle form, int row) {
  char text[MARKER_SIZE] = {};
  // The callback's text must supply at least item_width characters; the zeroed buffer ends them.
  std::memcpy(text, list_state.text, static_cast<size_t>(list_state.item_width));
  list_state.ids[row] = *list_state.current_id;
  field_set_text(form, text, row);
}

static void CopyRow(FormHandle form, int from, int to) {
  char text[MARKER_SIZE] = {};
  std::strncpy(text, field_get_text(form, from), static_cast<size_t>(list_state.item_width));
  list_state.ids[to] = list_state.ids[from];
  field_set_text(form, text, to);
}

// from_row is the row whose item the step starts from, or -1 for LIST_FIRST and LIST_LAST, which
// need no start.
static bool AskItem(int request, int from_row) {
  if (from_row >= 0) *list_state.current_id = list_state.ids[from_row];
  return list_state.callback(request) != 0;
}

void ShiftRowsDown(FormHandle form) {
  // Goes from the bottom up so that no row is overwritten before it is copied: with 4 rows, 2 to
  // 3, 1 to 2, then 0 to 1.
  for (int row = list_state.rows_shown - 2; row >= 0; --row) CopyRow(form, row, row + 1);
  SetRowFromItem(form, 0);
}

void ShiftRowsUp(FormHandle form) {
  for (int row = 1; row < list_state.rows_shown; ++row) CopyRow(form, row, row - 1);
  SetRowFromItem(form, list_state.rows_shown - 1);
}

static void ShowRows(FormHandle form, int cursor_row) {
  if (cursor_row >= 0) form_goto_field(form, cursor_row);
  form_update_fields(form);
  screen_flush();
}

static void RefillFromFirst(FormHandle form) {
  if (!AskItem(LIST_FIRST, -1)) return;
  SetRowFromItem(form, 0);
  for (int row = 1; row < list_state.rows_shown; ++row) {
    if (!AskItem(LIST_NEXT, row - 1)) break;
    SetRowFromItem(form, row);
  }
}

static void RefillFromLast(FormHandle form) {
  const int last = list_state.rows_shown - 1;
  if (!AskItem(LIST_LAST, -1)) return;
  SetRowFromItem(form, last);
  for (int row = last - 1; row >= 0; --row) {
    if (!AskItem(LIST_PREV, row + 1)) break;
    SetRowFromItem(form, row);
  }
}

int PickListKeys(FormHandle form, int key) {
  const int row = form_current_field(form);
  const int shown = list_state.rows_shown;
  switch (key) {
    case KEY_ENTER:
    case KEY_CLICK:
      // Rows count from 0 but results from 1, so that a result of 0 is no choice.
      form_set_result(form, row + 1);
      form_exit(form);
      return 1;
    case KEY_UP:
      // Inside the window the toolkit moves the cursor; only at the top row does the list itself
      // move.
      if (row != 0) return 0;
      if (AskItem(LIST_PREV, 0)) {
        ShiftRowsDown(form);
        ShowRows(form, -1);
      }
      return 1;
    case KEY_DOWN:
      if (row != shown - 1) return 0;
      if (AskItem(LIST_NEXT, row)) {
        ShiftRowsUp(form);
        ShowRows(form, -1);
      }
      return 1;
    case KEY_PGUP:
      // Steps one item at a time, so near the start the page stops at the first item instead of
      // leaving empty rows.
      for (int i = 0; i < shown && AskItem(LIST_PREV, 0); ++i) ShiftRowsDown(form);
      ShowRows(form, 0);
      return 1;
    case KEY_PGDN:
      for (int i = 0; i < shown && AskItem(LIST_NEXT, shown - 1); ++i) ShiftRowsUp(form);
      ShowRows(form, 0);
      return 1;
    case KEY_HOME:
      RefillFromFirst(form);
      ShowRows(form, 0);
      return 1;
    case KEY_END:
      RefillFromLast(form);
      ShowRows(form, shown - 1);
      return 1;
    case KEY_LEFT:
      form_scroll_left(form, 2);
      return 1;
    case KEY_RIGHT:
      form_scroll_right(form, 2);
      return 1;
    case KEY_BACKSPACE:
    case KEY_INS:
    case KEY_DEL:
    case KEY_CLEAR:  // the rows are the list's, not texts to edit
      return 1;
    default:
      // ESC among the rest: the toolkit ends the list with no choice.
      return IsPrintable(key_ascii(key)) ? 1 : 0;
  }
}

// The row marker "@f[" + blanks for even columns, '#' for odd ones + "]"; false when the
// widths do not fit the marker buffer.
static bool BuildMarker(const PickListLayout* layout, char* marker, int* item_width) {
  int length = 0;
  int width = 0;
  std::memcpy(marker, "@f[", 3);
  length = 3;
  for (int column = 0; column < layout->column_count; ++column) {
    const int w = layout->column_widths[column];
    if (w < 0 || length - 3 + w > MARKER_MAX_WIDTH) return false;
    std::memset(marker + length, column % 2 == 0 ? ' ' : '#', static_cast<size_t>(w));
    length += w;
    // Only odd columns hold item text: widths 1, 30, 1 give a field 32 wide and an item width of
    // 30.
    if (column % 2 != 0) width += w;
  }
  marker[length++] = ']';
  marker[length] = '\0';
  *item_width = width;
  return true;
}

static void CloseList(FormHandle form) {
  if (form != 0) form_close(form);
  std::free(list_state.ids);
  list_state.ids = nullptr;
}

int PickList(PickListItemFn callback, int32_t* current_id, char* text,
             const PickListLayout* layout) {
  const int lines = layout->lines;
  list_state.callback = callback;
  list_state.current_id = current_id;
  list_state.text = text;
  list_state.rows_shown = 0;
  // calloc of 0 elements may return null, which would pass for a lack of memory, hence at least
  // one.
  list_state.ids = static_cast<int32_t*>(
      std::calloc(static_cast<size_t>(lines > 0 ? lines : 1), sizeof(int32_t)));
  if (list_state.ids == nullptr) return 1;

  char marker[MARKER_SIZE];
  int item_width = 0;
  if (!BuildMarker(layout, marker, &item_width)) {
    CloseList(0);
    return 2;
  }
  list_state.item_width = item_width;
  const FormDef def = form_def_new();
  if (def == 0) {
    CloseList(0);
    return 2;
  }
  // Rows that would run past the screen's right edge start at the window's own edge.
  const bool fits = layout->column + item_width + 3 < NARROW_LIMIT;
  for (int row = 0; row < lines; ++row) {
    form_def_printf(def, "@p[%d,%d]", row, fits ? 1 : 0);
    form_def_printf(def, marker, static_cast<void*>(nullptr), &row_funcs);
  }
  const bool finished = form_def_finish(def) == 0;
  FormHandle form = form_open(def);
  if (form != 0 && !finished) {
    form_close(form);
    form = 0;
  }
  if (form == 0) {
    CloseList(0);
    return 3;
  }

  form_set_cursor(form, CURSOR_HIDDEN);
  form_set_border(form, &bd_prompt);
  form_set_mouse(form, sedmou_GreedyClick);
  form_set_key_handler(form, PickListKeys);
  form_set_position(form, layout->row, layout->column);
  // Widths 1, 30, 1 make a marker of 36 characters and a window 34 wide. At column 25 an item
  // width of 30 gives 58 and fits; 50 gives 78, does not fit, and the window becomes 52 wide.
  form_set_width(form, fits ? static_cast<int>(std::strlen(marker)) - 2 : 77 - layout->column);
  form_set_colours(form, layout->regular_colour, layout->background_colour,
                   layout->selected_colour);
  form_set_border_colour(form, layout->border_colour);
  if (layout->title != nullptr) form_set_title(form, layout->title);
  form_set_popup_look(form, 1);

  int shown = 0;
  if (callback(LIST_FIRST) != 0) {
    do {
      SetRowFromItem(form, shown);
      ++shown;
    } while (shown < lines && AskItem(LIST_NEXT, shown - 1));
  }
  if (shown == 0) {
    CloseList(form);
    return 4;
  }

  // Centre the initial item: bring in the items before it until the window is full and the
  // item sits half-way down.
  list_state.rows_shown = shown;
  *current_id = list_state.ids[0];
  int initial_row = 0;
  // Each pass puts an earlier item on top and moves the initial one down a row. Given enough
  // earlier items and 20 lines, 5 filled rows need 15 passes and leave it at row 15, while 20
  // filled rows need 10 and leave it at row 10.
  while (shown < lines || initial_row < lines / 2) {
    if (!AskItem(LIST_PREV, 0)) break;
    if (shown < lines) ++shown;
    // Set before the shift, which finds its last row from rows_shown and would otherwise drop the
    // bottom item.
    list_state.rows_shown = shown;
    ShiftRowsDown(form);
    ++initial_row;
  }
  list_state.rows_shown = shown;
  if (shown < lines) form_set_height(form, shown);

  form_repaint(form);
  form_set_prompt(form, kPrompt);
  form_goto_field(form, initial_row);
  const int result = form_run(form);
  const bool chosen = result >= 1 && result <= shown;
  // Read before CloseList frees the ids and closes the form. Without a choice current_id may hold
  // whatever item was last asked for, so callers should use it only after a return of 0.
  if (chosen) {
    *current_id = list_state.ids[result - 1];
    std::memcpy(text, field_get_text(form, result - 1), static_cast<size_t>(item_width));
  }
  CloseList(form);
  return chosen ? 0 : -1;
}
