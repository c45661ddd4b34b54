// The terminal key table, fed with the byte strings terminals send.
#include "host/screen/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_names.h"

namespace zelko::screen {
namespace {

using Status = DecodeResult::Status;

// A key code has two bytes. For a character the low byte is the character itself and the high byte
// stays the same for its key: 'a' is 0x1E61, 'A' is 0x1E41 and Ctrl-A is 0x1E01. Keys without a
// character, such as Alt-X (0x2D00), have a low byte of 0. The bytes end at the first NUL, so no
// case can contain one.
struct KeyCase {
  const char* bytes;
  int key;
};

class DecodeKey : public ::testing::TestWithParam<KeyCase> {};

// Test names may hold only letters, digits and underscores and must be unique within a suite, so
// the raw bytes have to be converted.
std::string key_case_name(const ::testing::TestParamInfo<KeyCase>& info) {
  return zelko::testing::bytes_test_name(info.param.bytes);
}

// The false says that more bytes may still come, so a complete sequence has to be recognised
// without waiting. The length must cover all of it, or the rest would be read as further keys.
TEST_P(DecodeKey, GivesTheKeyCodeAndUsesAllBytes) {
  const std::string bytes = GetParam().bytes;
  const DecodeResult r = decode_input(bytes, false);
  ASSERT_EQ(r.status, Status::kEvent) << ::testing::PrintToString(bytes);
  EXPECT_EQ(r.event.key, GetParam().key) << std::hex << r.event.key;
  EXPECT_EQ(r.length, bytes.size());
}

// Terminals send different sequences for one key: ESC [ with a letter, ESC O with a letter, or ESC
// [ with a number and '~'. A second number after ';' is the modifier. Alt and Ctrl lead to codes
// of their own, but Shift with the up arrow (1;2A) gives plain KEY_UP.
INSTANTIATE_TEST_SUITE_P(
    Navigation, DecodeKey,
    ::testing::Values(
        KeyCase{"\x1b[A", KEY_UP}, KeyCase{"\x1b[B", KEY_DOWN}, KeyCase{"\x1b[C", KEY_RIGHT},
        KeyCase{"\x1b[D", KEY_LEFT}, KeyCase{"\x1bOA", KEY_UP}, KeyCase{"\x1bOD", KEY_LEFT},
        KeyCase{"\x1b[H", KEY_HOME}, KeyCase{"\x1bOH", KEY_HOME}, KeyCase{"\x1b[1~", KEY_HOME},
        KeyCase{"\x1b[7~", KEY_HOME}, KeyCase{"\x1b[F", KEY_END}, KeyCase{"\x1bOF", KEY_END},
        KeyCase{"\x1b[4~", KEY_END}, KeyCase{"\x1b[8~", KEY_END}, KeyCase{"\x1b[2~", KEY_INS},
        KeyCase{"\x1b[3~", KEY_DEL}, KeyCase{"\x1b[5~", KEY_PGUP}, KeyCase{"\x1b[6~", KEY_PGDN},
        KeyCase{"\x1b[1;5D", kKeyCtrlLeft}, KeyCase{"\x1b[1;5C", kKeyCtrlRight},
        KeyCase{"\x1bOd", kKeyCtrlLeft}, KeyCase{"\x1b[1;3A", kKeyAltUp},
        KeyCase{"\x1b[1;2A", KEY_UP}, KeyCase{"\x1b[3;5~", kKeyCtrlDel},
        KeyCase{"\x1b[5;5~", kKeyCtrlPgUp}),
    key_case_name);

// The numbers before '~' have gaps: F5 is 15 but F6 is 17, and F10 is 21 but F11 is 23, so the key
// cannot be computed from the number by one fixed offset. Shift-F8 has two spellings here, 19;2
// and 34, and both must give 0x5B00.
INSTANTIATE_TEST_SUITE_P(
    FunctionKeys, DecodeKey,
    ::testing::Values(
        KeyCase{"\x1bOP", KEY_F1}, KeyCase{"\x1b[11~", KEY_F1}, KeyCase{"\x1b[[A", KEY_F1},
        KeyCase{"\x1bOQ", KEY_F2}, KeyCase{"\x1bOR", KEY_F3}, KeyCase{"\x1bOS", KEY_F4},
        KeyCase{"\x1b[14~", KEY_F4}, KeyCase{"\x1b[15~", KEY_F5}, KeyCase{"\x1b[[E", KEY_F5},
        KeyCase{"\x1b[17~", KEY_F6}, KeyCase{"\x1b[18~", KEY_F7}, KeyCase{"\x1b[19~", KEY_F8},
        KeyCase{"\x1b[20~", KEY_F9}, KeyCase{"\x1b[21~", KEY_F10}, KeyCase{"\x1b[23~", KEY_F11},
        KeyCase{"\x1b[24~", KEY_F12},
        // xterm's modifier parameter: 2 Shift, 3 Alt, 5 Ctrl.
        KeyCase{"\x1b[1;2P", KEY_SHIFT_F1}, KeyCase{"\x1b[1;5P", KEY_CTRL_F1},
        KeyCase{"\x1b[1;3P", KEY_ALT_F1}, KeyCase{"\x1b[1;2S", 0x5700},
        KeyCase{"\x1b[15;2~", 0x5800}, KeyCase{"\x1b[19;2~", 0x5B00}, KeyCase{"\x1b[20;2~", 0x5C00},
        KeyCase{"\x1b[21;5~", 0x6700}, KeyCase{"\x1b[20;3~", 0x7000}, KeyCase{"\x1b[21;3~", 0x7100},
        KeyCase{"\x1b[23;2~", kKeyShiftF11}, KeyCase{"\x1b[24;5~", kKeyCtrlF12},
        // The Linux console's Shift-F1 to Shift-F8.
        KeyCase{"\x1b[25~", KEY_SHIFT_F1}, KeyCase{"\x1b[34~", 0x5B00}),
    key_case_name);

// Some literals are split after "\x1b" because a hex escape takes in every hex digit that follows:
// written in one piece, the f, 1 or 0 would become part of the escape. 'x' is no hex digit, so
// "\x1bx" can stay whole. Alt gives the same code for x and X. A character from beyond ASCII has a
// high byte of 0, as in 0x0082 for the two bytes of "\xc3\xa9".
INSTANTIATE_TEST_SUITE_P(
    Characters, DecodeKey,
    ::testing::Values(
        KeyCase{"\t", KEY_TAB}, KeyCase{"\x1b[Z", KEY_SHIFT_TAB}, KeyCase{"\x7f", KEY_BACKSPACE},
        KeyCase{"\x08", KEY_BACKSPACE}, KeyCase{"\r", KEY_ENTER}, KeyCase{"\n", KEY_ENTER},
        KeyCase{"\x1bOM", KEY_ENTER}, KeyCase{" ", KEY_SPACE}, KeyCase{"a", 0x1E61},
        KeyCase{"A", 0x1E41}, KeyCase{"z", 0x2C7A}, KeyCase{"1", 0x0231}, KeyCase{"!", 0x0221},
        KeyCase{"0", 0x0B30}, KeyCase{"/", 0x352F}, KeyCase{"~", 0x297E}, KeyCase{"\x01", 0x1E01},
        KeyCase{"\x11", 0x1011}, KeyCase{"\x03", 0x2E03},
        // Alt with a letter or digit arrives as ESC and the character.
        KeyCase{"\x1bx", 0x2D00}, KeyCase{"\x1bX", 0x2D00},
        KeyCase{"\x1b"
                "f",
                0x2100},
        KeyCase{"\x1b"
                "1",
                0x7800},
        KeyCase{"\x1b"
                "0",
                0x8100},
        // UTF-8 characters become their code page 437 bytes.
        KeyCase{"\xc3\xa9", 0x0082}, KeyCase{"\xe2\x88\x9a", 0x00FB}, KeyCase{"\xc3\x9c", 0x009A}),
    key_case_name);

// A single ESC may be the key or the start of a sequence. The bytes cannot tell, so the caller
// decides by passing true once it has waited long enough.
TEST(DecodeInput, LoneEscapeWaitsThenIsTheEscapeKey) {
  EXPECT_EQ(decode_input("\x1b", false).status, Status::kNeedMore);
  const DecodeResult r = decode_input("\x1b", true);
  ASSERT_EQ(r.status, Status::kEvent);
  EXPECT_EQ(r.event.key, KEY_ESC);
  EXPECT_EQ(r.length, 1u);
}

// The last three are two mouse reports and a UTF-8 character. The report "\x1b[M" still lacks its
// three data bytes, and the character lacks its third byte.
TEST(DecodeInput, PartialSequencesWaitForTheirEnd) {
  for (const char* partial : {"\x1b[", "\x1b[1", "\x1b[1;", "\x1b[1;5", "\x1bO", "\x1b[2",
                              "\x1b[<0;1", "\x1b[M", "\xe2\x88"}) {
    EXPECT_EQ(decode_input(partial, false).status, Status::kNeedMore)
        << ::testing::PrintToString(std::string(partial));
  }
}

TEST(DecodeInput, WhatTheWaitLeftIsTakenAsItIs) {
  // ESC and '[' typed by hand: the ESC key, then the bracket.
  DecodeResult r = decode_input("\x1b[", true);
  ASSERT_EQ(r.status, Status::kEvent);
  EXPECT_EQ(r.event.key, KEY_ESC);
  EXPECT_EQ(r.length, 1u);
  // The same two bytes also begin sequences such as ESC O P for F1. Only the end of the wait turns
  // them into Alt with the letter.
  r = decode_input("\x1bO", true);
  ASSERT_EQ(r.status, Status::kEvent);
  EXPECT_EQ(r.event.key, 0x1800);  // Alt-O
  // A cut-off sequence is dropped whole rather than typed into a field.
  r = decode_input("\x1b[1;5", true);
  EXPECT_EQ(r.status, Status::kSkip);
  EXPECT_EQ(r.length, 5u);
}

// No sequence continues with a second ESC, so the first is settled at once even though more input
// may come. Only one byte is used, and the arrow sequence behind it remains for the next call.
TEST(DecodeInput, EscapeBeforeAnotherEscapeIsTheEscapeKey) {
  const DecodeResult r = decode_input("\x1b\x1b[A", false);
  ASSERT_EQ(r.status, Status::kEvent);
  EXPECT_EQ(r.event.key, KEY_ESC);
  EXPECT_EQ(r.length, 1u);
}

// A skipped sequence ends with its final character, and what follows is kept: of "\x1b[99~abc" 5
// bytes go and "abc" stays as input. After ESC O a single character ends the sequence, which makes
// 3.
TEST(DecodeInput, UnknownSequencesAreSkippedWhole) {
  struct Case {
    std::string bytes;
    size_t length;
  };
  for (const Case& c : std::vector<Case>{
           {"\x1b[200~", 6}, {"\x1b[?1;2c", 7}, {"\x1b[99~abc", 5}, {"\x1bOz", 3}, {"\x1b[I", 3}}) {
    const DecodeResult r = decode_input(c.bytes, false);
    EXPECT_EQ(r.status, Status::kSkip) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(r.length, c.length) << ::testing::PrintToString(c.bytes);
  }
}

TEST(DecodeInput, BytesOfSeveralKeysComeOneByOne) {
  std::string input = "ab\x1b[A\x1b[21~\r";
  std::vector<int> keys;
  // This is how a caller works through its input: decode, take the key, drop r.length bytes. The
  // lengths here are 1, 1, 3, 5 and 1. The ASSERT leaves the loop on any other status, which might
  // use no bytes and so repeat for ever.
  while (!input.empty()) {
    const DecodeResult r = decode_input(input, false);
    ASSERT_EQ(r.status, Status::kEvent);
    keys.push_back(r.event.key);
    input.erase(0, r.length);
  }
  EXPECT_EQ(keys, (std::vector<int>{0x1E61, 0x3062, KEY_UP, KEY_F10, KEY_ENTER}));
}

// row and column count from 0. They and buttons are compared only for a click, so the skipped
// cases just hold zeros.
struct ClickCase {
  std::string bytes;
  bool click;  // else skipped
  int row, column, buttons;
};

class DecodeMouse : public ::testing::TestWithParam<ClickCase> {};

std::string click_case_name(const ::testing::TestParamInfo<ClickCase>& info) {
  return zelko::testing::bytes_test_name(info.param.bytes);
}

TEST_P(DecodeMouse, PressesAreClicksAtTheirCell) {
  const ClickCase& c = GetParam();
  const DecodeResult r = decode_input(c.bytes, false);
  // Checked before the branch because a skipped report must be used up as well; leftover digits
  // would otherwise be read as typed characters.
  EXPECT_EQ(r.length, c.bytes.size());
  if (!c.click) {
    EXPECT_EQ(r.status, Status::kSkip);
    return;
  }
  ASSERT_EQ(r.status, Status::kEvent);
  EXPECT_EQ(r.event.key, KEY_CLICK);
  EXPECT_EQ(r.event.row, c.row);
  EXPECT_EQ(r.event.column, c.column);
  EXPECT_EQ(r.event.buttons, c.buttons);
}

// Builds the older form of mouse report, with one byte each for button, column and row. Each value
// has 32 added, and the cells count from 1 in the report but from 0 here, hence 33. x10(0, 9, 4)
// ends in the bytes 32, 42 and 37.
std::string x10(int code, int column, int row) {
  return std::string("\x1b[M") + static_cast<char>(32 + code) + static_cast<char>(33 + column) +
         static_cast<char>(33 + row);
}

// The "<" form carries button, column and row in decimal, with cells counted from 1, so "0;10;5"
// is row 4, column 9. A final 'M' is a press and 'm' a release. The older form has no such letter
// and reports a release as button code 3.
INSTANTIATE_TEST_SUITE_P(Reports, DecodeMouse,
                         ::testing::Values(ClickCase{"\x1b[<0;10;5M", true, 4, 9, kButtonLeft},
                                           ClickCase{"\x1b[<2;1;1M", true, 0, 0, kButtonRight},
                                           ClickCase{"\x1b[<1;80;25M", true, 24, 79, kButtonMiddle},
                                           ClickCase{"\x1b[<0;10;5m", false, 0, 0, 0},  // release
                                           ClickCase{"\x1b[<32;3;3M", false, 0, 0, 0},  // drag
                                           ClickCase{"\x1b[<64;3;3M", false, 0, 0, 0},  // wheel
                                           ClickCase{x10(0, 9, 4), true, 4, 9, kButtonLeft},
                                           ClickCase{x10(3, 9, 4), false, 0, 0, 0}),  // release
                         click_case_name);

// Each listed name must convert both ways, so the names are spelled exactly as key_name writes
// them. Reading ignores case, as "alt-x" shows. An unknown name gives nullopt, while a key without
// a name, such as the plain letter 0x1E61, gives an empty string.
TEST(KeyNames, ReadBackAsTheirKeys) {
  struct Case {
    const char* name;
    int key;
  };
  for (const Case& c : std::vector<Case>{{"F1", KEY_F1},
                                         {"F10", KEY_F10},
                                         {"F12", KEY_F12},
                                         {"Shift-F8", 0x5B00},
                                         {"Ctrl-F10", 0x6700},
                                         {"Alt-F4", 0x6B00},
                                         {"Alt-X", 0x2D00},
                                         {"Alt-0", 0x8100},
                                         {"Ins", KEY_INS},
                                         {"PgDn", KEY_PGDN},
                                         {"Shift-Tab", KEY_SHIFT_TAB},
                                         {"Esc", KEY_ESC}}) {
    EXPECT_EQ(key_from_name(c.name), c.key) << c.name;
    EXPECT_EQ(key_name(c.key), c.name);
  }
  EXPECT_EQ(key_from_name("alt-x"), 0x2D00);
  EXPECT_EQ(key_from_name("F13"), std::nullopt);
  EXPECT_EQ(key_from_name("Alt-"), std::nullopt);
  EXPECT_EQ(key_name(0x1E61), "");
}

// The way back gives capital letters, so the round trip is made with capitals and digits only. 0
// means "none" in both directions: '-' has no Alt key here, and 0x1E61 is a letter typed without
// Alt.
TEST(AltKeys, KnowTheirLetters) {
  for (char c : std::string("ABCXYZ0159")) EXPECT_EQ(char_of_alt_key(alt_key_for_char(c)), c);
  EXPECT_EQ(alt_key_for_char('x'), 0x2D00);
  EXPECT_EQ(alt_key_for_char('-'), 0);
  EXPECT_EQ(char_of_alt_key(0x1E61), 0);
}

}  // namespace
}  // namespace zelko::screen
