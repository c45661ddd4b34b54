/*
 * Checks the path from an HL7 time text to the station's 32-bit clock. parse_hl7_time splits the
 * text into civil fields and an optional zone offset; local_clock or birth_date_value then turns
 * those fields into seconds and refuses what the clock cannot hold. Tests of local_clock first pin
 * the process time zone with a guard object, since the result depends on TZ.
 */
#include "tools/hl7/timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "host/core/clock.h"

namespace zelko::hl7 {
namespace {

// Runs the test in a named time zone and puts the old one back.
class TimeZone {
 public:
  // The old value is copied into a string before setenv, because the pointer from getenv may not
  // survive the change. tzset makes the C library take up the new zone.
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    // If TZ was not set before, it is removed again; an empty string in its place could be read as
    // UTC.
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string old_;
};

// Parts left out take their lowest value, so "2011" is 1 January at midnight. A fraction of a
// second is accepted and dropped. Offsets become signed minutes: -0215 is -(2 * 60 + 15) = -135.
TEST(Hl7Time, ParsesEveryPrecision) {
  const struct {
    const char* text;
    int y, mo, d, h, mi, s;
    // Empty means that no zone was sent, which is not the same as an offset of zero.
    std::optional<int> offset;
  } cases[] = {
      {"2011", 2011, 1, 1, 0, 0, 0, std::nullopt},
      {"201105", 2011, 5, 1, 0, 0, 0, std::nullopt},
      {"20110531", 2011, 5, 31, 0, 0, 0, std::nullopt},
      {"2011053114", 2011, 5, 31, 14, 0, 0, std::nullopt},
      {"201105311405", 2011, 5, 31, 14, 5, 0, std::nullopt},
      {"20110531140551", 2011, 5, 31, 14, 5, 51, std::nullopt},
      {"20110531140551.1234", 2011, 5, 31, 14, 5, 51, std::nullopt},
      {"20110531140551-0500", 2011, 5, 31, 14, 5, 51, -300},
      {"201203141259-0215", 2012, 3, 14, 12, 59, 0, -135},
      {"20141006064500+0700", 2014, 10, 6, 6, 45, 0, 420},
      {"20000229", 2000, 2, 29, 0, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = parse_hl7_time(c.text);
    ASSERT_TRUE(t) << c.text << ": " << t.message();
    EXPECT_EQ(t->year, c.y);
    EXPECT_EQ(t->month, c.mo);
    EXPECT_EQ(t->day, c.d);
    EXPECT_EQ(t->hour, c.h);
    EXPECT_EQ(t->minute, c.mi);
    EXPECT_EQ(t->second, c.s);
    EXPECT_EQ(t->offset_minutes, c.offset) << c.text;
  }
}

// The whole message is compared, so these rows also fix which check speaks first. "2011-05-31" is
// taken as the year 2011 followed by a zone, and the complaint is about the zone. 1900 is no leap
// year, being divisible by 100 but not by 400, and hour 24 and second 60 are refused.
TEST(Hl7Time, RefusesImpossibleValues) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "\"\" is not a date and time (YYYYMMDDHHMMSS)"},
      {"20110", "\"20110\" is not a date and time (YYYYMMDDHHMMSS)"},
      {"2011-05-31", "\"2011-05-31\" has a time zone that is not +HHMM or -HHMM"},
      {"20110230", "\"20110230\" is not a real date"},
      {"19000229", "\"19000229\" is not a real date"},
      {"20111301", "\"20111301\" is not a real date"},
      {"20110100", "\"20110100\" is not a real date"},
      {"2011053124", "\"2011053124\" is not a real time of day"},
      {"201105311260", "\"201105311260\" is not a real time of day"},
      {"20110531120060", "\"20110531120060\" is not a real time of day"},
      {"20110531+05", "\"20110531+05\" has a time zone that is not +HHMM or -HHMM"},
      {"20110531+1600", "\"20110531+1600\" has an impossible time zone offset"},
      {"201105311200.5", "\"201105311200.5\" has a fraction of a second in the wrong place"},
      {"20110531120000.", "\"20110531120000.\" has a fraction of a second in the wrong place"},
      {"2011O531", "\"2011O531\" is not a date and time (YYYYMMDDHHMMSS)"},
  };
  for (const auto& c : cases) {
    auto t = parse_hl7_time(c.text);
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.message(), c.error);
  }
}

