// Drawing forms into the composed screen: window, border with title and prompt line, fixed
// text, fields and the popup shadow; and where the cursor of a running form stands.
#include <algorithm>

#include "host/screen/state.h"

namespace zelko::screen {
namespace {

constexpr int kShadowColour = 0x08;

// Either the kind or the key function is enough to make a field secure; a field without functions
// is not.
bool is_secure(const Field& field) {
  return field.funcs &&
         (field.funcs->kind == FIELD_KIND_SECURE || field.funcs->key == field_key_secure);
}

// The field's own colour wins; kUseFormColour falls back to the form's, for the current field and
// the others alike.
int field_colour(const Form& form, const Field& field, bool current) {
  if (current) return field.selected != kUseFormColour ? field.selected : form.selected;
  return field.regular != kUseFormColour ? field.regular : form.regular;
}

// The field as shown: picture text around its own text; hidden entry shows none of it.
std::string field_display(const Field& field) {
  std::string shown = field.prefix;
  const bool secure = is_secure(field);
  bool ended = false;
  for (int i = 0; i < field.width; ++i) {
    const char c = field.text[static_cast<size_t>(i)];
    // What lies after the first null is left over and shown as blanks: with width 5, "ab", a null
    // and "xy" appear as "ab" and three blanks. The loop reads width characters, so the text must
    // hold at least that many.
    if (c == '\0') ended = true;
    shown.push_back(ended || secure ? ' ' : c);
  }
  shown += field.suffix;
  return shown;
}

}  // namespace

// The six line characters come in the order top left, top right, bottom left, bottom right,
// horizontal, vertical.
void draw_frame(Grid& grid, const Box& box, const unsigned char* lines, int colour,
                std::string_view title) {
  put_cell(grid, box.top, box.left, lines[0], colour);
  put_cell(grid, box.top, box.right, lines[1], colour);
  put_cell(grid, box.bottom, box.left, lines[2], colour);
  put_cell(grid, box.bottom, box.right, lines[3], colour);
  for (int c = box.left + 1; c < box.right; ++c) {
    put_cell(grid, box.top, c, lines[4], colour);
    put_cell(grid, box.bottom, c, lines[4], colour);
  }
  for (int r = box.top + 1; r < box.bottom; ++r) {
    put_cell(grid, r, box.left, lines[5], colour);
    put_cell(grid, r, box.right, lines[5], colour);
  }
  const int inner = box.right - box.left - 1;
  // Three columns are the least that hold one character of the title between its blanks.
  if (!title.empty() && inner >= 3) {
    std::string shown = " " + std::string(title) + " ";
    if (static_cast<int>(shown.size()) > inner) shown.resize(static_cast<size_t>(inner));
    // An odd column left over goes to the right. With 10 columns inside, "Help" takes 6 with its
    // blanks and starts 2 columns in from the corner's neighbour.
    const int start = box.left + 1 + (inner - static_cast<int>(shown.size())) / 2;
    put_text(grid, box.top, start, shown, colour, inner);
  }
}

void put_cell(Grid& grid, int row, int column, unsigned char ch, int attr) {
  // Callers may pass positions off the screen; the clipping of texts, frames and forms rests on
  // this test.
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return;
  Cell& cell = grid[static_cast<size_t>(row * kColumns + column)];
  cell.ch = ch;
  // Bit 7 is not shown, but Cell's comparison would see it.
  cell.attr = static_cast<unsigned char>(attr & 0x7F);
}

void put_text(Grid& grid, int row, int column, std::string_view text, int attr, int max_width) {
  const int n = std::min(static_cast<int>(text.size()), std::max(max_width, 0));
  for (int i = 0; i < n; ++i) {
    put_cell(grid, row, column + i, static_cast<unsigned char>(text[static_cast<size_t>(i)]), attr);
  }
}

bool has_prompt_line(const FormLayout& form) { return form.border && form.border->has_prompt; }

// Both edges are inclusive, and the border lies outside the form's own area. A bordered form at
// row 5 with height 3 and a prompt line has content down to row 8 and a box from 4 to 9.
Box outer_box(const FormLayout& form) {
  const int content_bottom = form.row + form.height - 1 + (has_prompt_line(form) ? 1 : 0);
  if (!form.border) {
    return {form.row, form.column, content_bottom, form.column + form.width - 1};
  }
  return {form.row - 1, form.column - 1, content_bottom + 1, form.column + form.width};
}

// A field that starts outside the form has width 0; one that runs over the right edge is cut: at
// column 35 of a form 40 wide, 10 characters show 5.
int visible_width(const Form& form, const Field& field) {
  if (field.row < 0 || field.row >= form.height || field.column < 0 || field.column >= form.width) {
    return 0;
  }
  return std::min(field.display_width(), form.width - field.column);
}

bool field_visible(const Form& form, const Field& field) { return visible_width(form, field) > 0; }

bool field_enterable(const Form& form, int index) {
  if (index < 0 || index >= static_cast<int>(form.fields.size())) return false;
  const Field& field = form.fields[static_cast<size_t>(index)];
  return !field.is_protected && field_visible(form, field);
}

// Changes only the attributes, so the text beneath stays readable. The shadow is two columns wide
// on the right and one row high below, shifted down by one and right by two; the first loop covers
// the corner.
void draw_shadow(Grid& grid, const Box& box) {
  auto darken = [&grid](int r, int c) {
    if (r < 0 || r >= kRows || c < 0 || c >= kColumns) return;
    grid[static_cast<size_t>(r * kColumns + c)].attr = kShadowColour;
  };
  for (int r = box.top + 1; r <= box.bottom + 1; ++r) {
    darken(r, box.right + 1);
    darken(r, box.right + 2);
  }
  for (int c = box.left + 2; c <= box.right; ++c) darken(box.bottom + 1, c);
}

// Later steps draw over earlier ones: the blank background must come first, and fields lie over
// fixed texts.
void draw_form(Grid& grid, const Form& form) {
  const Box box = outer_box(form);
  const int rows = form.height + (has_prompt_line(form) ? 1 : 0);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < form.width; ++c)
      put_cell(grid, form.row + r, form.column + c, ' ', form.background);
  }
  if (form.border) {
    draw_frame(grid, box, form.border->corners_and_lines, form.border_colour, form.title);
  }
  if (has_prompt_line(form)) {
    // One blank before the prompt keeps it off the border line.
    put_text(grid, form.row + form.height, form.column + 1, form.prompt, form.border_colour,
             form.width - 1);
  }
  for (const FixedText& text : form.texts) {
    if (text.row < 0 || text.row >= form.height || text.column < 0) continue;
    put_text(grid, form.row + text.row, form.column + text.column, text.text,
             text.colour != kUseFormColour ? text.colour : form.background,
             form.width - text.column);
  }
  for (size_t i = 0; i < form.fields.size(); ++i) {
    const Field& field = form.fields[i];
    const int width = visible_width(form, field);
    if (width <= 0) continue;
    const std::string shown = field_display(field);
    // Keeps the visible part full: 30 characters shown in 20 columns can scroll by 0 to 10.
    const int offset = std::clamp(field.offset, 0, std::max(0, field.display_width() - width));
    put_text(grid, form.row + field.row, form.column + field.column,
             std::string_view(shown).substr(static_cast<size_t>(offset)),
             field_colour(form, field, static_cast<int>(i) == form.current), width);
  }
  if (form.popup_look == 1) draw_shadow(grid, box);
}

// The position counts only when true is returned; it may have been written before the last test
// fails.
bool form_cursor(const Form& form, int* row, int* column) {
  if (form.cursor_mode == CURSOR_HIDDEN || !field_enterable(form, form.current)) return false;
  const Field& field = form.fields[static_cast<size_t>(form.current)];
  const int width = visible_width(form, field);
  // In a secure field the cursor stays at the start, so that it does not give away how much was
  // typed.
  const int caret = is_secure(field) ? 0 : field.caret;
  // The caret counts within the field's own text, so the prefix is added and the scrolled part
  // taken off: prefix "(", caret 2 and offset 0 give 3.
  const int at = static_cast<int>(field.prefix.size()) + caret - field.offset;
  if (at < 0 || at >= width) return false;
  *row = form.row + field.row;
  *column = form.column + field.column + at;
  return *row >= 0 && *row < kRows && *column >= 0 && *column < kColumns;
}

}  // namespace zelko::screen
