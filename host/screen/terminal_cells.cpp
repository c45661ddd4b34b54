#include "host/screen/terminal_cells.h"

#include "host/core/cp437.h"

namespace zelko::screen {

int curses_colour(int pc_colour) {
  static constexpr int kCurses[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kCurses[pc_colour & 7];
}

TerminalCell terminal_cell(Cell cell, bool sixteen_colours) {
  const int fg = cell.attr & 0x0F;
  const int bg = (cell.attr >> 4) & 0x07;
  TerminalCell out;
  out.glyph = cell.ch == 0 ? U' ' : core::cp437_to_unicode(cell.ch);
  out.background = curses_colour(bg);
  const bool bright = (fg & 8) != 0;
  out.foreground = curses_colour(fg) + (bright && sixteen_colours ? 8 : 0);
  out.bold = bright && !sixteen_colours;
  return out;
}

}  // namespace zelko::screen
