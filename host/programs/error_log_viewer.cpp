/*
 * Shows the installation's error log as a full-screen list, with the chosen entry spelled out
 * below it. The run loop reads the entries into a LogView, then alternates between drawing
 * everything afresh and waiting for one input event. A key either moves the list position, reads
 * the log again or ends the program. Drawing takes its entries and positions as plain arguments
 * and changes none of them.
 */
#include "host/programs/error_log_viewer.h"

#include <algorithm>

#include "host/programs/program_screen.h"
#include "host/screen/canvas.h"
#include "host/screen/list_position.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace zelko::programs {
namespace {

namespace canvas = screen::canvas;

constexpr int kHeadingRow = 1;
constexpr int kFirstListRow = 2;
// With 17 list rows the rule lies on row 19 and the details start on row 20, ending just above the
// key line.
constexpr int kRuleRow = kFirstListRow + kErrorListRows;
constexpr int kDetailRow = kRuleRow + 1;
constexpr int kDetailRows = kKeyRow - kDetailRow;
constexpr unsigned char kRuleCharacter = 0xC4;

struct LogView {
  std::vector<services::ErrorLogEntry> entries;
  screen::ListPosition at{kErrorListRows};

  // The log can come back shorter, so the choice is pulled back to the last entry. The empty case
  // is apart because size() - 1 would wrap around to a huge index.
  void read() {
    entries = services::read_error_log(kErrorLogShownMax);
    at.chosen = std::min(at.chosen, entries.empty() ? 0 : entries.size() - 1);
    at.keep_in_view();
  }
};

}  // namespace

std::string error_log_row(const services::ErrorLogEntry& e) {
  return fit(services::error_log_line(e), screen::kColumns);
}

void draw_error_log(const std::vector<services::ErrorLogEntry>& entries, size_t top,
                    size_t chosen) {
  const core::Colours& c = station_colours();
  canvas::clear(c.form_background);
  canvas::hide_cursor();
  std::string count =
      std::to_string(entries.size()) + (entries.size() == 1 ? " entry" : " entries");
  // A full read means older entries may have been left out, so the count says "the newest".
  if (entries.size() >= kErrorLogShownMax) count = "the newest " + count;
  draw_title_bar("Error log", count + ", newest first");
  canvas::text(kHeadingRow, 0, fit(services::error_log_heading(), screen::kColumns), c.counter);

  if (entries.empty()) {
    canvas::text(kFirstListRow + 1, 2, "The error log is empty.", c.form_background);
  }
  for (int r = 0; r < kErrorListRows && top + static_cast<size_t>(r) < entries.size(); ++r) {
    const size_t index = top + static_cast<size_t>(r);
    const uint8_t attr = index == chosen ? c.selected : c.form_background;
    canvas::text(kFirstListRow + r, 0, error_log_row(entries[index]), attr);
  }

  canvas::fill(kRuleRow, 0, 1, screen::kColumns, kRuleCharacter, c.form_border);
  // An empty log fails this test even with chosen at 0, which leaves the detail area blank.
  if (chosen < entries.size()) {
    const services::ErrorLogEntry& e = entries[chosen];
    std::string about =
        "Entry " + std::to_string(e.id) + " of station " + std::to_string(e.station);
    if (!e.app_name.empty()) about += ", application " + e.app_name;
    about += ", from " + e.source + ", code " + services::error_code_text(e.code) + ":";
    std::vector<std::string> lines = wrap_words(about, screen::kColumns - 1);
    for (std::string& line :
         wrap_words(e.text.empty() ? "(no text)" : e.text, screen::kColumns - 1)) {
      lines.push_back(std::move(line));
    }
    // Lines beyond the detail rows are not shown.
    for (int r = 0; r < kDetailRows && static_cast<size_t>(r) < lines.size(); ++r) {
      canvas::text(kDetailRow + r, 0, lines[static_cast<size_t>(r)], c.form_background);
    }
  }
  draw_key_line("\xE2\x86\x91\xE2\x86\x93 PgUp PgDn Home End choose   F5 read again", "Esc back");
}

ProgramEnd run_error_log_viewer(std::string_view) {
  LogView view;
  view.read();
  for (;;) {
    draw_error_log(view.entries, view.at.top, view.at.chosen);
    const screen::InputEvent event = screen::read_input(-1);
    // No key is not yet the end: only ended input leaves the loop, anything else draws again and
    // waits.
    if (event.key == KEY_NONE) {
      if (screen::input_ended()) return ProgramEnd::kDone;
      continue;
    }
    const int ch = key_ascii(event.key);
    if (event.key == KEY_ESC || ch == 'q' || ch == 'Q') return ProgramEnd::kDone;
    if (event.key == KEY_F5) {
      view.read();
    } else {
      view.at.follow_key(event.key, view.entries.size());
    }
  }
}

}  // namespace zelko::programs
