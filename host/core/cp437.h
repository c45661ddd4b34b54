// Code page 437, the single-byte text of records, forms, screen libraries and report files,
// and its conversion to and from UTF-8 for the terminal, exporters and importers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelko::core {

// The Unicode code point that shows byte b (0x00-0x1F as the classic glyphs, 0x7F as a house).
char32_t cp437_to_unicode(unsigned char b);
// The byte of a code point, or nullopt when code page 437 has none.
std::optional<unsigned char> unicode_to_cp437(char32_t c);

std::string cp437_to_utf8(std::string_view text);
// A stored text as messages name it: in UTF-8, between double quotes.
std::string shown(std::string_view cp437);
// Decodes the UTF-8 character at *at and steps past it; false, with *at unchanged, when it is
// malformed (a stray byte, a cut sequence, a bad continuation byte).
bool next_utf8_code_point(std::string_view text, size_t* at, char32_t* out);
// Characters that code page 437 cannot show become '?'; invalid UTF-8 bytes too.
std::string utf8_to_cp437(std::string_view text);
// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t c);
// Capitals folded to small letters, for the names a person types (sign-on names, site names):
// the ASCII letters and the letters that code page 437 has in both cases (Ç ç, Ü ü, É é, Ä ä,
// Å å, Æ æ, Ö ö, Ñ ñ, Σ σ, Φ φ). Every other byte stays.
std::string fold_case(std::string_view cp437);
bool same_ignoring_case(std::string_view a, std::string_view b);
// The characters of UTF-8 text, as a terminal shows them one to a column: the bytes that do not
// continue a character.
size_t utf8_length(std::string_view utf8);

}  // namespace zelko::core
