/*
 * Draws on the bottom layer of the screen and hands the composed result and the input to callers.
 * The drawing calls change the cells or the cursor kept in toolkit() and then call mark_dirty();
 * none of them calls the backend itself. Reads come in two kinds: cell() and save() look at the
 * canvas alone, while the screen_ functions look at composed_grid(), with bar and forms laid over
 * it.
 */
#include "host/screen/canvas.h"

#include <algorithm>

#include "host/core/cp437.h"
#include "host/screen/state.h"
#include "host/screen/terminal_cells.h"

namespace zelko::screen {
namespace {

bool on_screen(int row, int column) {
  return row >= 0 && row < kRows && column >= 0 && column < kColumns;
}

// Does no range check: callers test on_screen() first or, like save(), clip their region. Row 1,
// column 5 is index 85.
Cell& canvas_cell(int row, int column) {
  return toolkit().canvas[static_cast<size_t>(row * kColumns + column)];
}

}  // namespace

namespace canvas {

void clear(uint8_t attr) {
  toolkit().canvas.fill(Cell{' ', attr});
  mark_dirty();
}

void text(int row, int column, std::string_view cp437, uint8_t attr) {
  // Clipping is done cell by cell in put_cell, so a text starting at column -3 loses its first
  // three characters and the rest still appears.
  put_text(toolkit().canvas, row, column, cp437, attr, kColumns);
  mark_dirty();
}

void text_utf8(int row, int column, std::string_view utf8, uint8_t attr) {
  text(row, column, core::utf8_to_cp437(utf8), attr);
}

void fill(int row, int column, int height, int width, unsigned char ch, uint8_t attr) {
  for (int r = row; r < row + height; ++r) {
    for (int c = column; c < column + width; ++c) put_cell(toolkit().canvas, r, c, ch, attr);
  }
  mark_dirty();
}

void paint(int row, int column, int height, int width, uint8_t attr) {
  for (int r = row; r < row + height; ++r) {
    for (int c = column; c < column + width; ++c) {
      if (on_screen(r, c)) canvas_cell(r, c).attr = attr;
    }
  }
  mark_dirty();
}

void box(int row, int column, int height, int width, uint8_t attr, Lines lines,
         std::string_view title_cp437) {
  // A frame needs two rows and two columns for its corners; a smaller one draws nothing.
  if (height < 2 || width < 2) return;
  const unsigned char* l =
      lines == Lines::kDouble ? bd_prompt.corners_and_lines : bd_1.corners_and_lines;
  fill(row, column, height, width, ' ', attr);
  // The edges of a Box are inclusive, hence the -1: row 2 with height 5 ends at row 6.
  draw_frame(toolkit().canvas, Box{row, column, row + height - 1, column + width - 1}, l, attr,
             title_cp437);
  mark_dirty();
}

void show_cursor(int row, int column) {
  Toolkit& t = toolkit();
  t.canvas_cursor_row = row;
  t.canvas_cursor_column = column;
  t.canvas_cursor_visible = on_screen(row, column);
  mark_dirty();
}

void hide_cursor() {
  toolkit().canvas_cursor_visible = false;
  mark_dirty();
}

Region save(int row, int column, int height, int width) {
  Region region;
  // The corner is clipped before the size, which is measured from the clipped corner: row -2 with
  // height 5 becomes row 0 with height 3. A region wholly outside gets a size of 0 and no cells.
  region.row = std::max(row, 0);
  region.column = std::max(column, 0);
  region.height = std::max(0, std::min(row + height, kRows) - region.row);
  region.width = std::max(0, std::min(column + width, kColumns) - region.column);
  for (int r = 0; r < region.height; ++r) {
    for (int c = 0; c < region.width; ++c) {
      region.cells.push_back(canvas_cell(region.row + r, region.column + c));
    }
  }
  return region;
}

void restore(const Region& region) {
  size_t i = 0;
  for (int r = 0; r < region.height; ++r) {
    for (int c = 0; c < region.width && i < region.cells.size(); ++c) {
      if (on_screen(region.row + r, region.column + c)) {
        canvas_cell(region.row + r, region.column + c) = region.cells[i];
      }
      // Steps on for a cell off the screen too, so that the rest stay in their places.
      ++i;
    }
  }
  mark_dirty();
}

Cell cell(int row, int column) {
  return on_screen(row, column) ? canvas_cell(row, column) : Cell{};
}

}  // namespace canvas

void present() { present_now(); }

InputEvent read_input(int timeout_ms) {
  Toolkit& t = toolkit();
  InputEvent event = next_input_timed(timeout_ms);
  // Any other event clears the click, so it is only ever that of the latest event.
  t.click = event.key == KEY_CLICK ? event : InputEvent{};
  return event;
}

bool input_ended() {
  const Toolkit& t = toolkit();
  // Keys still queued count as input to come, even when the backend has closed.
  return t.pushed.empty() && t.polled.empty() && backend()->input_closed();
}

Cell screen_cell(int row, int column) {
  if (!on_screen(row, column)) return Cell{};
  return composed_grid()[static_cast<size_t>(row * kColumns + column)];
}

std::string screen_row(int row) {
  if (row < 0 || row >= kRows) return {};
  return cells_row_utf8(composed_grid().data(), row);
}

std::string screen_text() { return cells_text_utf8(composed_grid().data()); }

}  // namespace zelko::screen
