// The abnormal flags of OBX-8 (HL7 table 0078) and the flag_word bits they set in a result
// entry. Abnormal codes set bits of ABNORMAL_MASK (0xCFC0), critical ones bits of
// CRITICAL_MASK (0x0840) as well; the report takes each entry's letter from the first bit of
// its flag table that is set. Used by the ORU mapping; tools/hl7/README.md shows the table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zelko::hl7 {

// The bits follow the lab's letters in "AbFlagText": H, L, A, C critical, P panic, < and >.
enum : uint16_t {
  FLAG_HIGH = 0x0080,         // letter position 9
  FLAG_LOW = 0x0100,          // letter position 8
  FLAG_ABNORMAL = 0x0200,     // letter position 7
  FLAG_CRITICAL = 0x0040,     // letter position 10, critical
  FLAG_PANIC = 0x0800,        // letter position 5, critical: beyond a panic limit
  FLAG_BELOW_RANGE = 0x0400,  // letter position 6: below the measuring range
  FLAG_ABOVE_RANGE = 0x8000,  // letter position 0: above the measuring range
  // Changes against earlier results: kept, but neither abnormal nor shown.
  FLAG_UP = 0x0010,
  FLAG_DOWN = 0x0020,
  FLAG_BETTER = 0x1000,
  FLAG_WORSE = 0x2000,
};

struct AbnormalFlag {
  std::string_view code;
  uint16_t bits;
  std::string_view meaning;
};

// Every code the importer knows, in the order of the documentation.
std::span<const AbnormalFlag> abnormal_flag_table();

// The bits of one code (blanks around it ignored, letters of any case); nullopt when the code
// is not in the table. The empty code, and HL7's null "", is normal.
std::optional<uint16_t> abnormal_flag_bits(std::string_view code);

}  // namespace zelko::hl7
