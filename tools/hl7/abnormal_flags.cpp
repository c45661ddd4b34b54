/*
 * Translates HL7 abnormal flag codes into flag bits of a result entry by searching one constant
 * table. The same table is handed out whole, so whatever lists the codes and whatever looks them
 * up cannot disagree.
 */
#include "tools/hl7/abnormal_flags.h"

#include <array>
#include <cctype>
#include <string>

namespace zelko::hl7 {
namespace {

// Codes must be in capitals, because the lookup raises its input before comparing. Some combine
// bits: LL is 0x0800 | 0x0100 = 0x0900, both panic and low. The array size has to follow the rows,
// since a number too large would leave entries with an empty code.
constexpr std::array<AbnormalFlag, 37> kFlags = {{
    {"N", 0, "normal"},
    {"L", FLAG_LOW, "below low normal"},
    {"H", FLAG_HIGH, "above high normal"},
    {"LL", FLAG_PANIC | FLAG_LOW, "below lower panic limit (critical)"},
    {"HH", FLAG_PANIC | FLAG_HIGH, "above upper panic limit (critical)"},
    {"LU", FLAG_LOW, "significantly low"},
    {"HU", FLAG_HIGH, "significantly high"},
    {"LX", FLAG_LOW, "below low threshold"},
    {"HX", FLAG_HIGH, "above high threshold"},
    {"EX", FLAG_ABNORMAL, "outside threshold"},
    {"A", FLAG_ABNORMAL, "abnormal"},
    {"AA", FLAG_CRITICAL | FLAG_ABNORMAL, "very abnormal (critical)"},
    {"<", FLAG_BELOW_RANGE, "below absolute low (off scale)"},
    {">", FLAG_ABOVE_RANGE, "above absolute high (off scale)"},
    {"U", FLAG_UP, "significant change up"},
    {"D", FLAG_DOWN, "significant change down"},
    {"B", FLAG_BETTER, "better"},
    {"W", FLAG_WORSE, "worse"},
    {"S", 0, "susceptible"},
    {"MS", 0, "moderately susceptible"},
    {"VS", 0, "very susceptible"},
    {"R", FLAG_ABNORMAL, "resistant"},
    {"I", FLAG_ABNORMAL, "intermediate"},
    {"NEG", 0, "negative"},
    {"POS", FLAG_ABNORMAL, "positive"},
    {"ND", 0, "not detected"},
    {"DET", FLAG_ABNORMAL, "detected"},
    {"IND", FLAG_ABNORMAL, "indeterminate"},
    {"NR", 0, "non-reactive"},
    {"RR", FLAG_ABNORMAL, "reactive"},
    {"WR", FLAG_ABNORMAL, "weakly reactive"},
    {"NCL", 0, "no range defined, or normal ranges do not apply"},
    {"AC", FLAG_ABNORMAL, "anticomplementary substances present"},
    {"TOX", FLAG_ABNORMAL, "cytotoxic substance present"},
    {"QCF", FLAG_ABNORMAL, "quality control failure"},
    {"SYN-R", FLAG_ABNORMAL, "synergy resistant"},
    {"SYN-S", 0, "synergy susceptible"},
}};

}  // namespace

std::span<const AbnormalFlag> abnormal_flag_table() { return kFlags; }

std::optional<uint16_t> abnormal_flag_bits(std::string_view code) {
  while (!code.empty() && code.front() == ' ') code.remove_prefix(1);
  while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
  // Zero is a real answer, "known and not abnormal", and callers must keep it apart from nullopt.
  if (code.empty() || code == "\"\"") return 0;
  std::string upper(code);
  // The cast matters for bytes from 0x80 up: a negative char passed to toupper is undefined
  // behaviour.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const AbnormalFlag& f : kFlags) {
    // The whole code has to match, so "LL" is not taken for "L".
    if (f.code == upper) return f.bits;
  }
  return std::nullopt;
}

}  // namespace zelko::hl7
