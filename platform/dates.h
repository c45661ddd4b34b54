// The date service: clock values are unsigned 32-bit local wall-clock seconds since
// 1970-01-01 00:00, every day 86400 seconds. Dates are read and written in the installation's
// date order (month/day/year unless set otherwise), with two- or four-digit years.
#pragma once

#include "platform/api.h"

// Parses up to length characters of date text; 0 when valid, with the day's first second in
// *clock. Impossible dates are refused. The other arguments are reserved (pass 0, 0, 2).
ZELKO_API int date_parse(const char* text, int length, int reserved_a, int reserved_b,
                         int reserved_c, uint32_t* clock, uint32_t* second);
// Format 1 writes the 8-character date ("12/23/26" in month/day/year order) and a NUL; the
// buffer holds length + 1 bytes.
ZELKO_API int date_format(uint32_t clock, int format, int reserved_a, int reserved_b,
                          char* buffer, int length);
// Format 1 writes the 5-character time "HH:MM" and a NUL; the buffer holds length + 1 bytes.
ZELKO_API int time_format(uint32_t clock, int format, int reserved, char* buffer, int length);
