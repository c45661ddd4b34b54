// The date service in each of the installation's date orders: which texts are dates, the
// clock values they give, and formatting that reads back.
#include "platform/dates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/core/clock.h"
#include "tests/support/scratch_installation.h"

namespace {

using zelko::core::clock_from_civil;
using zelko::testing::ScratchInstallation;

// The order goes between the quotes unchecked, so callers pass a bare name such as DMY.
std::string settings_for(const char* order) {
  return std::string("[installation]\ndate_order = \"") + order + "\"\n[station]\nnumber = 1\n";
}

// 0 when the text parses, with the clock value through day.
int parse(const std::string& text, uint32_t* day, uint32_t* last = nullptr) {
  // Callers that only want the start of the day leave last out, and this local receives it
  // instead. The length comes from the string's size, so a blank or empty text reaches date_parse
  // as it stands.
  uint32_t unused = 0;
  return date_parse(text.data(), static_cast<int>(text.size()), 0, 0, 2, day,
                    last ? last : &unused);
}

// A text and the civil date it must give under the order in force. The same text may stand for
// another date in another test: 1.2.2003 is 1 February under DMY, while 1/2/03 is 2 January under
// MDY.
struct Valid {
  const char* text;
  int year, month, day;
};

// The assertion returns from this helper only, so the caller's loop goes on to its next text. Both
// results start at 1, which is neither a midnight nor the end of a day, so a value left unwritten
// fails even for 1/1/70, whose day is 0.
void expect_valid(const Valid& c) {
  SCOPED_TRACE(c.text);
  uint32_t day = 1, last = 1;
  ASSERT_EQ(parse(c.text, &day, &last), 0);
  EXPECT_EQ(day, clock_from_civil(c.year, c.month, c.day));
  // A day runs from its midnight through its last second, 24 * 3600 - 1 later: 1/1/70 gives 0 and
  // 86399.
  EXPECT_EQ(last, day + 86399);
}

void expect_invalid(const char* text) {
  // 12345 is 03:25:45 on the clock's first day, not a midnight, so a day written before the
  // refusal would show.
  uint32_t day = 12345;
  EXPECT_NE(parse(text, &day), 0) << '"' << text << '"';
  EXPECT_EQ(day, 12345u) << "a refused text leaves the clock alone: " << text;
}

// Texts refused in every order.
constexpr const char* kNeverDates[] = {
    "",          "          ",   "12/25",       "12/25/",   "/12/25/26", "12//26",      "12/25/26/",
    "12/25-26",  "12 / 25 / 26", "12/25/2026x", "a2/25/26", "12/25/202", "12/25/20260", "+1/25/26",
    "-12/25/26", "12\t25\t26",   "1.2.3.4",
};

// No settings are passed to the installation, so the order tested here is the one used when none
// is configured.
TEST(Dates, MonthDayYearIsTheDefault) {
  ScratchInstallation install;
  // Two-digit years turn at 70: 69 is 2069 and 70 is 1970. 1/1/70 is clock value 0, and 02/06/2106
  // is the last day that ends within 32 bits.
  for (const Valid& c : {Valid{"12/25/26", 2026, 12, 25}, Valid{"12/25/2026", 2026, 12, 25},
                         Valid{"1/2/03", 2003, 1, 2}, Valid{"01-02-1999", 1999, 1, 2},
                         Valid{"2.29.2000", 2000, 2, 29}, Valid{"  7/4/76  ", 1976, 7, 4},
                         Valid{"12/31/69", 2069, 12, 31}, Valid{"1/1/70", 1970, 1, 1},
                         Valid{"02/06/2106", 2106, 2, 6}, Valid{"2/29/2004", 2004, 2, 29}}) {
    expect_valid(c);
  }
  // 12/31/1969 lies before clock value 0. 2/7/2106 begins at 4294944000, which still fits, but its
  // last second would be 4295030399, past the 32-bit limit of 4294967295. 1900 divides by 100 but
  // not by 400, so it has no 29 February. A month or day of three digits is refused even when its
  // value is in range.
  for (const char* text : {"13/01/26", "0/10/26", "2/30/2024", "2/29/2023", "2/29/1900", "4/31/26",
                           "12/0/26", "12/32/26", "12/31/1969", "2/7/2106", "1/1/2107", "25/12/26",
                           "2026/12/25", "001/02/26", "1/002/26"}) {
    expect_invalid(text);
  }
  for (const char* text : kNeverDates) expect_invalid(text);
}

TEST(Dates, DayMonthYear) {
  ScratchInstallation install(settings_for("DMY"));
  // The first number is the day here, and all three separators work as they do in the default
  // order.
  for (const Valid& c : {Valid{"25/12/26", 2026, 12, 25}, Valid{"1.2.2003", 2003, 2, 1},
                         Valid{"29-02-2024", 2024, 2, 29}, Valid{"31/12/99", 1999, 12, 31}}) {
    expect_valid(c);
  }
  // 12/25/26 is a good date in the default order but asks for month 25 here, so the parser must
  // not fall back to another order.
  for (const char* text : {"12/25/26", "29/02/2023", "31/04/26", "00/01/26"}) {
    expect_invalid(text);
  }
  for (const char* text : kNeverDates) expect_invalid(text);
}

TEST(Dates, YearMonthDay) {
  ScratchInstallation install(settings_for("YMD"));
  // The year may still have two digits when it comes first, and 70 still means 1970.
  for (const Valid& c : {Valid{"2026/12/25", 2026, 12, 25}, Valid{"26-1-2", 2026, 1, 2},
                         Valid{"1996.02.29", 1996, 2, 29}, Valid{"70/01/01", 1970, 1, 1}}) {
    expect_valid(c);
  }
  // 12/25/26 would be month 25 of 2012. The three-digit year 202 fits neither the two-digit nor
  // the four-digit form.
  for (const char* text : {"12/25/26", "2026/13/01", "2100/02/29", "202/01/01"}) {
    expect_invalid(text);
  }
  for (const char* text : kNeverDates) expect_invalid(text);
}

TEST(Dates, ReadsNoFurtherThanTheLengthOrANul) {
  ScratchInstallation install;
  uint32_t day = 0;
  // The text continues past the length: only "12/25/26" counts.
  const char text[] = "12/25/2699";
  // Read to its end the text would name the year 2699, which the clock can't hold, so success
  // shows that the parser stopped at 8 characters. The last argument may be null when the caller
  // has no use for the end of the day.
  ASSERT_EQ(date_parse(text, 8, 0, 0, 2, &day, nullptr), 0);
  EXPECT_EQ(day, clock_from_civil(2026, 12, 25));
  const char with_nul[] = "1/2/03\0garbage";
  // The length given is 15, counting the garbage and both NULs, so the first NUL must end the text
  // before the length does.
  ASSERT_EQ(date_parse(with_nul, sizeof with_nul, 0, 0, 2, &day, nullptr), 0);
  EXPECT_EQ(day, clock_from_civil(2003, 1, 2));
  // A buffer holding exactly the text, without a terminator.
  char exact[10];
  std::memcpy(exact, "12/25/2026", 10);
  ASSERT_EQ(date_parse(exact, 10, 0, 0, 2, &day, nullptr), 0);
  EXPECT_EQ(day, clock_from_civil(2026, 12, 25));

  // The buffer still holds a good date, so each refusal comes from the one argument that changed:
  // a zero or negative length, a null text, or a null place for the day.
  EXPECT_NE(date_parse(exact, 0, 0, 0, 2, &day, nullptr), 0);
  EXPECT_NE(date_parse(exact, -5, 0, 0, 2, &day, nullptr), 0);
  EXPECT_NE(date_parse(nullptr, 10, 0, 0, 2, &day, nullptr), 0);
  EXPECT_NE(date_parse(exact, 10, 0, 0, 2, nullptr, nullptr), 0);
}

// Gives the formatted text, or the refusal with whatever the buffer then holds, so one comparison
// checks both. The length counts characters without the terminator and must stay below 16. The
// buffer starts without any NUL, so the returned string relies on date_format to end it, on
// refusal as well.
std::string format_date(uint32_t clock, int format = 1, int length = 8) {
  char buffer[16];
  std::memset(buffer, 'X', sizeof buffer);
  if (date_format(clock, format, 0, 0, buffer, length) != 0)
    return "<refused:" + std::string(buffer) + ">";
  return buffer;
}

TEST(Dates, FormatsInEachOrder) {
  // The day is above 12 and differs from the two-digit year, so no two parts can change places
  // unseen. The time of day must not affect the text.
  const uint32_t christmas = clock_from_civil(2026, 12, 23, 17, 5, 59);
  struct Case {
    const char* order;
    const char* short_text;
    const char* long_text;
  };
  for (const Case& c :
       {Case{"MDY", "12/23/26", "12/23/2026"}, Case{"DMY", "23/12/26", "23/12/2026"},
        Case{"YMD", "26/12/23", "2026/12/23"}}) {
    SCOPED_TRACE(c.order);
    // Each pass builds its own installation, and the one before is gone by then, so the order in
    // force is the one just written.
    ScratchInstallation install(settings_for(c.order));
    EXPECT_EQ(format_date(christmas), c.short_text);
    EXPECT_EQ(format_date(christmas, 2, 10), c.long_text);
  }
}

TEST(Dates, FormatTerminatesAndRefusesWhatDoesNotFit) {
  ScratchInstallation install;
  // Every part is below 10, so a missing leading zero would show.
  const uint32_t t = clock_from_civil(2003, 4, 5, 6, 7, 8);
  char buffer[16];
  std::memset(buffer, 'X', sizeof buffer);
  // Length 8 is the text alone. The terminator goes into the ninth byte, so the buffer needs one
  // byte more than the length, and the byte after that stays X.
  ASSERT_EQ(date_format(t, 1, 0, 0, buffer, 8), 0);
  EXPECT_EQ(std::string(buffer, 9), std::string("04/05/03\0", 9));
  EXPECT_EQ(buffer[9], 'X');
  // A longer length doesn't pad the text. One character too few, or an unknown format, is refused
  // and leaves an empty string.
  EXPECT_EQ(format_date(t, 1, 12), "04/05/03");
  EXPECT_EQ(format_date(t, 1, 7), "<refused:>");
  EXPECT_EQ(format_date(t, 3), "<refused:>");

  std::memset(buffer, 'X', sizeof buffer);
  // Format 1 is hours and minutes in 5 characters, and format 2 adds the seconds for 8.
  ASSERT_EQ(time_format(t, 1, 0, buffer, 5), 0);
  EXPECT_EQ(std::string(buffer, 6), std::string("06:07\0", 6));
  EXPECT_EQ(buffer[6], 'X');
  ASSERT_EQ(time_format(t, 2, 0, buffer, 8), 0);
  EXPECT_STREQ(buffer, "06:07:08");
  // The buffer still holds 06:07:08 from the call before, so the empty string shows that a refusal
  // clears it.
  EXPECT_NE(time_format(t, 1, 0, buffer, 4), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_NE(time_format(t, 9, 0, buffer, 5), 0);
  EXPECT_NE(time_format(t, 1, 0, nullptr, 5), 0);
  // This is 4294967295, the largest clock value. It can be formatted although 2/7/2106 is refused
  // as input, because that day doesn't end within the clock's range.
  EXPECT_EQ(format_date(clock_from_civil(2106, 2, 7, 6, 28, 15), 2, 10), "02/07/2106");
  EXPECT_EQ(format_date(0, 2, 10), "01/01/1970");
}

TEST(Dates, FormatThenParseGivesTheDayBack) {
  for (const char* order : {"MDY", "DMY", "YMD"}) {
    SCOPED_TRACE(order);
    ScratchInstallation install(settings_for(order));
    // Every 13th day from 1970 to 2069 with a two-digit year, and to 2106 with four digits,
    // through every leap day on the way.
    for (uint32_t day = 0; day <= 49708; day += 13) {
      // 45296 seconds is 12:34:56, so the parsed value equals the day's midnight only if the time
      // is dropped. The largest product, near 49708 * 86400, still fits in 32 bits.
      const uint32_t clock = day * 86400u + 45296;
      const int year = zelko::core::civil_from_clock(clock).year;
      uint32_t parsed = 0;
      // From 2070 on the short form reads back a century early, 70 as 1970, so only the four-digit
      // form can return the same day.
      if (year < 2070) {
        ASSERT_EQ(parse(format_date(clock), &parsed), 0) << format_date(clock);
        ASSERT_EQ(parsed, day * 86400u);
      }
      ASSERT_EQ(parse(format_date(clock, 2, 10), &parsed), 0) << format_date(clock, 2, 10);
      ASSERT_EQ(parsed, day * 86400u);
    }
  }
}

TEST(Dates, LeapYears) {
  ScratchInstallation install;
  struct Case {
    int year;
    bool leap;
  };
  // 2000 divides by 400 and is a leap year; 2100 divides by 100 only and is not.
  for (const Case& c : {Case{1972, true}, Case{2000, true}, Case{2100, false}, Case{2023, false},
                        Case{2024, true}, Case{1999, false}}) {
    SCOPED_TRACE(c.year);
    uint32_t day = 0;
    const std::string feb29 = "2/29/" + std::to_string(c.year);
    EXPECT_EQ(parse(feb29, &day) == 0, c.leap);
    if (c.leap) {
      uint32_t march1 = 0;
      ASSERT_EQ(parse("3/1/" + std::to_string(c.year), &march1), 0);
      // With 29 February present, 1 March starts exactly one day of 86400 seconds after it.
      EXPECT_EQ(march1 - day, 86400u);
    }
  }
}

}  // namespace
