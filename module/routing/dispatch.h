// Handing a finished report to its site: a spool job, or the user's own display.
#pragma once

#include <cstdint>

#include "platform/spooler.h"

enum { DISPATCH_FAILED = 0, DISPATCH_QUEUED = 1, DISPATCH_SHOWN = 2 };

extern ReportFileJob report_file_job;

int DispatchReport(uint32_t site, const char* path, const char* title);
int DispatchToSite(uint32_t site, uint16_t kind, const void* record);
