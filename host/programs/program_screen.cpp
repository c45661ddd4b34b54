/*
 * Draws the parts that the full-screen programs have in common and reads simple answers from the
 * keyboard. The bars, the notice box and the prompt paint straight onto the canvas in the
 * station's colours; show_fault_screen puts them together into a complete screen with its own key
 * loop. Both input loops treat KEY_NONE as the end only when input_ended() agrees, and otherwise
 * keep waiting.
 */
#include "host/programs/program_screen.h"

#include <algorithm>

#include "host/core/cp437.h"
#include "host/db/installation.h"
#include "host/screen/canvas.h"
#include "host/services/padded_text.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace zelko::programs {
namespace {

namespace canvas = screen::canvas;

}  // namespace

std::string fit(std::string_view text, size_t width) { return services::padded(text, width); }

// Breaks at the last space at or before index width, so a word that exactly fills the line stays
// whole: "aaa bbb" at width 3 finds the space at index 3 and gives "aaa" and "bbb". Width 0
// returns at once, since no text could ever be consumed.
std::vector<std::string> wrap_words(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  if (width == 0) return lines;
  while (!text.empty()) {
    if (text.size() <= width) {
      lines.emplace_back(text);
      break;
    }
    size_t cut = text.rfind(' ', width);
    size_t next = cut + 1;
    // With no space found, cut + 1 has wrapped round to 0, and a space at index 0 would give an
    // empty line; both cases cut at width instead, so each turn consumes text.
    if (cut == std::string_view::npos || cut == 0) {
      cut = width;  // one word longer than the line
      next = width;
    }
    lines.emplace_back(text.substr(0, cut));
    text.remove_prefix(next);
  }
  // Empty text still gives one blank line.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

void draw_title_bar(std::string_view left, std::string_view right) {
  const uint8_t attr = station_colours().form_border;
  canvas::fill(kTitleRow, 0, 1, screen::kColumns, ' ', attr);
  const size_t room = screen::kColumns - 2;
  const size_t right_width = std::min(right.size(), room);
  // The left text is padded over the whole room first, then the right text overwrites its end.
  canvas::text(kTitleRow, 1, fit(left, room), attr);
  canvas::text(kTitleRow, static_cast<int>(screen::kColumns - 1 - right_width),
               right.substr(0, right_width), attr);
}

void draw_key_line(std::string_view left_utf8, std::string_view right_utf8) {
  const uint8_t attr = station_colours().counter;
  canvas::fill(kKeyRow, 0, 1, screen::kColumns, ' ', attr);
  canvas::text_utf8(kKeyRow, 1, left_utf8, attr);
  // Counted in characters, not bytes, because the key texts may hold multi-byte UTF-8.
  const int right_width = static_cast<int>(core::utf8_length(right_utf8));
  canvas::text_utf8(kKeyRow, std::max(1, screen::kColumns - 1 - right_width), right_utf8, attr);
}

void draw_notice(const std::vector<std::string>& lines, int first_row, int last_row) {
  const core::Colours& c = station_colours();
  size_t width = 0;
  for (const std::string& line : lines) width = std::max(width, line.size());
  const int inner = static_cast<int>(std::min<size_t>(width, screen::kColumns - 6));
  const int height = static_cast<int>(lines.size()) + 2;
  const int box_width = inner + 4;
  // Three lines in rows 1 to 23 make a box 5 high, starting at row 1 + (23 - 5) / 2 = 10. A box
  // taller than the space starts at first_row.
  const int row = first_row + std::max(0, (last_row - first_row + 1 - height) / 2);
  const int column = (screen::kColumns - box_width) / 2;
  canvas::box(row, column, height, box_width, c.popup_background, canvas::Lines::kSingle);
  for (size_t i = 0; i < lines.size(); ++i) {
    canvas::text(row + 1 + static_cast<int>(i), column + 2,
                 fit(lines[i], static_cast<size_t>(inner)), c.popup_background);
  }
}

void show_fault_screen(std::string_view title, std::string_view what_utf8) {
  canvas::clear(station_colours().form_background);
  draw_title_bar(title, "");
  // Converted before wrapping, so that one byte is one column when the lines are measured.
  std::vector<std::string> lines = wrap_words(core::utf8_to_cp437(what_utf8), 60);
  lines.push_back("");
  lines.push_back("Esc goes back to the report.");
  draw_notice(lines, 1, kKeyRow - 1);
  draw_key_line("", "Esc back");
  for (;;) {
    const screen::InputEvent event = screen::read_input(-1);
    if (event.key == KEY_ESC || event.key == KEY_ENTER) return;
    if (event.key == KEY_NONE && screen::input_ended()) return;
  }
}

std::optional<std::string> read_key_line_text(std::string_view label, size_t max,
                                              const std::function<bool(char)>& accept) {
  const uint8_t attr = station_colours().counter;
  std::string typed;
  for (;;) {
    canvas::fill(kKeyRow, 0, 1, screen::kColumns, ' ', attr);
    const std::string shown = std::string(label) + typed;
    canvas::text(kKeyRow, 1, shown, attr);
    canvas::show_cursor(kKeyRow,
                        std::min(screen::kColumns - 1, 1 + static_cast<int>(shown.size())));
    const screen::InputEvent event = screen::read_input(-1);
    if (event.key == KEY_NONE) {
      if (screen::input_ended()) break;
      continue;
    }
    if (event.key == KEY_ESC) break;
    if (event.key == KEY_ENTER) {
      canvas::hide_cursor();
      return typed;
    }
    if (event.key == KEY_BACKSPACE) {
      if (!typed.empty()) typed.pop_back();
      continue;
    }
    const int ch = key_ascii(event.key);
    // The code is tested as an int, before the cast could make one above 0x7F negative. Control
    // codes and DEL never reach accept().
    if (ch >= 0x20 && ch != 0x7F && typed.size() < max && accept(static_cast<char>(ch))) {
      typed.push_back(static_cast<char>(ch));
    }
  }
  canvas::hide_cursor();
  return std::nullopt;
}

}  // namespace zelko::programs
