/*
 * Reads a reference range in layers. The outer function trims the text and takes off one pair of
 * brackets, the middle one looks for one-sided or two-sided limits, and the helpers below take one
 * number at a time from the front of a view they share with their caller. Whatever does not fit
 * completely falls back to a text range, so odd input is kept and not refused.
 */
#include "tools/hl7/reference_ranges.h"

#include <algorithm>
#include <cctype>

#include "tools/hl7/values.h"

namespace zelko::hl7 {
namespace {

// Code page 437's less-than-or-equal and greater-than-or-equal signs.
constexpr char kLessEqual = '\xF3';
constexpr char kGreaterEqual = '\xF2';

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The sizes are compared first because std::equal reads as many characters of b as a holds.
bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower takes only unsigned char values or EOF, and bytes above 127, such as code
           // page 437's signs, are negative where char is signed.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Whether what follows the limits is nothing, or the observation's units.
bool units_or_nothing(std::string_view rest, std::string_view id, std::string_view text) {
  rest = trim(rest);
  return rest.empty() || (!trim(id).empty() && same_text(rest, trim(id))) ||
         (!trim(text).empty() && same_text(rest, trim(text)));
}

// The number at the front of s, removed from it.
std::optional<Decimal> take_limit(std::string_view& s) {
  s = trim(s);
  size_t n = 0;
  // A sign counts only at the front, so in "49-92" the first number ends at the dash.
  if (n < s.size() && (s[n] == '+' || s[n] == '-')) ++n;
  while (n < s.size() && (std::isdigit(static_cast<unsigned char>(s[n])) || s[n] == '.')) ++n;
  auto d = parse_decimal(s.substr(0, n));
  if (d) s.remove_prefix(n);
  return d;
}

std::optional<RangeReading> limits_of(std::string_view s, std::string_view units_id,
                                      std::string_view units_text) {
  s = trim(s);
  RangeReading r;
  r.kind = RangeReading::Kind::kLimits;
  if (!s.empty() && (s.front() == '<' || s.front() == '>' || s.front() == kLessEqual ||
                     s.front() == kGreaterEqual)) {
    // Both "<9" and "<=9" give high 9: the reading does not keep whether the limit itself is
    // included.
    const bool below = s.front() == '<' || s.front() == kLessEqual;
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '=') s.remove_prefix(1);
    const auto n = take_limit(s);
    if (!n || !units_or_nothing(s, units_id, units_text)) return std::nullopt;
    (below ? r.high : r.low) = n->value;
    r.decimals = n->decimals;
    return r;
  }
  const auto low = take_limit(s);
  if (!low) return std::nullopt;
  s = trim(s);
  const bool dash = !s.empty() && s.front() == '-';
  if (s.size() >= 2 && std::tolower(static_cast<unsigned char>(s[0])) == 't' &&
      std::tolower(static_cast<unsigned char>(s[1])) == 'o') {
    s.remove_prefix(2);
  } else if (!s.empty() && (s.front() == '-' || s.front() == '_')) {
    s.remove_prefix(1);
  } else {
    return std::nullopt;
  }
  r.low = low->value;
  r.decimals = low->decimals;
  // Tried before the second number because units may begin with digits: "0-10*9/L" with units
  // "10*9/L" is a low limit of 0, not 0 to 10.
  if (dash && units_or_nothing(s, units_id, units_text)) return r;  // "0-": a low limit only
  const auto high = take_limit(s);
  // Reversed limits such as "9-3" end as text; equal ones pass.
  if (!high || !units_or_nothing(s, units_id, units_text) || high->value < low->value) {
    return std::nullopt;
  }
  r.high = high->value;
  r.decimals = std::max(low->decimals, high->decimals);
  return r;
}

}  // namespace

RangeReading read_range(std::string_view text, std::string_view units_id,
                        std::string_view units_text) {
  const std::string_view whole = trim(text);
  RangeReading none;
  if (whole.empty()) return none;
  std::string_view inner = whole;
  std::string_view after;
  if (whole.front() == '[' || whole.front() == '(') {
    const size_t close = whole.find(whole.front() == '[' ? ']' : ')');
    // Without a closing bracket inner stays whole, its opening bracket stops the number reading,
    // and the range becomes text.
    if (close != std::string_view::npos) {
      inner = whole.substr(1, close - 1);
      after = whole.substr(close + 1);
      if (trim(inner).empty() && trim(after).empty()) return none;  // "[ ]"
    }
  }
  if (units_or_nothing(after, units_id, units_text)) {
    if (auto limits = limits_of(inner, units_id, units_text)) {
      limits->text = std::string(whole);
      return *limits;
    }
  }
  RangeReading r;
  r.kind = RangeReading::Kind::kText;
  r.text = std::string(whole);
  return r;
}

}  // namespace zelko::hl7
