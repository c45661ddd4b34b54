#include "tools/hl7/abnormal_flags.h"

#include <array>
#include <cctype>
#include <string>

namespace zelko::hl7 {
namespace {

constexpr std::array<AbnormalFlag, 25> kFlags = {{
    {"N", 0, "normal"},
    {"L", FLAG_LOW, "below low normal"},
    {"H", FLAG_HIGH, "above high normal"},
    {"LL", FLAG_PANIC | FLAG_LOW, "below lower panic limit (critical)"},
    {"HH", FLAG_PANIC | FLAG_HIGH, "above upper panic limit (critical)"},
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
}};

}  // namespace

std::span<const AbnormalFlag> abnormal_flag_table() { return kFlags; }

std::optional<uint16_t> abnormal_flag_bits(std::string_view code) {
  while (!code.empty() && code.front() == ' ') code.remove_prefix(1);
  while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
  if (code.empty()) return 0;
  std::string upper(code);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const AbnormalFlag& f : kFlags) {
    if (f.code == upper) return f.bits;
  }
  return std::nullopt;
}

}  // namespace zelko::hl7
