/*
 * Feeds a table of range texts, with the units of the observation beside them, through read_range
 * and compares the reading. A text ends as limits, as nothing, or as plain text to be shown
 * unread. The kind is checked first because it decides which other fields mean something: limits
 * have ends and decimals, while plain text must carry its words.
 */
#include "tools/hl7/reference_ranges.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zelko::hl7 {
namespace {

using Kind = RangeReading::Kind;

TEST(ReferenceRanges, ReadAsAPersonReadsThem) {
  const struct {
    const char* text;
    const char* units_id;
    const char* units_text;
    Kind kind;
    // A missing end is an open side: "<2.0" has only a high of 2.0 and "0-" only a low of 0.
    std::optional<double> low, high;
    // The larger count of decimals of the two ends wins, so "0.0 to 0.45" gives 2.
    int decimals;
  } cases[] = {
      {"4.3 to 6.2", "", "", Kind::kLimits, 4.3, 6.2, 1},
      {"0.0 to 0.45", "", "", Kind::kLimits, 0, 0.45, 2},
      {"4300 TO 10800", "", "", Kind::kLimits, 4300, 10800, 0},
      {"49 - 92", "", "", Kind::kLimits, 49, 92, 0},
      {"49-92", "", "", Kind::kLimits, 49, 92, 0},
      {"70_105", "", "", Kind::kLimits, 70, 105, 0},
      {"-5 - -1", "", "", Kind::kLimits, -5, -1, 0},
      {"-5--1", "", "", Kind::kLimits, -5, -1, 0},
      {"[ 4.0 - 11.0 ]", "", "", Kind::kLimits, 4.0, 11.0, 1},
      {"[ < 2.0]", "", "", Kind::kLimits, std::nullopt, 2.0, 1},
      {"[ > 1.5]", "", "", Kind::kLimits, 1.5, std::nullopt, 1},
      {"(3.5-5.1)", "", "", Kind::kLimits, 3.5, 5.1, 1},
      {"3.5-5.1 mmol/L", "mmol/L", "", Kind::kLimits, 3.5, 5.1, 1},
      {"[ 4.0 - 11.0 ] x10*9/L", "x10*9/L", "", Kind::kLimits, 4.0, 11.0, 1},
      {"135-145 MMOL/L", "mmol/L", "millimoles per litre", Kind::kLimits, 135, 145, 0},
      {"1 to 2 mg", "", "mg", Kind::kLimits, 1, 2, 0},
      {"<2.0", "", "", Kind::kLimits, std::nullopt, 2.0, 1},
      {"< 9", "", "", Kind::kLimits, std::nullopt, 9, 0},
      {"<=9", "", "", Kind::kLimits, std::nullopt, 9, 0},
      {">60", "", "", Kind::kLimits, 60, std::nullopt, 0},
      {">=60", "", "", Kind::kLimits, 60, std::nullopt, 0},
      {" >= 60 ", "", "", Kind::kLimits, 60, std::nullopt, 0},
      {"\xF2"
       "60",
       "", "", Kind::kLimits, 60, std::nullopt, 0},  // code page 437's >=
      {"\xF3"
       "9",
       "", "", Kind::kLimits, std::nullopt, 9, 0},  // and <=
      {"0-", "", "", Kind::kLimits, 0, std::nullopt, 0},
      {"0.5 -", "", "", Kind::kLimits, 0.5, std::nullopt, 1},
      {"", "", "", Kind::kNone, {}, {}, 0},
      {"[ ]", "", "", Kind::kNone, {}, {}, 0},
      {"()", "", "", Kind::kNone, {}, {}, 0},
      {"Negative", "", "", Kind::kText, {}, {}, 0},
      {"5", "", "", Kind::kText, {}, {}, 0},
      {"5 to", "", "", Kind::kText, {}, {}, 0},
      {"9 - 3", "", "", Kind::kText, {}, {}, 0},      // upside down
      {"1 to 2 mg", "", "", Kind::kText, {}, {}, 0},  // not the observation's units
      {"4-5 or 6-7", "", "", Kind::kText, {}, {}, 0},
      {"<", "", "", Kind::kText, {}, {}, 0},
      {"=>5", "", "", Kind::kText, {}, {}, 0},
      {"1 or 2", "", "", Kind::kText, {}, {}, 0},
      {"1.2.3-4", "", "", Kind::kText, {}, {}, 0},
      {"[ 4.0 - 11.0", "", "", Kind::kText, {}, {}, 0},
  };
  for (const auto& c : cases) {
    const RangeReading r = read_range(c.text, c.units_id, c.units_text);
    EXPECT_EQ(r.kind, c.kind) << c.text;
    // A range that cannot be read as limits must still leave words to show.
    if (r.kind == Kind::kText) {
      EXPECT_FALSE(r.text.empty()) << c.text;
    }
    // The ends and decimals in the other rows are fillers and are not compared.
    if (r.kind != Kind::kLimits) continue;
    // Optionals compare exactly, so an open side must be empty and not zero.
    EXPECT_EQ(r.low, c.low) << c.text;
    EXPECT_EQ(r.high, c.high) << c.text;
    EXPECT_EQ(r.decimals, c.decimals) << c.text;
  }
  // Blanks around the words are dropped, and the units may be left out of the call.
  EXPECT_EQ(read_range("  Not detected ").text, "Not detected");
}

}  // namespace
}  // namespace zelko::hl7
