/*
 * Turns terminal bytes into key codes and clicks, and key codes into names and back. decode_input
 * looks at the first byte: control bytes and ASCII are settled there, ESC goes to decode_escape
 * and bytes from 0x80 up to decode_utf8. decode_escape tries the table built from kTerminalKeys
 * first, then the two mouse reports, then unknown sequences, then Alt with a character. The answer
 * is an event, a skip or a request for more bytes; after the first two the caller must drop length
 * bytes and call again with the rest. Besides two lookup tables, built on first use, nothing is
 * kept between calls.
 */
#include "host/screen/keys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/core/cp437.h"

namespace zelko::screen {
namespace {

constexpr char kEsc = '\x1b';

// PC scan codes of the printable ASCII characters on a US keyboard, from ' ' to '~'.
constexpr std::array<unsigned char, 95> kScanCodes = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 - 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A - G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H - O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P - W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a - g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h - o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p - w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

// The one table of the keys terminals send as sequences: each key's PC codes plain and with
// Shift, Ctrl and Alt, the forms it arrives in without modifiers (xterm, VT220, rxvt, the Linux
// console, screen and tmux), and the xterm form that carries a modifier parameter ("%d": 2 Shift,
// 3 Alt, 4 Shift-Alt, 5 Ctrl, 6 Ctrl-Shift, 7 Ctrl-Alt).
struct TerminalKey {
  // shift, ctrl and alt are read only when modified is set; the rows without it leave them 0.
  int plain, shift, ctrl, alt;
  std::array<const char*, 4> forms;
  const char* modified;
};

// F1 to F10 lie 0x100 apart, so Shift-F3 is KEY_SHIFT_F1 + 0x200. Keys whose Shift form has no
// code of its own here, such as the arrows, repeat the plain code.
constexpr TerminalKey kTerminalKeys[] = {
    {KEY_UP, KEY_UP, kKeyCtrlUp, kKeyAltUp, {"\x1b[A", "\x1bOA"}, "\x1b[1;%dA"},
    {KEY_DOWN, KEY_DOWN, kKeyCtrlDown, kKeyAltDown, {"\x1b[B", "\x1bOB"}, "\x1b[1;%dB"},
    {KEY_RIGHT, KEY_RIGHT, kKeyCtrlRight, kKeyAltRight, {"\x1b[C", "\x1bOC"}, "\x1b[1;%dC"},
    {KEY_LEFT, KEY_LEFT, kKeyCtrlLeft, kKeyAltLeft, {"\x1b[D", "\x1bOD"}, "\x1b[1;%dD"},
    {KEY_HOME,
     KEY_HOME,
     kKeyCtrlHome,
     kKeyAltHome,
     {"\x1b[H", "\x1bOH", "\x1b[1~", "\x1b[7~"},
     "\x1b[1;%dH"},
    {KEY_END,
     KEY_END,
     kKeyCtrlEnd,
     kKeyAltEnd,
     {"\x1b[F", "\x1bOF", "\x1b[4~", "\x1b[8~"},
     "\x1b[1;%dF"},
    {KEY_INS, KEY_INS, kKeyCtrlIns, kKeyAltIns, {"\x1b[2~"}, "\x1b[2;%d~"},
    {KEY_DEL, KEY_DEL, kKeyCtrlDel, kKeyAltDel, {"\x1b[3~"}, "\x1b[3;%d~"},
    {KEY_PGUP, KEY_PGUP, kKeyCtrlPgUp, kKeyAltPgUp, {"\x1b[5~"}, "\x1b[5;%d~"},
    {KEY_PGDN, KEY_PGDN, kKeyCtrlPgDn, kKeyAltPgDn, {"\x1b[6~"}, "\x1b[6;%d~"},
    {KEY_F1,
     KEY_SHIFT_F1,
     KEY_CTRL_F1,
     KEY_ALT_F1,
     {"\x1bOP", "\x1b[11~", "\x1b[[A"},
     "\x1b[1;%dP"},
    {KEY_F2,
     KEY_SHIFT_F1 + 0x100,
     KEY_CTRL_F1 + 0x100,
     KEY_ALT_F1 + 0x100,
     {"\x1bOQ", "\x1b[12~", "\x1b[[B"},
     "\x1b[1;%dQ"},
    {KEY_F3,
     KEY_SHIFT_F1 + 0x200,
     KEY_CTRL_F1 + 0x200,
     KEY_ALT_F1 + 0x200,
     {"\x1bOR", "\x1b[13~", "\x1b[[C"},
     "\x1b[1;%dR"},
    {KEY_F4,
     KEY_SHIFT_F1 + 0x300,
     KEY_CTRL_F1 + 0x300,
     KEY_ALT_F1 + 0x300,
     {"\x1bOS", "\x1b[14~", "\x1b[[D"},
     "\x1b[1;%dS"},
    {KEY_F5,
     KEY_SHIFT_F1 + 0x400,
     KEY_CTRL_F1 + 0x400,
     KEY_ALT_F1 + 0x400,
     {"\x1b[15~", "\x1b[[E"},
     "\x1b[15;%d~"},
    {KEY_F6,
     KEY_SHIFT_F1 + 0x500,
     KEY_CTRL_F1 + 0x500,
     KEY_ALT_F1 + 0x500,
     {"\x1b[17~"},
     "\x1b[17;%d~"},
    {KEY_F7,
     KEY_SHIFT_F1 + 0x600,
     KEY_CTRL_F1 + 0x600,
     KEY_ALT_F1 + 0x600,
     {"\x1b[18~"},
     "\x1b[18;%d~"},
    {KEY_F8,
     KEY_SHIFT_F1 + 0x700,
     KEY_CTRL_F1 + 0x700,
     KEY_ALT_F1 + 0x700,
     {"\x1b[19~"},
     "\x1b[19;%d~"},
    {KEY_F9,
     KEY_SHIFT_F1 + 0x800,
     KEY_CTRL_F1 + 0x800,
     KEY_ALT_F1 + 0x800,
     {"\x1b[20~"},
     "\x1b[20;%d~"},
    {KEY_F10,
     KEY_SHIFT_F1 + 0x900,
     KEY_CTRL_F1 + 0x900,
     KEY_ALT_F1 + 0x900,
     {"\x1b[21~"},
     "\x1b[21;%d~"},
    {KEY_F11, kKeyShiftF11, kKeyCtrlF11, kKeyAltF11, {"\x1b[23~"}, "\x1b[23;%d~"},
    {KEY_F12, kKeyShiftF12, kKeyCtrlF12, kKeyAltF12, {"\x1b[24~"}, "\x1b[24;%d~"},
    // The Linux console sends Shift-F1 to Shift-F8 as the F13 to F20 sequences.
    {KEY_SHIFT_F1, 0, 0, 0, {"\x1b[25~"}, nullptr},
    {KEY_SHIFT_F1 + 0x100, 0, 0, 0, {"\x1b[26~"}, nullptr},
    {KEY_SHIFT_F1 + 0x200, 0, 0, 0, {"\x1b[28~"}, nullptr},
    {KEY_SHIFT_F1 + 0x300, 0, 0, 0, {"\x1b[29~"}, nullptr},
    {KEY_SHIFT_F1 + 0x400, 0, 0, 0, {"\x1b[31~"}, nullptr},
    {KEY_SHIFT_F1 + 0x500, 0, 0, 0, {"\x1b[32~"}, nullptr},
    {KEY_SHIFT_F1 + 0x600, 0, 0, 0, {"\x1b[33~"}, nullptr},
    {KEY_SHIFT_F1 + 0x700, 0, 0, 0, {"\x1b[34~"}, nullptr},
    // rxvt's Ctrl-arrows.
    {kKeyCtrlUp, 0, 0, 0, {"\x1bOa"}, nullptr},
    {kKeyCtrlDown, 0, 0, 0, {"\x1bOb"}, nullptr},
    {kKeyCtrlRight, 0, 0, 0, {"\x1bOc"}, nullptr},
    {kKeyCtrlLeft, 0, 0, 0, {"\x1bOd"}, nullptr},
    {KEY_SHIFT_TAB, 0, 0, 0, {"\x1b[Z"}, nullptr},
    {KEY_ENTER, 0, 0, 0, {"\x1bOM"}, nullptr},  // keypad Enter in application mode
};

// Maps each byte sequence to its key code. It is built once and never freed, so the reference
// stays good for the whole run. The map must be ordered, because decode_escape uses lower_bound to
// ask whether some sequence begins with the bytes at hand.
const std::map<std::string, int>& sequence_table() {
  static const auto* table = [] {
    auto* t = new std::map<std::string, int>();
    for (const TerminalKey& k : kTerminalKeys) {
      for (const char* form : k.forms) {
        if (form) t->emplace(form, k.plain);
      }
      if (!k.modified) continue;
      // Combinations fold onto one code: Shift-Alt counts as Alt, and Ctrl with Shift or Alt
      // counts as Ctrl. For KEY_UP, parameter 5 gives ESC [ 1 ; 5 A and kKeyCtrlUp.
      const std::pair<int, int> modifiers[] = {{2, k.shift}, {3, k.alt},  {4, k.alt},
                                               {5, k.ctrl},  {6, k.ctrl}, {7, k.ctrl}};
      for (auto [parameter, code] : modifiers) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, k.modified, parameter);
        t->emplace(buffer, code);
      }
    }
    return t;
  }();
  return *table;
}

