// The queuing side of the print spooler: what spool_begin_job and spool_add_file put into the
// spool_jobs table, and the list of jobs `zelko spool list` prints.
// Delivery (claiming, printing, retrying) is spool_queue.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/db/database.h"
#include "host/spool/spool_queue.h"
#include "platform/spooler.h"

namespace zelko::spool {

// A job as a station hands it over. Texts are code page 437 without trailing blanks.
struct JobSubmission {
  uint32_t site = 0;
  std::string description;  // the header's 16 bytes
  uint32_t station = 0;
  std::string app_name;   // the header's 8 bytes
  std::string module_id;  // the header's 8 bytes
  std::string tech_code;  // 4 characters
  uint16_t kind = JOB_KIND_REPORT_FILE;
  std::string record;  // the job record's bytes as given
  std::string path;    // kind 4: the report file
  std::string title;
};

// Stores the job as 'queued' at the current host time and returns its id. The insert is one
// statement: several stations may queue at once, each waiting its turn on the busy time-out.
Result<int64_t> queue_job(db::Database& db, const JobSubmission& job);
// Removes a job still queued, for a handle closed before its job was ended; a job a runner has
// taken up stays.
Status withdraw_job(db::Database& db, int64_t id);

// Checks a kind-4 job record: a path ending with a NUL within its 80 bytes that names an
// existing regular file (not a link) in the installation's TEMP directory, and a title ending
// with a NUL within its 128.
Status check_report_file_job(const ReportFileJob& job);

// The current installation's jobs in the order they were queued, with their sites' names.
Result<std::vector<SpoolJob>> list_spool_jobs(const JobFilter& filter = {});

// Host extensions of the spool_ operations.
// The text of the handle's last failure; empty when there was none or the handle is unknown.
std::string spool_error(SpoolHandle handle);
// The id of the job the handle's last spool_add_file queued; 0 when none.
int64_t spool_last_job(SpoolHandle handle);

}  // namespace zelko::spool
