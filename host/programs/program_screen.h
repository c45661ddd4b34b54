// Pieces the host's full-screen programs share: the station's colours, the title bar on the
// top row and the key line on the bottom one, a notice box, word wrapping and a one-line prompt
// read on the key line. Texts are code page 437 unless the name says UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/db/installation.h"

namespace zelko::programs {

inline constexpr int kTitleRow = 0;
inline constexpr int kKeyRow = 24;

using db::station_colours;

// The text cut or blank-padded to exactly width characters.
std::string fit(std::string_view text, size_t width);
// Lines of at most width characters, broken between words where a line is too long.
std::vector<std::string> wrap_words(std::string_view text, size_t width);

// The whole row in the bar colour, left text from column 1 and right text ending one column
// before the edge; the right text wins where they meet.
void draw_title_bar(std::string_view left, std::string_view right);
void draw_key_line(std::string_view left_utf8, std::string_view right_utf8);

// A framed box of text lines centred in rows first_row to last_row.
void draw_notice(const std::vector<std::string>& lines, int first_row, int last_row);

// A whole screen saying what went wrong (UTF-8) under a title bar, until Esc or Enter (or the
// end of input) goes back to the report.
void show_fault_screen(std::string_view title, std::string_view what_utf8);

// Reads a text on the key line after the label, as typed characters that accept() takes, at
// most max of them: Enter gives it, ESC or the end of input gives nullopt; Backspace removes
// the last character.
std::optional<std::string> read_key_line_text(std::string_view label, size_t max,
                                              const std::function<bool(char)>& accept);

}  // namespace zelko::programs