DecodeResult event(int key, size_t length) {
  DecodeResult r;
  r.status = DecodeResult::Status::kEvent;
  r.event.key = key;
  r.length = length;
  return r;
}

DecodeResult skip(size_t length) {
  DecodeResult r;
  r.status = DecodeResult::Status::kSkip;
  r.length = length;
  return r;
}

// The defaults of DecodeResult already say kNeedMore with length 0, so no byte is used up.
DecodeResult need_more() { return DecodeResult{}; }

DecodeResult click(int row, int column, int buttons, size_t length) {
  DecodeResult r = event(KEY_CLICK, length);
  r.event.row = row;
  r.event.column = column;
  r.event.buttons = buttons;
  return r;
}

// The low two bits name the button, 3 meaning none. Shift, Alt and Ctrl sit in higher bits, so a
// Ctrl-click with code 16 is still the left button.
int buttons_of(int code) {
  switch (code & 3) {
    case 0:
      return kButtonLeft;
    case 1:
      return kButtonMiddle;
    case 2:
      return kButtonRight;
    default:
      return 0;
  }
}

// "ESC [ < b ; x ; y M" (press) or "... m" (release): the SGR mouse report.
DecodeResult decode_sgr_mouse(std::string_view bytes, bool final) {
  int values[3] = {0, 0, 0};
  int index = 0;
  bool digits = false;
  // Starts after ESC [ <. For ESC [ < 0 ; 10 ; 5 M the values are 0, 10 and 5, which gives the
  // left button at row 4, column 9 and a length of 10.
  for (size_t i = 3; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c >= '0' && c <= '9') {
      // Stops a long run of digits before it could overflow an int.
      if (values[index] > 100000) return skip(i + 1);
      values[index] = values[index] * 10 + (c - '0');
      digits = true;
    } else if (c == ';' && index < 2 && digits) {
      ++index;
      digits = false;
    } else if ((c == 'M' || c == 'm') && index == 2 && digits) {
      const int code = values[0];
      // Bit 32 marks movement and bit 64 the wheel, neither of which is a click.
      const bool plain_press = c == 'M' && (code & (32 | 64)) == 0 && buttons_of(code) != 0;
      if (!plain_press || values[1] < 1 || values[2] < 1) return skip(i + 1);
      return click(values[2] - 1, values[1] - 1, buttons_of(code), i + 1);
    } else {
      return skip(i + 1);
    }
  }
  return final ? skip(bytes.size()) : need_more();
}

