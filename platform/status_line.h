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

ZELKO_API int statline_show(const StatusLineRequest* request, int duration);
