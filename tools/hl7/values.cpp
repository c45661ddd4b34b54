/*
 * Reads decimal numbers and comparators from message text, and tells whether a number survives
 * being stored as a scaled float. The plain, compared and structured readers all end in
 * parse_decimal, which demands that the whole trimmed text be one number. A Decimal carries its
 * digits beside the double, because the later comparison needs the text and not the rounded value.
 */
#include "tools/hl7/values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace zelko::hl7 {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a number at the front of s and removes it; nullopt when none is there.
std::optional<Decimal> take_number(std::string_view& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t int_start = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  const size_t int_digits = i - int_start;
  size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    const size_t frac_start = ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    frac_digits = i - frac_start;
    // A digit is needed on at least one side of the point: "5." and ".5" pass, "." and "-." do
    // not.
    if (frac_digits == 0 && int_digits == 0) return std::nullopt;
  } else if (int_digits == 0) {
    return std::nullopt;
  }
  // Long digit strings are not values anyone measured.
  if (int_digits + frac_digits > 30) return std::nullopt;
  Decimal d;
  // from_chars ignores the locale (a station may run with a decimal comma) and takes no '+'.
  const size_t skip = s[0] == '+' ? 1 : 0;
  const auto [end, ec] = std::from_chars(s.data() + skip, s.data() + i, d.value);
  if (ec != std::errc() || end != s.data() + i) return std::nullopt;
  d.decimals = static_cast<int>(frac_digits);
  // The text drops a plus but keeps a minus and trailing zeros: "+5.40" becomes "5.40" with 2
  // decimals.
  d.text = std::string(s.substr(skip, i - skip));
  // s moves only on success, so after a failure it still holds the whole input.
  s.remove_prefix(i);
  return d;
}

// Digits as a person compares them: no leading zeros before the point, no sign on a zero.
std::string canonical(std::string text) {
  // "-007.50" becomes "-7.50", ".5" becomes "0.5", "5." becomes "5" and "-0.0" becomes "0.0".
  // Zeros after other decimals stay.
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.erase(0, 1);
  size_t lead = 0;
  while (lead + 1 < text.size() && text[lead] == '0' && text[lead + 1] != '.') ++lead;
  text.erase(0, lead);
  if (!text.empty() && text[0] == '.') text.insert(0, "0");
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text.find_first_of("123456789") == std::string::npos) negative = false;
  return negative ? "-" + text : text;
}

}  // namespace

std::optional<Decimal> parse_decimal(std::string_view text) {
  std::string_view s = trim(text);
  auto d = take_number(s);
  // Text left over refuses the value, so "1e5" fails at the "e" and "5 mg" at the unit.
  if (!d || !s.empty()) return std::nullopt;
  return d;
}

std::optional<Comparator> comparator_named(std::string_view text) {
  text = trim(text);
  // Empty text is a valid answer, COMPARE_NONE; nullopt is kept for text that is not a comparator.
  if (text.empty()) return COMPARE_NONE;
  if (text == "<") return COMPARE_LESS;
  if (text == ">") return COMPARE_GREATER;
  if (text == "<=") return COMPARE_LESS_EQUAL;
  if (text == ">=") return COMPARE_GREATER_EQUAL;
  if (text == "=") return COMPARE_EQUAL;
  if (text == "<>") return COMPARE_NOT_EQUAL;
  return std::nullopt;
}

const char* comparator_text(Comparator comparator) {
  switch (comparator) {
    case COMPARE_LESS:
      return "<";
    case COMPARE_GREATER:
      return ">";
    case COMPARE_LESS_EQUAL:
      return "<=";
    case COMPARE_GREATER_EQUAL:
      return ">=";
    case COMPARE_EQUAL:
      return "=";
    case COMPARE_NOT_EQUAL:
      return "<>";
    case COMPARE_NONE:
      break;
  }
  return "";
}

std::optional<ComparedNumber> parse_compared_number(std::string_view text) {
  std::string_view s = trim(text);
  // Takes at most two signs, the length of the longest comparator: "<=5.0" splits into "<=" and
  // 5.0, while "=<5" is refused as an unknown comparator.
  size_t n = 0;
  while (n < s.size() && n < 2 && (s[n] == '<' || s[n] == '>' || s[n] == '=')) ++n;
  const auto comparator = comparator_named(s.substr(0, n));
  if (!comparator) return std::nullopt;
  const auto number = parse_decimal(s.substr(n));
  if (!number) return std::nullopt;
  return ComparedNumber{*number, *comparator};
}

Result<ComparedNumber> parse_structured_number(std::string_view comparator, std::string_view num1,
                                               std::string_view separator, std::string_view num2) {
  const auto named = comparator_named(comparator);
  if (!named) {
    return Status::invalid("comparator \"" + std::string(trim(comparator)) +
                           "\" is not one of < > <= >= = <>");
  }
  // Either part alone refuses the value. The parts 1, ":" and 128 are reported as "1:128".
  if (!trim(separator).empty() || !trim(num2).empty()) {
    return Status::invalid("a ratio or range (\"" + structured_text("", num1, separator, num2) +
                           "\") cannot be kept as one number");
  }
  const auto d = parse_decimal(num1);
  if (!d) return Status::invalid("\"" + std::string(num1) + "\" is not a number");
  return ComparedNumber{*d, *named};
}

std::string structured_text(std::string_view comparator, std::string_view num1,
                            std::string_view separator, std::string_view num2) {
  return std::string(trim(comparator)) + std::string(trim(num1)) + std::string(trim(separator)) +
         std::string(trim(num2));
}

// The entry is number / factor as a float; the answer is whether multiplying back and printing
// with the number's own count of decimals shows the same digits. With factor 1, "16777217" has
// eight significant digits, its float is 16777216, and the answer is false.
bool entry_holds(const Decimal& number, double factor) {
  // Rules out a division by zero and a factor that is infinite or NaN.
  if (factor == 0 || !std::isfinite(factor)) return false;
  if (factor == 1) {
    // Up to six significant digits always come back from a float as they went in.
    size_t significant = 0;
    bool leading = true;
    for (char c : number.text) {
      if (c < '0' || c > '9') continue;
      // Zeros before the first other digit do not count: "0.00120" has three significant digits.
      if (leading && c == '0') continue;
      leading = false;
      ++significant;
    }
    if (significant <= 6) return true;
  }
  const float stored = static_cast<float>(number.value / factor);
  if (!std::isfinite(stored)) return false;
  char shown[400];
  std::snprintf(shown, sizeof shown, "%.*f", number.decimals, factor * static_cast<double>(stored));
  return canonical(shown) == canonical(number.text);
}

}  // namespace zelko::hl7
