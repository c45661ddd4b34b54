/*
 * Brings message text into code page 437 in two steps: the declared name is resolved to a
 * character set, which then selects the conversion. Where ASCII or nothing was declared, the bytes
 * themselves decide between UTF-8 and Latin-1.
 */
#include "tools/hl7/charset.h"

#include <cctype>
#include <string>

#include "host/core/cp437.h"

namespace zelko::hl7 {
namespace {

bool valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Lead bytes C0 and C1 are left out because they could only encode characters that fit in one
    // byte.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails here, before the loop reads past it: a lone
    // C3 has i = 0, extra = 1 and size 1.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string latin1_to_cp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      // A Latin-1 byte equals its Unicode code point, so it needs no decoding first.
      const auto b = core::unicode_to_cp437(c);
      out.push_back(b ? static_cast<char>(*b) : '?');
    }
  }
  return out;
}

bool all_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

Result<Charset> charset_named(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // HL7 2.3 named ASCII and Latin-1 by their ISO registrations; "UNICODE" alone is UTF-8 as
  // the senders that send it mean it.
  if (upper.empty() || upper == "ASCII" || upper == "ISO IR6") return Charset::kAscii;
  if (upper == "8859/1" || upper == "ISO IR100") return Charset::kLatin1;
  if (upper == "UNICODE UTF-8" || upper == "UNICODE") return Charset::kUtf8;
  return Status::invalid("character set \"" + std::string(name) +
                         "\" is not supported (ASCII, 8859/1 or UNICODE UTF-8)");
}

std::string to_cp437(std::string_view text, Charset charset) {
  if (all_ascii(text)) return std::string(text);
  switch (charset) {
    case Charset::kLatin1:
      return latin1_to_cp437(text);
    case Charset::kUtf8:
      return core::utf8_to_cp437(text);
    case Charset::kAscii:
      // Bytes C3 A9 form UTF-8 and are read as é; a lone E9 does not, and becomes é through
      // Latin-1.
      return valid_utf8(text) ? core::utf8_to_cp437(text) : latin1_to_cp437(text);
  }
  return std::string(text);
}

std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    // Each byte is replaced singly, so the length stays the same and CR LF gives two blanks. Bytes
    // from 0x80 up are kept, being letters in code page 437.
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return out;
}

}  // namespace zelko::hl7
