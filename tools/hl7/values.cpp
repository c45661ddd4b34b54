#include "tools/hl7/values.h"

#include <charconv>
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
  s.remove_prefix(i);
  return d;
}

}  // namespace

std::optional<Decimal> parse_decimal(std::string_view text) {
  std::string_view s = trim(text);
  auto d = take_number(s);
  if (!d || !s.empty()) return std::nullopt;
  return d;
}

Result<StructuredNumber> parse_structured_number(std::string_view comparator, std::string_view num1,
                                                 std::string_view separator,
                                                 std::string_view num2) {
  StructuredNumber sn;
  comparator = trim(comparator);
  if (comparator.empty()) {
    sn.comparator = COMPARE_NONE;
  } else if (comparator == "<") {
    sn.comparator = COMPARE_LESS;
  } else if (comparator == ">") {
    sn.comparator = COMPARE_GREATER;
  } else if (comparator == "<=") {
    sn.comparator = COMPARE_LESS_EQUAL;
  } else if (comparator == ">=") {
    sn.comparator = COMPARE_GREATER_EQUAL;
  } else if (comparator == "=") {
    sn.comparator = COMPARE_EQUAL;
  } else if (comparator == "<>") {
    sn.comparator = COMPARE_NOT_EQUAL;
  } else {
    return Status::error("comparator \"" + std::string(comparator) +
                         "\" is not one of < > <= >= = <>");
  }
  if (!trim(separator).empty() || !trim(num2).empty()) {
    return Status::error("a ratio or range (\"" + std::string(num1) + std::string(separator) +
                         std::string(num2) + "\") cannot be kept as one number");
  }
  const auto d = parse_decimal(num1);
  if (!d) return Status::error("\"" + std::string(num1) + "\" is not a number");
  sn.number = *d;
  return sn;
}

std::optional<RangeLimits> parse_range_text(std::string_view text) {
  std::string_view s = trim(text);
  RangeLimits r;
  if (!s.empty() && (s.front() == '<' || s.front() == '>')) {
    const bool below = s.front() == '<';
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '=') s.remove_prefix(1);
    s = trim(s);
    const auto n = take_number(s);
    if (!n || !s.empty()) return std::nullopt;
    (below ? r.high : r.low) = n->value;
    return r;
  }
  const auto low = take_number(s);
  if (!low) return std::nullopt;
  s = trim(s);
  if (s.substr(0, 2) == "to") {
    s.remove_prefix(2);
  } else if (!s.empty() && (s.front() == '-' || s.front() == '_')) {
    s.remove_prefix(1);
  } else {
    return std::nullopt;
  }
  s = trim(s);
  const auto high = take_number(s);
  if (!high || !s.empty() || high->value < low->value) return std::nullopt;
  r.low = low->value;
  r.high = high->value;
  return r;
}

}  // namespace zelko::hl7
