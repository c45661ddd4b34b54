// Host core services: paths, names, clock, the error log, the trace log and module end.
#pragma once

#include "platform/api.h"

ZELKO_API const char* host_root_path(void);   // system root directory, ending in '/'
ZELKO_API const char* host_data_path(void);   // data directory, ending in '/'
ZELKO_API const char* host_app_name(void);    // 8-character application name, or null
ZELKO_API long host_station_number(void);
ZELKO_API uint32_t host_now(void);            // local wall-clock seconds since 1970-01-01
ZELKO_API int host_end_module(void);          // once per Appstart, as its last host call
// Writes one line with a tag and a text to the data directory's trace log.
ZELKO_API void host_trace(const char* tag, const char* text);

#pragma pack(push, 1)
// One error-log entry as the module builds it.
struct ErrorEntry {
  uint16_t entry_type;  // always 5
  char source[8];       // left-justified, blank-padded
  uint8_t reserved_10[2];
  uint32_t code;  // bit 31 set
  char blanks[4];
  char text[128];  // left-justified, blank-padded
};
ZELKO_CHECK_OFFSET(ErrorEntry, source, 2);
ZELKO_CHECK_OFFSET(ErrorEntry, code, 12);
ZELKO_CHECK_OFFSET(ErrorEntry, blanks, 16);
ZELKO_CHECK_OFFSET(ErrorEntry, text, 20);
ZELKO_CHECK_SIZE(ErrorEntry, 148);
#pragma pack(pop)

// The request block handed to host_log_error; zero-filled before use.
struct ErrorLogRequest {
  uint8_t reserved_0[4];
  char app_name[8];  // first 8 characters of host_app_name(); zero when that is null
  uint16_t zero_12;
  uint8_t reserved_14[2];
  const ErrorEntry* entry;
  uint16_t entry_length;  // 148
  uint8_t reserved_22[22];
  uint16_t marker;  // 0xFFFF
  uint8_t reserved_46[406];
};
ZELKO_CHECK_OFFSET(ErrorLogRequest, app_name, 4);
ZELKO_CHECK_OFFSET(ErrorLogRequest, zero_12, 12);
ZELKO_CHECK_OFFSET32(ErrorLogRequest, entry, 16);
ZELKO_CHECK_OFFSET32(ErrorLogRequest, entry_length, 20);
ZELKO_CHECK_OFFSET32(ErrorLogRequest, marker, 44);
static_assert(sizeof(void*) != 4 || sizeof(ErrorLogRequest) == 452, "ErrorLogRequest size");
ZELKO_CHECK_ORDER(ErrorLogRequest, entry, entry_length);
ZELKO_CHECK_ORDER(ErrorLogRequest, entry_length, marker);

// Appends the entry the block describes to the host's durable error log. 0 = stored.
ZELKO_API int host_log_error(const ErrorLogRequest* request);
