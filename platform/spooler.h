// The print spooler: durable jobs for printer and FAX sites.
#pragma once

#include "platform/api.h"

typedef uint32_t SpoolHandle;

enum : uint16_t { JOB_KIND_REPORT_FILE = 4 };

#pragma pack(push, 1)
struct SpoolJobHeader {
  char description[16];  // blanks
  uint32_t station_number;
  char app_name[8];   // not NUL-terminated
  char module_id[8];  // not NUL-terminated, blank-padded
};
ZELKO_CHECK_OFFSET(SpoolJobHeader, station_number, 16);
ZELKO_CHECK_OFFSET(SpoolJobHeader, app_name, 20);
ZELKO_CHECK_OFFSET(SpoolJobHeader, module_id, 28);
ZELKO_CHECK_SIZE(SpoolJobHeader, 36);

// Job record of kind 4: a report text file with a title.
struct ReportFileJob {
  char path[80];    // NUL-terminated, at most 79 characters
  char title[128];  // NUL-terminated
};
ZELKO_CHECK_OFFSET(ReportFileJob, title, 80);
ZELKO_CHECK_SIZE(ReportFileJob, 208);
#pragma pack(pop)

ZELKO_API int spool_open(SpoolHandle* handle);
// Starts a job for the site; tech_code points to 4 characters. 0 = accepted.
ZELKO_API int spool_begin_job(SpoolHandle handle, uint32_t site_unique,
                              const SpoolJobHeader* header, const char* tech_code, int reserved);
// Adds the job record of the kind (kind 4: a ReportFileJob) and queues the job. 0 = queued.
ZELKO_API int spool_add_file(SpoolHandle handle, uint16_t kind, const void* record);
// Ends the job; a job without a file is dropped. 0 when the job was queued.
ZELKO_API int spool_end_job(SpoolHandle handle);
// Closes the handle; a job queued on it and not ended is withdrawn.
ZELKO_API void spool_close(SpoolHandle handle);
