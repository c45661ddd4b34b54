// The host clock: unsigned 32-bit local wall-clock seconds since 1970-01-01 00:00, with no time
// zone, so that every day is exactly 86400 seconds. Tests replace it with a fixed value.
#pragma once

#include <cstdint>
#include <optional>

namespace zelko::core {

uint32_t clock_now();
// A fixed clock until reset with std::nullopt; for tests.
void set_fake_clock(std::optional<uint32_t> now);
// Waits that many seconds; with a fake clock, moves it on by as much instead, so that what
// waits can be tested without sleeping.
void clock_sleep(uint32_t seconds);

// The proleptic Gregorian calendar: days in a month (1 to 12), and days since 1970-01-01 of a
// date, negative before it.
int days_in_month(int year, int month);
int64_t days_from_civil(int64_t year, int month, int day);

// Local wall-clock seconds of a calendar date and time; no validation.
uint32_t clock_from_civil(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0);
struct CivilTime {
  int year, month, day, hour, minute, second;
};
CivilTime civil_from_clock(uint32_t clock);

}  // namespace zelko::core
