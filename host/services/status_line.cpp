#include "host/services/status_line.h"

#include "host/screen/toolkit.h"
#include "host/services/padded_text.h"
#include "platform/status_line.h"

namespace zelko::services {

void show_technologist_status(std::string_view code) {
  std::string shown(trim_trailing(code.substr(0, kStatusCodeMax)));
  if (shown.empty()) {
    clear_status_line();
    return;
  }
  // Control characters would upset the terminal; the line shows them as '?'.
  for (char& c : shown) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  screen::set_status_text("Tech: " + shown);
}

void clear_status_line() { screen::set_status_text({}); }

std::string status_line_text() { return screen::status_text(); }

}  // namespace zelko::services

// The duration asks for how long the line should stay; the technologist's code must stay for as
// long as that technologist is signed on, so every item lasts until it is changed.
int statline_show(const StatusLineRequest* request, int duration) {
  (void)duration;
  using namespace zelko::services;
  if (!request || request->item != kStatusItemTechnologist) return 1;
  if (request->action == kStatusClear) {
    clear_status_line();
    return 0;
  }
  if (request->action != kStatusShow || !request->text || request->length == 0 ||
      request->length > kStatusCodeMax) {
    return 1;
  }
  show_technologist_status(field_text(request->text, request->length));
  return 0;
}
