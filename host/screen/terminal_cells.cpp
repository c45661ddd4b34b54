/*
 * Renders screen cells either as UTF-8 text or as a glyph with curses colours; both paths take
 * their characters from cell_glyph, and no state is kept.
 */
#include "host/screen/terminal_cells.h"

#include "host/core/cp437.h"

namespace zelko::screen {

char32_t cell_glyph(unsigned char ch) { return ch == 0 ? U' ' : core::cp437_to_unicode(ch); }

std::string cells_row_utf8(const Cell* cells, int row) {
  std::string line;
  for (int c = 0; c < kColumns; ++c) {
    core::append_utf8(line, cell_glyph(cells[static_cast<size_t>(row * kColumns + c)].ch));
  }
  return line;
}

std::string cells_text_utf8(const Cell* cells) {
  std::string text;
  for (int r = 0; r < kRows; ++r) {
    if (r) text.push_back('\n');
    text += cells_row_utf8(cells, r);
  }
  return text;
}

int curses_colour(int pc_colour) {
  // Exchanges bits 0 and 2: 1 becomes 4 and 6 becomes 3, while 0, 2, 5 and 7 stay.
  static constexpr int kCurses[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kCurses[pc_colour & 7];
}

TerminalCell terminal_cell(Cell cell, bool sixteen_colours) {
  const int fg = cell.attr & 0x0F;
  // Attribute 0x9E gives background 1, as the top bit is dropped.
  const int bg = (cell.attr >> 4) & 0x07;
  TerminalCell out;
  out.glyph = cell_glyph(cell.ch);
  out.background = curses_colour(bg);
  const bool bright = (fg & 8) != 0;
  out.foreground = curses_colour(fg) + (bright && sixteen_colours ? 8 : 0);
  out.bold = bright && !sixteen_colours;
  return out;
}

}  // namespace zelko::screen
