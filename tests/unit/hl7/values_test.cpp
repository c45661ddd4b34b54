/*
 * Checks how result values are read as numbers without losing the form in which they were sent.
 * parse_decimal gives the value and its count of decimals; the compared and structured readers put
 * a comparator beside such a number. entry_holds then tells whether the number survives storage in
 * a 32-bit entry, judged by the decimals that parsing counted.
 */
#include "tools/hl7/values.h"

#include <gtest/gtest.h>

#include <string>

namespace zelko::hl7 {
namespace {

// Trailing zeros count as decimals, so " 12.50 " is 12.5 with 2. Exponents, hexadecimal, "nan" and
// "inf" are refused although strtod would take them. So is a number of 31 digits.
TEST(Hl7Values, Decimals) {
  const struct {
    const char* text;
    bool ok;
    double value;
    int decimals;
  } cases[] = {
      {"4.41", true, 4.41, 2},    {"105600", true, 105600, 0},
      {" 12.50 ", true, 12.5, 2}, {"+3", true, 3, 0},
      {"-0.5", true, -0.5, 1},    {".5", true, 0.5, 1},
      {"-.25", true, -0.25, 2},   {"7.", true, 7, 0},
      {"0", true, 0, 0},          {"", false, 0, 0},
      {".", false, 0, 0},         {"-", false, 0, 0},
      {"1,5", false, 0, 0},       {"1e5", false, 0, 0},
      {"<5", false, 0, 0},        {"12 mg", false, 0, 0},
      {"1.2.3", false, 0, 0},     {"--1", false, 0, 0},
      {"0x10", false, 0, 0},      {"nan", false, 0, 0},
      {"inf", false, 0, 0},       {"1234567890123456789012345678901", false, 0, 0},
  };
  for (const auto& c : cases) {
    const auto d = parse_decimal(c.text);
    ASSERT_EQ(d.has_value(), c.ok) << c.text;
    // A refused text has no number to look at.
    if (!d) continue;
    EXPECT_DOUBLE_EQ(d->value, c.value) << c.text;
    EXPECT_EQ(d->decimals, c.decimals) << c.text;
  }
}

// The two-character signs must be tried before the one-character ones, or "<>5" would be read as
// "<" followed by a faulty number. "=<" is not taken as another spelling of "<=".
TEST(Hl7Values, NumbersWithAComparator) {
  const struct {
    const char* text;
    bool ok;
    Comparator comparator;
    double value;
    std::string shown;
  } cases[] = {
      {"<15", true, COMPARE_LESS, 15, "<15"},
      {"> 1000", true, COMPARE_GREATER, 1000, ">1000"},
      {">=60", true, COMPARE_GREATER_EQUAL, 60, ">=60"},
      {" <= 0.50", true, COMPARE_LESS_EQUAL, 0.5, "<=0.50"},
      {"=5", true, COMPARE_EQUAL, 5, "=5"},
      {"<>5", true, COMPARE_NOT_EQUAL, 5, "<>5"},
      {"+4.41", true, COMPARE_NONE, 4.41, "4.41"},
      {"<", false, COMPARE_NONE, 0, ""},
      {"<<5", false, COMPARE_NONE, 0, ""},
      {"=<5", false, COMPARE_NONE, 0, ""},
      {"5<", false, COMPARE_NONE, 0, ""},
      {"1:128", false, COMPARE_NONE, 0, ""},
  };
  for (const auto& c : cases) {
    const auto n = parse_compared_number(c.text);
    ASSERT_EQ(n.has_value(), c.ok) << c.text;
    if (!n) continue;
    EXPECT_EQ(n->comparator, c.comparator) << c.text;
    EXPECT_DOUBLE_EQ(n->number.value, c.value) << c.text;
    // text() rebuilds the number: blanks and a leading plus go, but the decimals sent stay, so "
    // <= 0.50" is shown as "<=0.50".
    EXPECT_EQ(n->text(), c.shown) << c.text;
  }
}

TEST(Hl7Values, StructuredNumbers) {
  // The arguments are the comparator, the first number, the separator and the second number.
  auto sn = parse_structured_number("", "182", "", "");
  ASSERT_TRUE(sn) << sn.message();
  EXPECT_DOUBLE_EQ(sn->number.value, 182);
  EXPECT_EQ(sn->comparator, COMPARE_NONE);

  const struct {
    const char* comparator;
    Comparator expected;
  } comparators[] = {{"<", COMPARE_LESS},        {">", COMPARE_GREATER},
                     {"<=", COMPARE_LESS_EQUAL}, {">=", COMPARE_GREATER_EQUAL},
                     {"=", COMPARE_EQUAL},       {"<>", COMPARE_NOT_EQUAL}};
  for (const auto& c : comparators) {
    sn = parse_structured_number(c.comparator, "0.05", "", "");
    ASSERT_TRUE(sn) << c.comparator;
    EXPECT_EQ(sn->comparator, c.expected);
    EXPECT_EQ(sn->number.decimals, 2);
  }

  // A titre such as 1:128 has no single value, so the parser refuses it; structured_text still
  // joins the four parts into something that can be shown.
  sn = parse_structured_number("", "1", ":", "128");
  ASSERT_FALSE(sn);
  EXPECT_EQ(sn.message(), "a ratio or range (\"1:128\") cannot be kept as one number");
  EXPECT_EQ(structured_text("", "1", ":", "128"), "1:128");
  EXPECT_EQ(structured_text("<", "2", "+", ""), "<2+");
  sn = parse_structured_number("~", "1", "", "");
  ASSERT_FALSE(sn);
  EXPECT_EQ(sn.message(), "comparator \"~\" is not one of < > <= >= = <>");
  sn = parse_structured_number("", "abc", "", "");
  ASSERT_FALSE(sn);
  EXPECT_EQ(sn.message(), "\"abc\" is not a number");
}

// A result entry keeps its value in 32 bits: what it cannot hold to the digits sent is told.
TEST(Hl7Values, WhatAResultEntryHoldsToTheDigitsSent) {
  const struct {
    const char* text;
    // The value is divided by the factor before it is stored, so a factor of 0 can hold nothing.
    double factor;
    bool holds;
  } cases[] = {
      {"4.41", 1, true},
      {"0.1", 1, true},
      {"105600", 1, true},
      {"16777216", 1, true},  // 2^24
      {"16777217", 1, false},
      {"123456789", 1, false},  // a float makes it 123456792
      {"99999999999999999999", 1, false},
      {"1234.567", 1, true},
      {"12345.6789", 1, false},
      {"6.8", 0.1, true},  // kept as 68 tenths
      {"-0.0", 1, true},
      {"007", 1, true},
      {"5", 0, false},
  };
  for (const auto& c : cases) {
    const auto d = parse_decimal(c.text);
    ASSERT_TRUE(d) << c.text;
    // The test is whether the digits sent come back, not whether the float is exact: 0.1 passes.
    // Near 1234 floats lie about 0.0001 apart, enough for three decimals; near 12345 they lie
    // about 0.001 apart, too coarse for four. 16777217 needs 25 bits and a float has 24.
    EXPECT_EQ(entry_holds(*d, c.factor), c.holds) << c.text << " / " << c.factor;
  }
}

}  // namespace
}  // namespace zelko::hl7
