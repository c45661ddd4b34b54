// What `--add-procedures` learns of the procedures a feed made (from_feed = 1 in the
// catalogue): the decimals, raised to the most decimals seen in values and range limits, and
// the name, units and reference range of the newest message (by MSH-7) that has them. A
// procedure a person has set (from_feed = 0, as `zelko catalogue import` leaves it) is never
// changed, its decimals included: the lab's choice of how a result reads stands. The table
// hl7_procedure_sources keeps the time of the message each procedure last learned from. Used by
// the importer, inside a message's transaction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/db/database.h"
#include "tools/hl7/reference_ranges.h"

namespace zelko::hl7 {

// What one message says of one procedure.
struct Lesson {
  uint16_t proc_number = 0;
  bool text_procedure = false;
  int decimals = -1;  // the most decimals of its numbers and range limits; -1 for none
  // Whether an observation of the procedure's own kind (a number under a numeric procedure, a
  // text under a text one) says what follows.
  bool teaches = false;
  std::string name, units;  // empty units say nothing
  RangeReading range;       // kNone says nothing
};

// Records that the procedures this message made (from_feed set) learned from it.
Status learned_from(db::Database& db, const std::vector<uint16_t>& numbers, uint32_t message_time);

// Applies the lessons of one message (MSH-7 message_time) to the procedures that follow the
// feed; changes nothing that is already so. Says what it changed in changes.
Status apply_lessons(db::Database& db, const std::vector<Lesson>& lessons, uint32_t message_time,
                     std::vector<std::string>& changes);

}  // namespace zelko::hl7
