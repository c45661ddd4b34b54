// Fixed-width text as the platform operations pass it: blank-padded fields without a
// terminator, and texts that end at a NUL or at their width. The database keeps the same text
// with its trailing blanks trimmed.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace zelko::services {

// The text without its trailing blanks (only the blank counts).
inline std::string_view trim_trailing(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

// The first width characters of a field, ending early at a NUL.
inline std::string_view field_text(const char* field, size_t width) {
  const void* nul = std::memchr(field, '\0', width);
  return std::string_view(field,
                          nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : width);
}

// A text that must end with a NUL within size bytes; nullopt when it does not.
inline std::optional<std::string_view> terminated_text(const char* text, size_t size) {
  const void* nul = std::memchr(text, '\0', size);
  if (!nul) return std::nullopt;
  return std::string_view(text, static_cast<size_t>(static_cast<const char*>(nul) - text));
}

// Writes text into width characters, blank-padded, without a terminator; longer text is cut.
inline void put_padded(char* field, size_t width, std::string_view text) {
  const size_t n = text.size() < width ? text.size() : width;
  // An empty text may have no data at all.
  if (n) std::memcpy(field, text.data(), n);
  std::memset(field + n, ' ', width - n);
}

// Writes text into a slot of size bytes as a NUL-terminated text, the rest zero; longer text
// is cut to size - 1 characters.
inline void put_terminated(char* slot, size_t size, std::string_view text) {
  std::memset(slot, 0, size);
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  if (n) std::memcpy(slot, text.data(), n);
}

// The text blank-padded to exactly width characters.
inline std::string padded(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// Whether text holds a control character (code page 437 shows none of them in a record).
inline bool has_control_character(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace zelko::services
