// One OBX segment as a result entry will hold it: its value read by its type (or, when OBX-2 is
// empty, by what the value looks like), its units, reference range, abnormal flags, result
// status and date. What cannot be read as sent is kept as well as it can be, with a note. Used
// by the ORU mapping; tools/hl7/README.md documents each reading.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/hl7/field_text.h"
#include "tools/hl7/oru_mapping.h"

namespace zelko::hl7 {

// Reads the OBX into o; order_status is the order's OBR-25, which stands in for an empty
// OBX-11. Notes go to notes. False when the observation has no value a report can show (ED,
// RP): it is not stored.
bool map_observation(const FieldText& rd, const Segment& obx, std::string_view order_status,
                     Observation& o, std::vector<std::string>& notes);

// The text a number is kept as when no numeric procedure can hold it: with its comparator and
// units, "<15 mL/min".
std::string number_as_text(const Observation& o);

}  // namespace zelko::hl7
