// The date service: date texts in the installation's date order, to and from clock values.
// The parser reads no byte past the length it is given (or past a NUL before it), so that it
// can be fed any bytes at all.
#include <cstdio>
#include <cstring>
#include <optional>

#include "host/core/clock.h"
#include "host/db/installation.h"
#include "platform/dates.h"

namespace {

using zelko::core::DateOrder;

enum Status { kOk = 0, kInvalid = 1, kBadArgument = 2 };

DateOrder date_order() {
  const zelko::db::Installation* installation = zelko::db::current_installation();
  return installation ? installation->settings().date_order : DateOrder::kMonthDayYear;
}

using zelko::core::days_in_month;

struct Number {
  int value = 0;
  int digits = 0;
};

// Reads the digits at text[at...] (at most 4 of them; more make the text invalid).
std::optional<Number> read_number(const char* text, size_t length, size_t& at) {
  Number n;
  while (at < length && text[at] >= '0' && text[at] <= '9') {
    if (++n.digits > 4) return std::nullopt;
    n.value = n.value * 10 + (text[at] - '0');
    ++at;
  }
  if (n.digits == 0) return std::nullopt;
  return n;
}

bool is_separator(char c) { return c == '/' || c == '-' || c == '.'; }

// The first second of the date the text names, in the given order.
std::optional<uint32_t> parse_date(const char* text, size_t length, DateOrder order) {
  size_t begin = 0;
  while (begin < length && text[begin] == ' ') ++begin;
  while (length > begin && text[length - 1] == ' ') --length;

  Number parts[3];
  size_t at = begin;
  char separator = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at >= length || !is_separator(text[at])) return std::nullopt;
      if (separator && text[at] != separator) return std::nullopt;  // one kind per date
      separator = text[at++];
    }
    auto n = read_number(text, length, at);
    if (!n) return std::nullopt;
    parts[i] = *n;
  }
  if (at != length) return std::nullopt;

  Number year, month, day;
  switch (order) {
    case DateOrder::kMonthDayYear:
      month = parts[0], day = parts[1], year = parts[2];
      break;
    case DateOrder::kDayMonthYear:
      day = parts[0], month = parts[1], year = parts[2];
      break;
    case DateOrder::kYearMonthDay:
      year = parts[0], month = parts[1], day = parts[2];
      break;
  }
  if (month.digits > 2 || day.digits > 2) return std::nullopt;
  if (year.digits == 2) {
    year.value += year.value >= 70 ? 1900 : 2000;
  } else if (year.digits != 4) {
    return std::nullopt;
  }
  if (month.value < 1 || month.value > 12) return std::nullopt;
  if (day.value < 1 || day.value > days_in_month(year.value, month.value)) return std::nullopt;
  // The clock runs from 1970-01-01 to 2106-02-07 06:28:15; a date counts only when its last
  // second is on the clock, so that the end of a date range never wraps around.
  if (year.value < 1970) return std::nullopt;
  const int ymd = year.value * 10000 + month.value * 100 + day.value;
  if (ymd > 21060206) return std::nullopt;
  return zelko::core::clock_from_civil(year.value, month.value, day.value);
}

// Writes text and a NUL when the buffer's length (without the NUL) has room for it.
int put_text(const char* text, int text_length, char* buffer, int length) {
  if (!buffer) return kBadArgument;
  if (length < text_length) {
    if (length >= 0) buffer[0] = '\0';
    return kBadArgument;
  }
  std::memcpy(buffer, text, static_cast<size_t>(text_length));
  buffer[text_length] = '\0';
  return kOk;
}

}  // namespace

int date_parse(const char* text, int length, int, int, int, uint32_t* clock, uint32_t* second) {
  if (!text || !clock || length <= 0) return kBadArgument;
  const size_t limit = static_cast<size_t>(length);
  size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  const std::optional<uint32_t> day = parse_date(text, n, date_order());
  if (!day) return kInvalid;
  *clock = *day;
  if (second) *second = *day + 86399;  // the day's last second
  return kOk;
}

int date_format(uint32_t clock, int format, int, int, char* buffer, int length) {
  const zelko::core::CivilTime t = zelko::core::civil_from_clock(clock);
  // Format 1: two-digit year, 8 characters; format 2: four-digit year, 10 characters.
  if (format != 1 && format != 2) {
    put_text("", 0, buffer, length);
    return kBadArgument;
  }
  const int year = format == 1 ? t.year % 100 : t.year;
  const char* year_format = format == 1 ? "%02d" : "%04d";
  char y[8];
  std::snprintf(y, sizeof y, year_format, year);
  char text[32];
  switch (date_order()) {
    case DateOrder::kMonthDayYear:
      std::snprintf(text, sizeof text, "%02d/%02d/%s", t.month, t.day, y);
      break;
    case DateOrder::kDayMonthYear:
      std::snprintf(text, sizeof text, "%02d/%02d/%s", t.day, t.month, y);
      break;
    case DateOrder::kYearMonthDay:
      std::snprintf(text, sizeof text, "%s/%02d/%02d", y, t.month, t.day);
      break;
  }
  return put_text(text, static_cast<int>(std::strlen(text)), buffer, length);
}

int time_format(uint32_t clock, int format, int, char* buffer, int length) {
  const zelko::core::CivilTime t = zelko::core::civil_from_clock(clock);
  char text[32];
  // Format 1: "HH:MM"; format 2: "HH:MM:SS".
  if (format == 1) {
    std::snprintf(text, sizeof text, "%02d:%02d", t.hour, t.minute);
  } else if (format == 2) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  } else {
    put_text("", 0, buffer, length);
    return kBadArgument;
  }
  return put_text(text, static_cast<int>(std::strlen(text)), buffer, length);
}
