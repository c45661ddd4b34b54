/*
 * Turns local wall-clock time into a count of seconds and back, with a clock that tests can set.
 * clock_now looks at the shared atomic fake_now first and otherwise converts the system's local
 * time through clock_from_civil; clock_sleep reads the same atomic to choose between moving it on
 * and really sleeping. The calendar conversions keep no state and count in 400-year eras that
 * begin on 1 March.
 */
#include "host/core/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace zelko::core {
namespace {

// -1 means no fake clock is set; the wider signed type leaves each uint32_t value, 0 included,
// usable as a fake time.
std::atomic<int64_t> fake_now{-1};

}  // namespace

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Howard Hinnant's algorithm.
int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  // Rounds down before year 0 too: -1 gives (-1 - 399) / 400 = -1, so yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // March counts as month 0, which puts the leap day last: 1 March gives 0, 1 January (1530 + 2) /
  // 5 = 306.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

uint32_t clock_now() {
  const int64_t fake = fake_now.load();
  if (fake >= 0) return static_cast<uint32_t>(fake);
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return clock_from_civil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec);
}

void set_fake_clock(std::optional<uint32_t> now) {
  fake_now.store(now ? static_cast<int64_t>(*now) : -1);
}

void clock_sleep(uint32_t seconds) {
  int64_t fake = fake_now.load();
  while (fake >= 0) {
    // A failed exchange reloads fake, so concurrent sleeps each add their seconds, and a clock
    // reset meanwhile leads to the real sleep below.
    if (fake_now.compare_exchange_weak(fake, fake + seconds)) return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

uint32_t clock_from_civil(int year, int month, int day, int hour, int minute, int second) {
  const int64_t days = days_from_civil(year, month, day);
  return static_cast<uint32_t>(days * 86400 + hour * 3600 + minute * 60 + second);
}

CivilTime civil_from_clock(uint32_t clock) {
  const int64_t z0 = clock / 86400;
  const int64_t secs = clock % 86400;
  const int64_t z = z0 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The divisions take out leap days, so that day 1460, the 29 February closing the fourth year,
  // gives 1459 / 365 = 3 and not 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  CivilTime t{};
  t.year = static_cast<int>(y + (m <= 2));
  t.month = static_cast<int>(m);
  t.day = static_cast<int>(d);
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs / 60 % 60);
  t.second = static_cast<int>(secs % 60);
  return t;
}

}  // namespace zelko::core
