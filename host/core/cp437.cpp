/*
 * Converts text between code page 437 and UTF-8 and compares code page 437 names without regard to
 * case. Everything rests on kTable: cp437_to_unicode indexes it, reverse_table inverts it for
 * unicode_to_cp437, and fold_table combines both directions with small_letter. The UTF-8 side
 * works one character at a time, through next_utf8_code_point for reading and append_utf8 for
 * writing. The two derived tables are built on first use and then only read, so no set-up call is
 * needed.
 */
#include "host/core/cp437.h"

#include <array>
#include <unordered_map>

namespace zelko::core {
namespace {

// The index is the byte and the entry its code point. The reverse and folding tables are derived
// from this one, so a changed entry changes them too.
constexpr std::array<char16_t, 256> kTable = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The static initializer runs once, even with several threads calling. The map is never deleted,
// so the reference stays valid while other static objects are destroyed at exit.
const std::unordered_map<char32_t, unsigned char>& reverse_table() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<char32_t, unsigned char>();
    // Counting down makes the lowest byte win if two bytes ever share a code point, because the
    // last assignment stays.
    for (int b = 255; b >= 0; --b) (*m)[kTable[static_cast<size_t>(b)]] = static_cast<unsigned char>(b);
    // Plain ASCII control characters map to themselves.
    for (int b = 0; b < 32; ++b) (*m)[static_cast<char32_t>(b)] = static_cast<unsigned char>(b);
    (*m)[0x7F] = 0x7F;
    return m;
  }();
  return *map;
}

}  // namespace

char32_t cp437_to_unicode(unsigned char b) { return kTable[b]; }

std::optional<unsigned char> unicode_to_cp437(char32_t c) {
  // ASCII and control characters return here without a lookup. The map still serves the glyphs of
  // the low bytes, so U+0001 and U+263A both give byte 0x01.
  if (c < 0x80) return static_cast<unsigned char>(c);
  const auto& map = reverse_table();
  auto it = map.find(c);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// The first byte carries the length mark and the top bits, each later byte six more bits. U+00E9
// takes the two-byte branch: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

size_t utf8_length(std::string_view utf8) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and add 0, so C3 A9 counts as one character. Nothing
  // is validated here.
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string shown(std::string_view cp437) { return "\"" + cp437_to_utf8(cp437) + "\""; }

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    // Line ends and tabs stay what they are; other control bytes show their glyphs.
    if (b < 0x80 && (b >= 0x20 || b == '\n' || b == '\r' || b == '\t' || b == '\f')) {
      out.push_back(ch);
    } else {
      append_utf8(out, kTable[b]);
    }
  }
  return out;
}

// The caller must keep *at below text.size(), since the lead byte is read before any length check.
// *at and *out are written only on success.
bool next_utf8_code_point(std::string_view text, size_t* at, char32_t* out) {
  const unsigned char lead = static_cast<unsigned char>(text[*at]);
  size_t length = 1;
  char32_t c = lead;
  if (lead >= 0xC0 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4;
    c = lead & 0x07;
  } else if (lead >= 0x80) {
    // Left over here are 0x80 to 0xBF, which can only continue a character, and 0xF8 to 0xFF,
    // which no UTF-8 character begins with.
    return false;
  }
  // Checked before the loop, so that a sequence cut off by the end of the text is never read past
  // it.
  if (*at + length > text.size()) return false;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char b = static_cast<unsigned char>(text[*at + i]);
    if ((b & 0xC0) != 0x80) return false;
    // Each continuation byte shifts in six bits: for C3 A9, c starts as 3 and becomes (3 << 6) |
    // 0x29 = 0xE9.
    c = (c << 6) | (b & 0x3F);
  }
  *at += length;
  *out = c;
  return true;
}

std::string utf8_to_cp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    if (!next_utf8_code_point(text, &i, &c)) {
      out.push_back('?');
      // The decoder leaves i alone on failure, so this step keeps the loop moving. It skips a
      // single byte, so that a good character after a bad byte still gets read: 80 41 becomes
      // "?A".
      ++i;
      continue;
    }
    const auto byte = unicode_to_cp437(c);
    out.push_back(byte ? static_cast<char>(*byte) : '?');
  }
  return out;
}

namespace {

// The small letter of a capital, by the simple case mapping of the Latin-1 and Greek capitals
// code page 437 shows; the character itself otherwise.
char32_t small_letter(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no small form.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  // 0x3A2 is an unassigned gap in the Greek capitals.
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  return c;
}

// Built by taking each byte to Unicode, to its small letter and back, so that folding text later
// costs one lookup per byte. Byte 0x90 (U+00C9) becomes U+00E9 and so folds to 0x82.
const std::array<unsigned char, 256>& fold_table() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<unsigned char>(b);
      const auto small = unicode_to_cp437(small_letter(cp437_to_unicode(byte)));
      // A capital whose small letter has no byte keeps its own: 0xE2 is U+0393, and U+03B3 is not
      // in kTable.
      t[byte] = b >= 0x20 && small ? *small : byte;
    }
    return t;
  }();
  return table;
}

}  // namespace

std::string fold_case(std::string_view cp437) {
  const auto& table = fold_table();
  std::string out(cp437);
  for (char& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  return out;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  // Folding replaces byte for byte and never changes the length, so texts of different sizes
  // cannot match.
  if (a.size() != b.size()) return false;
  const auto& table = fold_table();
  for (size_t i = 0; i < a.size(); ++i) {
    if (table[static_cast<unsigned char>(a[i])] != table[static_cast<unsigned char>(b[i])]) {
      return false;
    }
  }
  return true;
}

}  // namespace zelko::core
