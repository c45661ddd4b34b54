// Reports that do not reach their site: a failed job, or one still waiting longer than the
// installation's alert time after it was queued (spool.alert_minutes; a critical report's
// spool.critical_alert_minutes). Each is written to the error log once, and the stations'
// status line counts them until they are delivered or purged. Spool runners look after every
// pass and stations whenever they wait for a key, so that a job that no runner takes is told
// about all the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/db/installation.h"
#include "host/spool/spool_queue.h"

namespace zelko::spool {

struct UndeliveredReports {
  int count = 0;                  // not delivered now, told before or not
  std::vector<std::string> told;  // the error-log texts written this time, UTF-8
};

// The installation's alert times.
AlertTimes alert_times(const core::Settings& settings);

// Writes an error-log entry for every undelivered job nobody was told about yet, and counts
// the undelivered ones. The entries are written with the marks that say they were.
Result<UndeliveredReports> note_undelivered_reports(db::Installation& installation, uint32_t now);

// "1 report not delivered", "3 reports not delivered"; empty for 0.
std::string undelivered_text(int count);

// While on, the station notes undelivered reports whenever it waits for a key and the queue
// or the minute has changed since it last looked, and shows their number on the status line.
void watch_undelivered_reports(bool on);

}  // namespace zelko::spool
