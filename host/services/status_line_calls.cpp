// statline_show: the module's door to the station's status line (status_line.h).
#include "host/services/padded_text.h"
#include "host/services/status_line.h"
#include "platform/status_line.h"

namespace zelko::services {
namespace {

int entry_request(const StatusLineRequest& request) {
  if (request.action == kStatusClear) {
    clear_entry_status();
    return 0;
  }
  if (request.action != kStatusShow || !request.text || request.length == 0 ||
      request.length > kStatusEntryMax) {
    return 1;
  }
  show_entry_status(field_text(request.text, request.length));
  return 0;
}

}  // namespace

}  // namespace zelko::services

// The duration asks for how long the line should stay; the technologist's code must stay for as
// long as that technologist is signed on, so every item lasts until it is changed.
int statline_show(const StatusLineRequest* request, int duration) {
  (void)duration;
  using namespace zelko::services;
  if (request && request->item == kStatusItemEntry) return entry_request(*request);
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
