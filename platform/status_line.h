// The status line at the bottom of the screen.
#pragma once

#include "platform/api.h"

// Five 32-bit members on a 32-bit host; the pointer takes the native width on wider ones.
struct StatusLineRequest {
  uint32_t unset;       // not set by the module
  uint32_t item;        // 2: the technologist item
  uint32_t action;      // 1: show
  uint32_t length;      // 4: characters of the text
  const char* text;     // the 4-character tech_code
};
ZELKO_CHECK_OFFSET32(StatusLineRequest, text, 16);

// The item that says why the form's entries were refused: action 1 shows the text (at most 78
// characters), action 0 takes it away.
enum : uint32_t { STATUS_ITEM_ENTRY = 3, STATUS_ENTRY_MAX = 78 };

ZELKO_API int statline_show(const StatusLineRequest* request, int duration);
