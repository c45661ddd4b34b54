// Names a person types are compared without regard to case: the ASCII letters and the code page
// 437 letters that come in both cases fold to small letters, nothing else changes.
#include <gtest/gtest.h>

#include <string>

#include "host/core/cp437.h"

namespace {

using zelko::core::fold_case;
using zelko::core::same_ignoring_case;

TEST(FoldCase, CapitalsOfBothCodePagesBecomeSmallLetters) {
  // Capital, small: Ç ç, Ü ü, É é, Ä ä, Å å, Æ æ, Ö ö, Ñ ñ, Σ σ, Φ φ.
  const unsigned char pairs[][2] = {{0x80, 0x87}, {0x9A, 0x81}, {0x90, 0x82}, {0x8E, 0x84},
                                    {0x8F, 0x86}, {0x92, 0x91}, {0x99, 0x94}, {0xA5, 0xA4},
                                    {0xE4, 0xE5}, {0xE8, 0xED}};
  for (const auto& pair : pairs) {
    const std::string capital(1, static_cast<char>(pair[0]));
    const std::string small(1, static_cast<char>(pair[1]));
    EXPECT_EQ(fold_case(capital), small) << +pair[0];
    EXPECT_EQ(fold_case(small), small) << +pair[1];
  }
  EXPECT_EQ(fold_case("Main Printer 2"), "main printer 2");
  int folded = 0;
  for (int b = 0; b < 256; ++b) {
    if (fold_case(std::string(1, static_cast<char>(b)))[0] != static_cast<char>(b)) ++folded;
  }
  EXPECT_EQ(folded, 26 + 10) << "only those letters change";
}

TEST(FoldCase, SameIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  for (const Case& c : {Case{"TECH", "tech", true}, Case{"\x8Erzte", "\x84RZTE", true},
                        Case{"Tech", "Tech ", false}, Case{"e", "\x82", false},
                        Case{"\xE1", "\xE1", true}, Case{"", "", true}}) {
    SCOPED_TRACE(std::string(c.a) + "/" + c.b);
    EXPECT_EQ(same_ignoring_case(c.a, c.b), c.same);
  }
}

}  // namespace
