// How a cell of the screen model looks on a terminal: the Unicode character that shows its code
// page 437 byte, and the curses colours of its attribute. Pure, so that it is tested without a
// terminal.
#pragma once

#include <string>

#include "host/screen/backend.h"

namespace zelko::screen {

struct TerminalCell {
  char32_t glyph;  // what to write (the byte 0 shows as a blank)
  int foreground;  // curses colour number, 0-7, or 8-15 when the terminal has 16 colours
  int background;  // curses colour number, 0-7
  bool bold;       // a bright foreground on a terminal with only 8 colours
  bool operator==(const TerminalCell&) const = default;
};

// The character a cell's code page 437 byte shows; the byte 0 shows as a blank.
char32_t cell_glyph(unsigned char ch);
// A row of a whole screen of cells (kRows x kColumns), and the whole screen with its rows
// joined by line ends, as UTF-8.
std::string cells_row_utf8(const Cell* cells, int row);
std::string cells_text_utf8(const Cell* cells);

// sixteen_colours: the terminal shows bright foregrounds as colours 8-15.
TerminalCell terminal_cell(Cell cell, bool sixteen_colours);

// The curses colour of a PC colour (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 grey), which orders red and blue the other way round.
int curses_colour(int pc_colour);

}  // namespace zelko::screen