// "ESC [ M b x y": the classic mouse report, each value offset by 32.
DecodeResult decode_x10_mouse(std::string_view bytes, bool final) {
  // The three values may be any byte, so the report is measured by its length of six and not by a
  // final byte.
  if (bytes.size() < 6) return final ? skip(bytes.size()) : need_more();
  const int code = static_cast<unsigned char>(bytes[3]) - 32;
  // 33 takes off both the offset of 32 and the count from 1: byte 0x21 is column 0.
  const int column = static_cast<unsigned char>(bytes[4]) - 33;
  const int row = static_cast<unsigned char>(bytes[5]) - 33;
  if (code < 0 || (code & (32 | 64)) != 0 || buttons_of(code) == 0 || row < 0 || column < 0) {
    return skip(6);
  }
  return click(row, column, buttons_of(code), 6);
}

// A control sequence the table does not know: used up whole so that its bytes never arrive as
// typed characters.
DecodeResult skip_unknown_sequence(std::string_view bytes, bool final) {
  if (bytes[1] == 'O') return bytes.size() >= 3 ? skip(3) : (final ? skip(2) : need_more());
  for (size_t i = 2; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // A byte from 0x40 to 0x7E ends the sequence, so ESC [ 9 9 ~ is used up as five bytes. A
    // second '[' right after the first is the Linux console's function key prefix and does not end
    // it.
    if (c >= 0x40 && c <= 0x7E && !(i == 2 && c == '[')) return skip(i + 1);
    // This byte cannot belong to the sequence, so it is left in the input to be decoded on its
    // own.
    if (c < 0x20 || c > 0x7E) return skip(i);
  }
  return final ? skip(bytes.size()) : need_more();
}

