/*
 * Builds refusals that carry their place in the message and puts that place before the reason.
 */
#include "tools/hl7/refusal.h"

#include "tools/hl7/message.h"

namespace zelko::hl7 {

std::string Refusal::text() const {
  if (segment == 0) return reason;
  return place_text(segment, segment_id, field, component) + ": " + reason;
}

Refusal refusal_at(const Segment& segment, int field, int component, std::string reason) {
  // code keeps kApplicationError until coded() changes it.
  return Refusal{segment.number(), std::string(segment.id()), field, component, std::move(reason)};
}

}  // namespace zelko::hl7
