// How the terminal backend shows cells: code page 437 as Unicode, attributes as curses colours.
#include "host/screen/terminal_cells.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelko::screen {
namespace {

// curses colour numbers, to keep the table readable
constexpr int kBlack = 0, kRed = 1, kGreen = 2, kYellow = 3, kBlue = 4, kCyan = 6, kWhite = 7;

struct Case {
  unsigned char ch, attr;
  bool sixteen;
  TerminalCell expected;
};

TEST(TerminalCell, ShowsCodePage437AsUnicodeAndMapsColours) {
  const std::vector<Case> cases = {
      {251, 0x07, true, {U'\u221A', kWhite, kBlack, false}},      // the check mark
      {0xC9, 0x1F, true, {U'\u2554', kWhite + 8, kBlue, false}},  // double corner, bright
      {0xC9, 0x1F, false, {U'\u2554', kWhite, kBlue, true}},      // 8 colours: bold
      {0xCD, 0x1F, true, {U'\u2550', kWhite + 8, kBlue, false}},
      {0xB3, 0x17, true, {U'\u2502', kWhite, kBlue, false}},
      {0xC4, 0x70, true, {U'\u2500', kBlack, kWhite, false}},
      {0, 0x70, true, {U' ', kBlack, kWhite, false}},       // NUL shows as a blank
      {'A', 0x4E, true, {U'A', kYellow + 8, kRed, false}},  // yellow on red
      {'A', 0x4E, false, {U'A', kYellow, kRed, true}},
      {0x01, 0x02, true, {U'\u263A', kGreen, kBlack, false}},
      {0x7F, 0x03, true, {U'\u2302', kCyan, kBlack, false}},
      {0x82, 0x9F, true, {U'\u00E9', kWhite + 8, kBlue, false}},  // bit 7 is not blink
      {0xDB, 0x08, false, {U'\u2588', kBlack, kBlack, true}},     // dark grey
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal_cell(Cell{c.ch, c.attr}, c.sixteen), c.expected)
        << "byte " << int{c.ch} << " attr " << int{c.attr};
  }
}

TEST(CursesColour, SwapsBlueAndRed) {
  const int expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(curses_colour(pc), expected[pc]);
}

}  // namespace
}  // namespace zelko::screen
