/*
 * Composes the status line from two independent items, the undelivered notice and the
 * technologist, and passes it to the screen. Each setter changes its own item and then calls
 * show_items, so neither wipes out the other. The entry status bypasses these items and goes to
 * the screen's separate message.
 */
#include "host/services/status_line.h"

#include "host/screen/toolkit.h"
#include "host/services/padded_text.h"

namespace zelko::services {
namespace {

// The line's items, left to right.
struct StatusItems {
  std::string undelivered;
  std::string technologist;
};
StatusItems& items() {
  static StatusItems line;
  return line;
}

void show_items() {
  const StatusItems& line = items();
  std::string text = line.undelivered;
  // The gap appears only between two filled items, so a single one has no stray blanks.
  if (!text.empty() && !line.technologist.empty()) text += "  ";
  text += line.technologist;
  if (text != screen::status_text()) screen::set_status_text(text);
}

// Control characters would upset the terminal; the line shows them as '?'.
std::string shown_on_line(std::string_view text, size_t max) {
  // Cutting comes before trimming, as the cut itself can leave blanks at the end.
  std::string shown(trim_trailing(text.substr(0, max)));
  for (char& c : shown) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return shown;
}

}  // namespace

void show_technologist_status(std::string_view code) {
  const std::string shown = shown_on_line(code, kStatusCodeMax);
  // A blank code removes the item instead of leaving a bare "Tech: ".
  if (shown.empty()) {
    clear_status_line();
    return;
  }
  items().technologist = "Tech: " + shown;
  show_items();
}

void clear_status_line() {
  items().technologist.clear();
  show_items();
}

void show_undelivered_status(std::string_view text) {
  items().undelivered = std::string(text);
  show_items();
}

std::string status_line_text() { return screen::status_text(); }

void show_entry_status(std::string_view reason) {
  screen::set_status_message(shown_on_line(reason, kStatusEntryMax));
}

void clear_entry_status() { screen::set_status_message({}); }

std::string entry_status_text() { return screen::status_message(); }

}  // namespace zelko::services
