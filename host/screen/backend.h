// The one seam between the screen model and the outside world. The toolkit keeps an exact
// 80x25 model of cells; a backend shows it and delivers input. Nothing above this header
// includes ncurses.
#pragma once

#include <memory>
#include <string_view>

namespace zelko::screen {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

// One character cell: a code page 437 byte and a one-byte attribute (4-bit foreground,
// 3-bit background, bit 7 ignored).
struct Cell {
  unsigned char ch = ' ';
  unsigned char attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// One input event: a 16-bit key code, or KEY_CLICK with the clicked screen position.
struct InputEvent {
  int key = 0;  // 0: nothing came
  int row = -1;
  int column = -1;
  int buttons = 1;  // of a click: 1 left, 2 right, 4 middle
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Shows the whole grid (kRows x kColumns cells, row by row) and the cursor.
  virtual void present(const Cell* cells, int cursor_row, int cursor_column,
                       bool cursor_visible) = 0;
  // Waits at most timeout_ms (negative: for ever) for input; key 0 when none came.
  virtual InputEvent read(int timeout_ms) = 0;
  virtual void tone(int pitch, int duration) = 0;
  // Leaves the screen to another program (a shell), with a notice for the user on the plain
  // terminal, and takes it back, showing the whole screen anew.
  virtual void suspend(std::string_view notice) { (void)notice; }
  virtual void resume() {}
  // True once no input can come any more (a script that ran dry, a terminal that hung up).
  virtual bool input_closed() const { return false; }
  // The cursor's shape for the next present: a block in overwrite mode, a line in insert mode.
  virtual void set_cursor_block(bool block) { (void)block; }
};

// The backend the toolkit draws on. Without one the toolkit runs headless with no input.
// Setting one shows the whole screen on it at the next present.
void set_backend(std::unique_ptr<Backend> backend);
Backend* backend();  // never null

}  // namespace zelko::screen
