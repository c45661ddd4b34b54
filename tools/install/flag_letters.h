// The flag letters every new installation stores under "AbFlagText": the letter the report
// prints for a flag bit's position stands at index position + 1 of the text. The bits are the
// ones the HL7 importer and the demo lab set (tools/hl7/abnormal_flags.h).
#pragma once

#include <span>
#include <string>

namespace zelko::install {

struct FlagLetter {
  int position;  // the report's position for the bit
  char letter;
};

// '>' above the measuring range, 'D' delta check, 'P' panic, '<' below the measuring range,
// 'A' abnormal, 'L' low, 'H' high, 'C' critical, '*' a comment (bits 0 to 3).
std::span<const FlagLetter> default_flag_letters();
std::string default_flag_letter_text();

}  // namespace zelko::install
