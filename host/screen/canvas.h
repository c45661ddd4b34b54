// Drawing for the host's own programs (report viewer, error-log viewer, help, pickers, main
// menu, sign-on screen). The canvas is the bottom layer of the logical 80x25 screen: the menu
// bar and any open form lie above it. Texts are code page 437 unless the name says UTF-8;
// attributes are one byte (4-bit foreground, 3-bit background). Everything outside the screen
// is clipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/screen/backend.h"

namespace zelko::screen {

namespace canvas {

// Fills the whole canvas with blanks of the attribute.
void clear(uint8_t attr = 0x07);
void text(int row, int column, std::string_view cp437, uint8_t attr);
void text_utf8(int row, int column, std::string_view utf8, uint8_t attr);
void fill(int row, int column, int height, int width, unsigned char ch, uint8_t attr);
// Changes only the attributes of a region (a highlighted row, a selection).
void paint(int row, int column, int height, int width, uint8_t attr);

enum class Lines { kSingle, kDouble };
// A frame of the given outer size; the inside is filled with blanks of the attribute. The title,
// when given, is centred on the top line between blanks.
void box(int row, int column, int height, int width, uint8_t attr, Lines lines,
         std::string_view title_cp437 = {});

void show_cursor(int row, int column);
void hide_cursor();

struct Region {
  int row = 0, column = 0, height = 0, width = 0;
  std::vector<Cell> cells;
};
// Copies a region of the canvas (clipped to the screen) and puts it back.
Region save(int row, int column, int height, int width);
void restore(const Region& region);

Cell cell(int row, int column);  // of the canvas itself, without forms or bar

}  // namespace canvas

// Shows the screen on the backend at once, outside the throttle.
void present();
// The next input event: keys pushed with key_push first, then the backend. The screen is shown
// first. timeout_ms < 0 waits for ever; key 0 comes back when the time ran out or, with
// input_ended() true, when no input can come any more.
InputEvent read_input(int timeout_ms);
bool input_ended();

// The screen as composed now (canvas, bar, forms): a cell, or every line as UTF-8 joined by '\n'.
Cell screen_cell(int row, int column);
std::string screen_text();
std::string screen_row(int row);

}  // namespace zelko::screen
