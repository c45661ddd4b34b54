// The reference range of OBX-7, read as a person reading the message would: limits, one-sided
// limits, limits in brackets or followed by the observation's units, or a text (such as
// "Negative") that the catalogue keeps as the procedure's normal text. Used by the ORU mapping.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelko::hl7 {

struct RangeReading {
  enum class Kind { kNone, kLimits, kText };
  Kind kind = Kind::kNone;
  std::optional<double> low, high;  // kLimits: a missing one means none
  int decimals = 0;                 // kLimits: the most decimals of the limits as sent
  std::string text;                 // the range as sent, trimmed
};

// Limits: "4.3 to 6.2", "49 - 92", "49-92", "70_105", "-5 - -1", "0-" (a low limit only), "<9",
// "<=9", ">60", ">= 60" and the same in code page 437's less-or-equal and greater-or-equal
// signs; each may stand in brackets ("[ 4.0 - 11.0 ]", "[ < 2.0]", "(3.5-5.1)") and be followed
// by the observation's units (units_id or units_text, OBX-6.1 or 6.2). Empty text, or empty
// brackets, is no range; any other text is a text range.
RangeReading read_range(std::string_view text, std::string_view units_id = {},
                        std::string_view units_text = {});

}  // namespace zelko::hl7