// Reads input that begins with ESC. While final is false an undecided prefix asks for more bytes;
// once it is true every path settles on an event or a skip, so the input keeps moving.
DecodeResult decode_escape(std::string_view bytes, bool final) {
  if (bytes.size() == 1) return final ? event(KEY_ESC, 1) : need_more();
  const auto& table = sequence_table();
  // Every sequence ends in its final byte, so at most one of them starts the input.
  for (size_t length = 2; length <= std::min<size_t>(bytes.size(), 12); ++length) {
    auto it = table.find(std::string(bytes.substr(0, length)));
    if (it != table.end()) return event(it->second, length);
  }
  // lower_bound gives the first sequence not less than the bytes, and sequences that begin with
  // them sort from there on. After ESC [ 1 it finds the longer ESC [ 1 1 ~, so the input could
  // still grow.
  auto next = table.lower_bound(std::string(bytes));
  const bool could_grow = next != table.end() && next->first.size() > bytes.size() &&
                          next->first.compare(0, bytes.size(), bytes) == 0;
  const char second = bytes[1];
  if (second == '[' && bytes.size() >= 3 && bytes[2] == '<') return decode_sgr_mouse(bytes, final);
  if (second == '[' && bytes.size() >= 3 && bytes[2] == 'M') return decode_x10_mouse(bytes, final);
  if (could_grow && !final) return need_more();
  if (second == '[' || second == 'O') {
    if (bytes.size() == 2) {
      if (!final) return need_more();
      // The wait ended after ESC and '[' or 'O': the user typed them.
      return second == 'O' ? event(alt_key_for_char('O'), 2) : event(KEY_ESC, 1);
    }
    return skip_unknown_sequence(bytes, final);
  }
  // ESC and a letter or digit: Alt with it, as terminals send it.
  const int alt = alt_key_for_char(second);
  if (alt) return event(alt, 2);
  // Only the ESC is used up, so the byte after it is decoded next: ESC ESC [ A becomes the ESC key
  // and then Up.
  return event(KEY_ESC, 1);
}

// One character of UTF-8 input, turned into its code page 437 key.
DecodeResult decode_utf8(std::string_view bytes, bool final) {
  const unsigned char lead = static_cast<unsigned char>(bytes[0]);
  size_t length = 0;
  char32_t c = 0;
  // 0xC0 and 0xC1 could only begin overlong forms, and bytes past 0xF4 lie beyond Unicode, so none
  // of them is taken as a lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  } else {
    return skip(1);
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return final ? skip(bytes.size()) : need_more();
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) return skip(i);
    c = (c << 6) | (b & 0x3F);
  }
  const auto byte = core::unicode_to_cp437(c);
  // Characters without a code page 437 byte are dropped whole, as are those below 0x20, which
  // would pass for control keys. For C3 A9 the value is 0xE9, the byte 0x82, and the key 0x0082.
  if (!byte || *byte < 0x20) return skip(length);
  return event(key_for_char(*byte), length);
}

struct NamedKey {
  std::string name;
  int key;
};

