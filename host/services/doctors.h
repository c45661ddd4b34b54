// The doctor and location directory as the host's own code uses it: add, update, list and find
// doctors and locations. docloc_lookup serves the module from the same table. Codes compare
// without regard to case; texts are code page 437.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/status.h"
#include "platform/doctors.h"

namespace zelko::services {

// Widths of the code and of the name parts in a DocLocRecord.
inline constexpr size_t kFamilyWidth = sizeof(DocLocRecord::name_part1);
inline constexpr size_t kGivenWidth = sizeof(DocLocRecord::name_part2);
inline constexpr size_t kMiddleWidth = sizeof(DocLocRecord::name_part3);
inline constexpr size_t kSuffixWidth = sizeof(DocLocRecord::name_part4);
inline constexpr size_t kPrefixWidth = sizeof(DocLocRecord::name_part5);

// A doctor or a location. A location keeps its whole name in family.
struct DocLoc {
  std::string code;  // at most 8 characters, no leading blank
  uint8_t kind = DOCLOC_DOCTOR;
  std::string family, given, middle, suffix, prefix;
  std::optional<std::string> source_id;  // the identifier a feed knows it by
  bool operator==(const DocLoc&) const = default;
};

// Refused, naming the field: a code that is empty, longer than 8 characters or already used
// (case ignored), a name part longer than its width, an unknown kind, a source identifier
// another entry has.
Status add_docloc(const DocLoc& entry);
// Replaces everything but the code of the entry with that code (case ignored).
Status update_docloc(const DocLoc& entry);
// Every entry in order of code, capitals folded to small letters.
Result<std::vector<DocLoc>> list_doclocs();
// By code (case ignored, trailing blanks do not count), or by the identifier a feed knows it
// by; not found when no entry has it.
Result<DocLoc> find_docloc(std::string_view code);
Result<DocLoc> find_docloc_by_source(std::string_view source_id);

// "Family, Given Middle Suffix Prefix" for a doctor, leaving out the parts it lacks (and the
// comma when only the family name is known); a location's whole name.
std::string display_name(const DocLoc& entry);

}  // namespace zelko::services
