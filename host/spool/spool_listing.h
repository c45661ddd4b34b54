// The spool queue as people read it: `zelko spool list` prints it as a table, the station's
// spool queue screen (host/programs/spool_queue_screen.h) draws the same columns. Texts are UTF-8;
// times are in the installation's date order, so the current installation must be open.
#pragma once

#include <string>
#include <vector>

#include "host/spool/spool_queue.h"

namespace zelko::spool {

// One job's columns.
struct JobListRow {
  std::string id, state, attempts, queued, updated, site, title;
  std::string reason;  // for a waiting job, with the time of its next try
};

JobListRow job_list_row(const SpoolJob& job);

// A date and time ("03/16/26 10:30" in month/day/year order); empty for 0.
std::string clock_text(uint32_t clock);

// A heading line and one line per job, each column as wide as its widest text, the reason
// last and whole.
std::vector<std::string> job_table(const std::vector<SpoolJob>& jobs);

}  // namespace zelko::spool
