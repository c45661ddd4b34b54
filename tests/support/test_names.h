// Names for the cases of parametrized tests, so that a case reads the same in every run and can
// be chosen with --gtest_filter or ctest -R.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace zelko::testing {

// A description as a name: its words capitalised and joined, everything but letters and digits
// left out ("bad TOML later" gives "BadTOMLLater", "a menu's letter" "AMenusLetter").
inline std::string test_name(std::string_view words) {
  std::string name;
  bool word_start = true;
  for (const char c : words) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      name += word_start ? static_cast<char>(std::toupper(u)) : c;
      word_start = false;
    } else if (c != '\'') {
      word_start = true;
    }
  }
  return name;
}

// A byte string as a name: runs of letters and digits as they are, ESC as "Esc", any other byte
// as "x" and two hexadecimal digits, with "_" between the parts ("\x1b[1~" gives
// "Esc_x5B_1_x7E").
inline std::string bytes_test_name(std::string_view bytes) {
  std::string name;
  bool in_run = false;
  for (const char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool alnum = u < 0x80 && std::isalnum(u);
    if (!name.empty() && !(alnum && in_run)) name += '_';
    if (alnum) {
      name += c;
    } else if (u == 0x1B) {
      name += "Esc";
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "x%02X", u);
      name += hex;
    }
    in_run = alnum;
  }
  return name.empty() ? "Empty" : name;
}

}  // namespace zelko::testing
