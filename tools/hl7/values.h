// Observation values as the result entries store them: decimal numbers (NM), structured
// numbers (SN), and the reference-range texts of OBX-7. Used by the ORU mapping.
#pragma once

#include <optional>
#include <string_view>

#include "host/core/status.h"

namespace zelko::hl7 {

struct Decimal {
  double value = 0;
  int decimals = 0;  // digits after the decimal point, as sent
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

struct StructuredNumber {
  Decimal number;
  Comparator comparator = COMPARE_NONE;
};

// An SN value from its components (comparator, number 1, separator, number 2). One number,
// with or without a comparator; a ratio or range of two numbers cannot be kept as one value
// and is refused, like text that is not a number.
Result<StructuredNumber> parse_structured_number(std::string_view comparator, std::string_view num1,
                                                 std::string_view separator, std::string_view num2);

// Low and high limits of a reference range; a missing one means none.
struct RangeLimits {
  std::optional<double> low, high;
};

// "4.3 to 6.2", "49 - 92", "49-92", "70_105", "<9", "<=9", ">60", ">=60"; nullopt for any
// other text.
std::optional<RangeLimits> parse_range_text(std::string_view text);

}  // namespace zelko::hl7
