/*
 * Goes once through the ranges, dropping those that do not match and keeping the best ranked so
 * far. The result points into the caller's vector, so it must not outlive or survive a change of
 * it.
 */
#include "host/services/catalogue_ranges.h"

namespace zelko::services {

const ReferenceRange* choose_range(const std::vector<ReferenceRange>& ranges, int range_class,
                                   int range_subclass, int32_t age_seconds) {
  const bool age_known = age_seconds != -1;
  const int64_t age = static_cast<uint32_t>(age_seconds);
  const ReferenceRange* best = nullptr;
  int best_rank = -1;
  for (const ReferenceRange& r : ranges) {
    if (r.range_class && *r.range_class != range_class) continue;
    if (r.range_subclass && *r.range_subclass != range_subclass) continue;
    const bool limited = r.age_from || r.age_to;
    if (limited) {
      if (!age_known) continue;
      if (r.age_from && age < *r.age_from) continue;
      if (r.age_to && age >= *r.age_to) continue;
    }
    // The weights 4, 2 and 1 let a class alone (4) beat a subclass with age limits (3). No rank is
    // below 0, so best is set before a tie is compared.
    const int rank = (r.range_class ? 4 : 0) + (r.range_subclass ? 2 : 0) + (limited ? 1 : 0);
    if (rank > best_rank || (rank == best_rank && r.range_id < best->range_id)) {
      best = &r;
      best_rank = rank;
    }
  }
  return best;
}

}  // namespace zelko::services
