// Which of a procedure's reference ranges applies to a patient. Used by proc_get_range and
// proc_get_normal_text.
//
// A range matches when its range class is unset or equals the patient's, its subclass is unset
// or equals the patient's, and the patient's age lies in [age_from, age_to) for each limit that
// is set. An unknown age (-1) matches only ranges without age limits. Among the matching
// ranges the most specific wins: a set class counts more than a set subclass, which counts more
// than age limits; ties go to the lowest range id.
//
// The age is read as unsigned 32-bit seconds, so that patients older than 68 years, whose age
// no longer fits a signed value, still find their range; only -1 means unknown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelko::services {

inline constexpr float kNoLowLimit = -1000000.0f;  // reported for an unset low limit
inline constexpr float kNoHighLimit = 1000000.0f;  // and for an unset high limit

struct ReferenceRange {
  int64_t range_id = 0;
  std::optional<int> range_class, range_subclass;
  std::optional<int64_t> age_from, age_to;  // seconds
  std::optional<double> low, high;
  std::string normal_text;
};

// The applying range, or null when none does.
const ReferenceRange* choose_range(const std::vector<ReferenceRange>& ranges, int range_class,
                                   int range_subclass, int32_t age_seconds);

}  // namespace zelko::services