// The one list behind both directions of naming. key_name takes the first entry with a code, so
// the order matters if two names share one.
const std::vector<NamedKey>& named_keys() {
  static const auto* keys = [] {
    auto* k = new std::vector<NamedKey>{
        {"Enter", KEY_ENTER},
        {"Esc", KEY_ESC},
        {"Tab", KEY_TAB},
        {"Shift-Tab", KEY_SHIFT_TAB},
        {"Backspace", KEY_BACKSPACE},
        {"Space", KEY_SPACE},
        {"Ins", KEY_INS},
        {"Del", KEY_DEL},
        {"Home", KEY_HOME},
        {"End", KEY_END},
        {"PgUp", KEY_PGUP},
        {"PgDn", KEY_PGDN},
        {"Up", KEY_UP},
        {"Down", KEY_DOWN},
        {"Left", KEY_LEFT},
        {"Right", KEY_RIGHT},
        {"F11", KEY_F11},
        {"F12", KEY_F12},
        {"Shift-F11", kKeyShiftF11},
        {"Shift-F12", kKeyShiftF12},
        {"Ctrl-F11", kKeyCtrlF11},
        {"Ctrl-F12", kKeyCtrlF12},
        {"Alt-F11", kKeyAltF11},
        {"Alt-F12", kKeyAltF12},
    };
    // F1 to F10 have codes in a row; F11 and F12 do not follow them and are listed above.
    for (int i = 0; i < 10; ++i) {
      const std::string f = "F" + std::to_string(i + 1);
      k->push_back({f, KEY_F1 + i * 0x100});
      k->push_back({"Shift-" + f, KEY_SHIFT_F1 + i * 0x100});
      k->push_back({"Ctrl-" + f, KEY_CTRL_F1 + i * 0x100});
      k->push_back({"Alt-" + f, KEY_ALT_F1 + i * 0x100});
    }
    for (char c = 'A'; c <= 'Z'; ++c) k->push_back({std::string("Alt-") + c, alt_key_for_char(c)});
    for (char c = '0'; c <= '9'; ++c) k->push_back({std::string("Alt-") + c, alt_key_for_char(c)});
    return k;
  }();
  return *keys;
}

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

int key_for_char(unsigned char ch) {
  // For 'A', index 0x41 - 0x20 = 33 holds 0x1E, which gives 0x1E41. Bytes outside printable ASCII
  // have no entry and keep a high byte of 0.
  if (ch >= 0x20 && ch <= 0x7E) return (kScanCodes[ch - 0x20] << 8) | ch;
  return ch;
}

int alt_key_for_char(char ch) {
  const unsigned char c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(ch)));
  if (c >= 'A' && c <= 'Z') return kScanCodes[c - 0x20] << 8;
  // Digits run from 0x78 for '1' to 0x80 for '9', and '0' follows them at 0x81.
  if (c >= '1' && c <= '9') return (0x78 + (c - '1')) << 8;
  if (c == '0') return 0x8100;
  return 0;
}

char char_of_alt_key(int key) {
  if ((key & 0xFF) != 0) return 0;
  for (char c = 'A'; c <= 'Z'; ++c) {
    if (alt_key_for_char(c) == key) return c;
  }
  for (char c = '0'; c <= '9'; ++c) {
    if (alt_key_for_char(c) == key) return c;
  }
  return 0;
}

std::optional<int> key_from_name(std::string_view name) {
  for (const NamedKey& k : named_keys()) {
    if (equal_folded(name, k.name)) return k.key;
  }
  return std::nullopt;
}

std::string key_name(int key) {
  for (const NamedKey& k : named_keys()) {
    if (k.key == key) return k.name;
  }
  return {};
}

DecodeResult decode_input(std::string_view bytes, bool final) {
  if (bytes.empty()) return need_more();
  const unsigned char b = static_cast<unsigned char>(bytes[0]);
  if (b == static_cast<unsigned char>(kEsc)) return decode_escape(bytes, final);
  // Backspace arrives as DEL or as ^H depending on the terminal; both are the same key.
  if (b == 0x7F || b == 0x08) return event(KEY_BACKSPACE, 1);
  if (b == '\r' || b == '\n') return event(KEY_ENTER, 1);
  if (b == '\t') return event(KEY_TAB, 1);
  // Ctrl with a letter: 3 is Ctrl-C, and the scan code 0x2E of C gives 0x2E03. Backspace, Enter
  // and Tab must be tested above, because they share the bytes of Ctrl-H, Ctrl-J, Ctrl-M and
  // Ctrl-I.
  if (b >= 1 && b <= 26) return event((kScanCodes['A' + b - 1 - 0x20] << 8) | b, 1);
  if (b < 0x20) return skip(1);
  if (b < 0x80) return event(key_for_char(b), 1);
  return decode_utf8(bytes, final);
}

}  // namespace zelko::screen
