/*
 * Checks helpers for fixed-width text fields, which are padded with blanks and need not end in a
 * NUL: measuring, shifting left and comparing.
 */
#include "module/common/fixed_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The count ends at the limit or at a NUL, whichever comes first; leading blanks are counted, so "
// ab" gives 4.
TEST(TrimmedLength, CountsToLastNonBlankWithinLimitAndNul) {
  struct Case {
    const char* text;
    int n;
    int expected;
  } cases[] = {
      {"        ", 8, 0}, {"", 8, 0},         {"ab  ", 4, 2},      {"  ab", 4, 4},
      {"abcdef", 3, 3},   {"a b\0zz", 6, 3},  {"a\tb ", 4, 3},     {"abc", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimmed_length(c.text, c.n), c.expected) << '"' << c.text << "\" n=" << c.n;
  }
}

TEST(LeftJustify, DropsLeadingBlanksPadsAndLeavesByteAfterAlone) {
  char buffer[10];
  // Ten bytes are copied but the field is eight: the last two show a write past its end.
  std::memcpy(buffer, "  ab c  XY", 10);
  left_justify(buffer, 8);
  EXPECT_EQ(std::string(buffer, 10), "ab c    XY");

  std::memcpy(buffer, " x\0zzzzzQ", 10);
  left_justify(buffer, 8);
  EXPECT_EQ(std::string(buffer, 9), std::string("x       ", 8) + "Q") << "stops at the NUL";

  std::memcpy(buffer, "        Q", 10);
  left_justify(buffer, 8);
  EXPECT_EQ(std::string(buffer, 9), "        Q");
}

TEST(CompareDoctorCodes, FoldsCapitalsAndOrdersUnsigned) {
  EXPECT_EQ(CompareDoctorCodes("SMITH   ", "smith   "), 0);
  EXPECT_LT(CompareDoctorCodes("        ", "A       "), 0);
  EXPECT_LT(CompareDoctorCodes("        ", "0       "), 0);
  EXPECT_LT(CompareDoctorCodes("ABC     ", "abd     "), 0);
  // 0xE9 is 233 unsigned but -23 as a signed char, which would sort before z.
  EXPECT_GT(CompareDoctorCodes("\xE9       ", "z       "), 0) << "bytes compare unsigned";
  EXPECT_LT(CompareDoctorCodes("[       ", "Z       "), 0) << "Z folds to z, after [";
}

}  // namespace
