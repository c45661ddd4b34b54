#include "tools/hl7/abnormal_flags.h"

#include <gtest/gtest.h>

#include <string>

#include "module/report/result_selection.h"
#include "tools/install/flag_letters.h"

namespace zelko::hl7 {
namespace {

// The report's letter table: the first row whose mask meets the flag word gives the letter.
int letter_position(uint16_t flags) {
  const struct {
    uint16_t mask;
    int position;
  } rows[] = {{0x0002, 19}, {0x0001, 20}, {0x0004, 18}, {0x0008, 17}, {0x0800, 5}, {0x0040, 10},
              {0x0400, 6},  {0x0080, 9},  {0x0200, 7},  {0x0100, 8},  {0x8000, 0}, {0x4000, 1}};
  for (const auto& r : rows) {
    if (flags & r.mask) return r.position;
  }
  return -1;
}

TEST(AbnormalFlags, CodesMakeEntriesAbnormalCriticalOrNeither) {
  const struct {
    const char* code;
    bool abnormal, critical;
    int letter;
  } cases[] = {
      {"H", true, false, 9},   {"L", true, false, 8},     {"A", true, false, 7},
      {"<", true, false, 6},   {">", true, false, 0},     {"HH", true, true, 5},
      {"LL", true, true, 5},   {"AA", true, true, 10},    {"N", false, false, -1},
      {"", false, false, -1},  {"U", false, false, -1},   {"D", false, false, -1},
      {"B", false, false, -1}, {"W", false, false, -1},   {" h ", true, false, 9},
      {"hh", true, true, 5},   {"S", false, false, -1},   {"R", true, false, 7},
      {"POS", true, false, 7}, {"NEG", false, false, -1},
  };
  for (const auto& c : cases) {
    const auto bits = abnormal_flag_bits(c.code);
    ASSERT_TRUE(bits) << c.code;
    EXPECT_EQ((*bits & ABNORMAL_MASK) != 0, c.abnormal) << c.code;
    EXPECT_EQ((*bits & CRITICAL_MASK) != 0, c.critical) << c.code;
    EXPECT_EQ(letter_position(*bits), c.letter) << c.code;
  }
  // Panic highs and lows keep their direction.
  EXPECT_NE(*abnormal_flag_bits("HH"), *abnormal_flag_bits("LL"));
}

TEST(AbnormalFlags, TheInstallationsLettersReadRight) {
  // "AbFlagText" holds the letter of position p at index p + 1.
  const std::string letters = install::default_flag_letter_text();
  const struct {
    const char* code;
    char letter;
  } cases[] = {{"H", 'H'},  {"L", 'L'},  {"A", 'A'}, {"HH", 'P'},
               {"LL", 'P'}, {"AA", 'C'}, {"<", '<'}, {">", '>'}};
  for (const auto& c : cases) {
    const int position = letter_position(*abnormal_flag_bits(c.code));
    ASSERT_GE(position, 0) << c.code;
    EXPECT_EQ(letters[static_cast<size_t>(position) + 1], c.letter) << c.code;
  }
}

TEST(AbnormalFlags, UnknownCodesAreNotGuessed) {
  for (const char* code : {"X", "HHH", "A^A", "critical", "?"}) {
    EXPECT_FALSE(abnormal_flag_bits(code)) << code;
  }
}

TEST(AbnormalFlags, EveryBitIsAbnormalOrLetterless) {
  // A bit outside the abnormal mask must not carry a letter either, so that a normal entry
  // never prints one.
  for (const AbnormalFlag& f : abnormal_flag_table()) {
    const uint16_t quiet = static_cast<uint16_t>(f.bits & ~ABNORMAL_MASK);
    EXPECT_EQ(letter_position(quiet), -1) << f.code;
    EXPECT_FALSE(f.meaning.empty());
  }
}

}  // namespace
}  // namespace zelko::hl7
