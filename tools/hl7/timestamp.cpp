/*
 * Turns HL7 date text into 32-bit clock values in two steps: parsing checks the text and splits it
 * into calendar fields, then a conversion turns the fields into seconds and checks the range.
 * local_clock honours a zone offset; birth_date_value ignores it and uses a second encoding for
 * dates before 1970. Failures travel with a reason, and read_clock sorts them into unreadable and
 * out of range.
 */
#include "tools/hl7/timestamp.h"

#include <ctime>
#include <string>

#include "host/core/clock.h"

namespace zelko::hl7 {
namespace {

using core::days_from_civil;
using core::days_in_month;

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Needs text that digits() has passed; the callers give it at most four characters, so the int
// cannot overflow.
int number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

constexpr int64_t kMaxClock = 0xFFFFFFFFll;

}  // namespace

Result<Hl7Time> parse_hl7_time(std::string_view text) {
  const std::string shown = "\"" + std::string(text.substr(0, 40)) + "\"";
  std::string_view main = text;
  std::optional<int> offset;
  const size_t sign = main.find_first_of("+-");
  // The zone comes off first, so a date written with dashes fails here: "2024-01-15" leaves the
  // zone "01-15", which is five characters long.
  if (sign != std::string_view::npos) {
    const std::string_view zone = main.substr(sign + 1);
    if (zone.size() != 4 || !digits(zone)) {
      return Status::invalid(shown + " has a time zone that is not +HHMM or -HHMM");
    }
    const int hours = number(zone.substr(0, 2));
    const int minutes = number(zone.substr(2, 2));
    if (hours > 14 || minutes > 59) {
      return Status::invalid(shown + " has an impossible time zone offset");
    }
    // "-0530" gives -(5 * 60 + 30) = -330.
    offset = (hours * 60 + minutes) * (main[sign] == '-' ? -1 : 1);
    main = main.substr(0, sign);
  }
  const size_t dot = main.find('.');
  if (dot != std::string_view::npos) {
    const std::string_view fraction = main.substr(dot + 1);
    // A fraction may follow only full seconds, which end after 14 digits; it is checked and then
    // dropped.
    if (dot != 14 || fraction.empty() || fraction.size() > 4 || !digits(fraction)) {
      return Status::invalid(shown + " has a fraction of a second in the wrong place");
    }
    main = main.substr(0, dot);
  }
  const size_t n = main.size();
  if (!digits(main) || (n != 4 && n != 6 && n != 8 && n != 10 && n != 12 && n != 14)) {
    return Status::invalid(shown + " is not a date and time (YYYYMMDDHHMMSS)");
  }
  Hl7Time t;
  t.offset_minutes = offset;
  t.year = number(main.substr(0, 4));
  if (n >= 6) t.month = number(main.substr(4, 2));
  if (n >= 8) t.day = number(main.substr(6, 2));
  if (n >= 10) t.hour = number(main.substr(8, 2));
  if (n >= 12) t.minute = number(main.substr(10, 2));
  if (n >= 14) t.second = number(main.substr(12, 2));
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month)) {
    return Status::invalid(shown + " is not a real date");
  }
  if (t.hour > 23 || t.minute > 59 || t.second > 59) {
    return Status::invalid(shown + " is not a real time of day");
  }
  return t;
}

int64_t wall_seconds(const Hl7Time& t) {
  return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

Result<uint32_t> local_clock(const Hl7Time& t) {
  int64_t local = wall_seconds(t);
  if (t.offset_minutes) {
    // The offset is east of UTC, so it is subtracted: 12:00 at +0200 is 10:00 UTC.
    const std::time_t utc = static_cast<std::time_t>(local - *t.offset_minutes * 60);
    std::tm tm{};
    if (!localtime_r(&utc, &tm)) return Status::invalid("its time cannot be converted");
    Hl7Time here;
    here.year = tm.tm_year + 1900;
    here.month = tm.tm_mon + 1;
    here.day = tm.tm_mday;
    here.hour = tm.tm_hour;
    here.minute = tm.tm_min;
    // tm_sec may be 60 in a leap second.
    here.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    local = wall_seconds(here);
  }
  // Checked after the move, which can cross the edge: 1970-01-01 00:00 at +0200 becomes -7200 on a
  // machine set to UTC.
  if (local < 0 || local > kMaxClock) {
    return Status::invalid("the date lies outside the years 1970 to 2106 that the clock holds");
  }
  return static_cast<uint32_t>(local);
}

ClockReading read_clock(std::string_view text) {
  ClockReading r;
  if (text.empty()) return r;
  auto t = parse_hl7_time(text);
  if (!t) {
    r.kind = ClockReading::Kind::kUnreadable;
    r.why = t.message();
    return r;
  }
  auto c = local_clock(*t);
  if (!c) {
    r.kind = ClockReading::Kind::kOutsideClock;
    // local_clock's reasons do not quote the value, unlike the parser's, so it is added here.
    r.why = "\"" + std::string(text) + "\": " + c.message();
    return r;
  }
  r.kind = ClockReading::Kind::kRead;
  r.clock = *c;
  return r;
}

Result<uint32_t> birth_date_value(const Hl7Time& t, bool* offset) {
  const int64_t seconds = wall_seconds(t);
  if (seconds > kMaxClock) return Status::invalid("the birth date lies after 2106");
  if (seconds >= 0) {
    *offset = false;
    return static_cast<uint32_t>(seconds);
  }
  const int64_t shifted = seconds - static_cast<int64_t>(PATIENT_BIRTH_DATE_OFFSET);
  // Past this limit, adding 2^32 would not give a positive value. Subtracting 2^32 from the stored
  // value and adding the offset gives the birth date back.
  if (shifted <= -(kMaxClock + 1)) return Status::invalid("the birth date lies before 1870");
  *offset = true;
  return static_cast<uint32_t>(shifted + kMaxClock + 1);
}

}  // namespace zelko::hl7
