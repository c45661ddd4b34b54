// Observation values as the result entries store them: decimal numbers (NM, with or without a
// comparator in front), structured numbers (SN), and whether the 32-bit number of a result entry
// holds a value to the digits that were sent. Used by the ORU mapping and the catalogue look-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/core/status.h"

namespace zelko::hl7 {

struct Decimal {
  double value = 0;
  int decimals = 0;  // digits after the decimal point, as sent
  std::string text;  // the number as sent, without blanks and without a leading '+'
};

// "[+|-]digits[.digits]" or "[+|-].digits", blanks around it allowed; nullopt otherwise.
std::optional<Decimal> parse_decimal(std::string_view text);

enum Comparator : unsigned char {
  COMPARE_NONE = 0,
  COMPARE_LESS = 1,
  COMPARE_GREATER = 2,
  COMPARE_LESS_EQUAL = 3,
  COMPARE_GREATER_EQUAL = 4,
  COMPARE_EQUAL = 5,
  COMPARE_NOT_EQUAL = 6,
};

// "<", ">", "<=", ">=", "=", "<>" and nothing (blanks around it ignored); nullopt otherwise.
std::optional<Comparator> comparator_named(std::string_view text);
// The comparator as it is written; empty for none.
const char* comparator_text(Comparator comparator);

struct ComparedNumber {
  Decimal number;
  Comparator comparator = COMPARE_NONE;

  // "<15", "4.41": the value as it reads.
  std::string text() const { return comparator_text(comparator) + number.text; }
};

// A number with an optional comparator in front, as NM values come: "4.41", "<15", "> 1000",
// ">=60". nullopt for anything else.
std::optional<ComparedNumber> parse_compared_number(std::string_view text);

// An SN value from its components (comparator, number 1, separator, number 2) when it is one
// number, with or without a comparator. A ratio or range of two numbers ("1:128", "2-5") cannot
// be kept as one value and is refused, like text that is not a number.
Result<ComparedNumber> parse_structured_number(std::string_view comparator, std::string_view num1,
                                               std::string_view separator, std::string_view num2);
// The SN value as it reads, its components side by side: "1:128", "<0.05", "2+".
std::string structured_text(std::string_view comparator, std::string_view num1,
                            std::string_view separator, std::string_view num2);

// Whether a result entry keeps the number to the digits that were sent: the entry holds
// number / factor as a 32-bit float, and the report shows factor x that float.
bool entry_holds(const Decimal& number, double factor);

}  // namespace zelko::hl7
