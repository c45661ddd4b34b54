#include "tools/hl7/values.h"

#include <gtest/gtest.h>

#include <string>

namespace zelko::hl7 {
namespace {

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
    if (!d) continue;
    EXPECT_DOUBLE_EQ(d->value, c.value) << c.text;
    EXPECT_EQ(d->decimals, c.decimals) << c.text;
  }
}

TEST(Hl7Values, StructuredNumbers) {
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

  sn = parse_structured_number("", "1", ":", "128");
  ASSERT_FALSE(sn);
  EXPECT_EQ(sn.message(), "a ratio or range (\"1:128\") cannot be kept as one number");
  sn = parse_structured_number("~", "1", "", "");
  ASSERT_FALSE(sn);
  EXPECT_EQ(sn.message(), "comparator \"~\" is not one of < > <= >= = <>");
  sn = parse_structured_number("", "abc", "", "");
  ASSERT_FALSE(sn);
  EXPECT_EQ(sn.message(), "\"abc\" is not a number");
}

TEST(Hl7Values, ReferenceRangeTexts) {
  const struct {
    const char* text;
    bool ok;
    std::optional<double> low, high;
  } cases[] = {
      {"4.3 to 6.2", true, 4.3, 6.2},
      {"49 - 92", true, 49, 92},
      {"49-92", true, 49, 92},
      {"70_105", true, 70, 105},
      {"0.0 to 13.0", true, 0, 13},
      {"-5 - -1", true, -5, -1},
      {"-5--1", true, -5, -1},
      {"<9", true, std::nullopt, 9},
      {"< 9", true, std::nullopt, 9},
      {"<=9", true, std::nullopt, 9},
      {">60", true, 60, std::nullopt},
      {">=60", true, 60, std::nullopt},
      {" >= 60 ", true, 60, std::nullopt},
      {"", false, {}, {}},
      {"negative", false, {}, {}},
      {"5", false, {}, {}},
      {"5 to", false, {}, {}},
      {"9 - 3", false, {}, {}},  // upside down
      {"1 to 2 mg", false, {}, {}},
      {"<", false, {}, {}},
      {"=>5", false, {}, {}},
      {"1 or 2", false, {}, {}},
  };
  for (const auto& c : cases) {
    const auto r = parse_range_text(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (!r) continue;
    EXPECT_EQ(r->low, c.low) << c.text;
    EXPECT_EQ(r->high, c.high) << c.text;
  }
}

}  // namespace
}  // namespace zelko::hl7