// 06:45 at seven hours ahead of UTC is 23:45 UTC on the day before, so the date has to move with
// the hour.
TEST(Hl7Time, OffsetsMoveIntoTheLocalZone) {
  const TimeZone tz("UTC0");
  auto t = parse_hl7_time("20141006064500+0700");
  ASSERT_TRUE(t);
  auto c = local_clock(*t);
  ASSERT_TRUE(c) << c.message();
  EXPECT_EQ(*c, core::clock_from_civil(2014, 10, 5, 23, 45, 0));

  // Without an offset the time is already local.
  t = parse_hl7_time("201410060645");
  ASSERT_TRUE(t);
  EXPECT_EQ(local_clock(*t).value(), core::clock_from_civil(2014, 10, 6, 6, 45, 0));
}

TEST(Hl7Time, LocalZoneWithDaylightSaving) {
  // The rule is written out in full: daylight time runs from the second Sunday in March to the
  // first Sunday in November. The test therefore needs no zone database.
  const TimeZone tz("EST5EDT,M3.2.0,M11.1.0");
  // 12:00 UTC is 08:00 in summer (EDT) and 07:00 in winter (EST).
  auto summer = parse_hl7_time("20110701120000+0000");
  auto winter = parse_hl7_time("20110115120000+0000");
  ASSERT_TRUE(summer && winter);
  EXPECT_EQ(local_clock(*summer).value(), core::clock_from_civil(2011, 7, 1, 8, 0, 0));
  EXPECT_EQ(local_clock(*winter).value(), core::clock_from_civil(2011, 1, 15, 7, 0, 0));
}

// A date outside the clock still parses; it is local_clock that refuses it. The limit applies
// after the offset is taken off, so midnight on 1 January 1970 at +0100 fails.
TEST(Hl7Time, ClockRangeIsEnforced) {
  const TimeZone tz("UTC0");
  auto t = parse_hl7_time("19691231");
  ASSERT_TRUE(t);
  auto c = local_clock(*t);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.message(), "the date lies outside the years 1970 to 2106 that the clock holds");
  t = parse_hl7_time("19700101000000+0100");  // 1969 in UTC
  EXPECT_FALSE(local_clock(*t));
  t = parse_hl7_time("21070101");
  EXPECT_FALSE(local_clock(*t));
  t = parse_hl7_time("21060207062815");  // the last second the clock holds
  ASSERT_TRUE(local_clock(*t));
  // 0xFFFFFFFF seconds after the start of 1970 is 06:28:15 on 7 February 2106.
  EXPECT_EQ(local_clock(*t).value(), 0xFFFFFFFFu);
}

TEST(Hl7Time, BirthDatesBefore1970UseTheOffset) {
  // Starts as true so that the false expected below proves the function wrote it.
  bool offset = true;
  auto t = parse_hl7_time("19800101");
  auto b = birth_date_value(*t, &offset);
  ASSERT_TRUE(b);
  EXPECT_FALSE(offset);
  EXPECT_EQ(*b, core::clock_from_civil(1980, 1, 1));

  // The report's age: index date - offset - stored, in 32-bit arithmetic.
  t = parse_hl7_time("19241010");
  b = birth_date_value(*t, &offset);
  ASSERT_TRUE(b);
  EXPECT_TRUE(offset);
  const uint32_t index_date = core::clock_from_civil(1990, 10, 10);
  // The subtractions may pass below zero on the way; unsigned arithmetic wraps modulo 2^32 and the
  // final difference is still right. From 1924-10-10 to 1970 there are 16519 days, and 16519 *
  // 86400 = 1427241600.
  const uint32_t age = index_date - PATIENT_BIRTH_DATE_OFFSET - *b;
  EXPECT_EQ(age, core::clock_from_civil(1990, 10, 10) + 1427241600u);  // 1924-10-10 to 1970

  // One second into 1870 is accepted, and the last day of 1869 is not.
  t = parse_hl7_time("18700101000001");
  EXPECT_TRUE(birth_date_value(*t, &offset));
  t = parse_hl7_time("18691231");
  b = birth_date_value(*t, &offset);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.message(), "the birth date lies before 1870");
}

}  // namespace
}  // namespace zelko::hl7
