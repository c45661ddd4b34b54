// HL7 date and time values (DT, DTM and the older TS): "YYYY[MM[DD[HH[MM[SS[.S...]]]]]]" with
// an optional "+HHMM" or "-HHMM" offset from UTC, and their clock values. Used by the ORU
// mapping for observation dates, message times and birth dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/status.h"
#include "platform/lab_records.h"

namespace zelko::hl7 {

struct Hl7Time {
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::optional<int> offset_minutes;  // east of UTC; none when the value names no zone
};

// Parses a value; missing parts default to the start of the period. Refuses impossible
// dates and times, with the reason.
Result<Hl7Time> parse_hl7_time(std::string_view text);

// Seconds from 1970-01-01 00:00 of the wall-clock time as written (negative before 1970).
int64_t wall_seconds(const Hl7Time& time);

// The installation's local wall-clock value of a time: a time with an offset is moved into
// this machine's local time zone, one without is taken as local already. Refuses times the
// 32-bit clock cannot hold.
Result<uint32_t> local_clock(const Hl7Time& time);

// A date field read for the clock: empty, read, not a date at all, or a date the clock cannot
// hold. why says what is wrong with it.
struct ClockReading {
  enum class Kind { kEmpty, kRead, kUnreadable, kOutsideClock };
  Kind kind = Kind::kEmpty;
  uint32_t clock = 0;
  std::string why;
};
ClockReading read_clock(std::string_view text);

// A patient's birth date as the patients file keeps it: births from 1970 on as plain clock
// values; earlier ones as (birth - PATIENT_BIRTH_DATE_OFFSET) modulo 2^32 with *offset set, which
// covers births from 1870 on. The time of day is kept as written, without its zone.
Result<uint32_t> birth_date_value(const Hl7Time& time, bool* offset);

}  // namespace zelko::hl7
