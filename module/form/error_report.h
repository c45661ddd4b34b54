// Error-log entries and the request to show the error log once the module has returned.
#pragma once

#include <cstdint>

#include "platform/host_core.h"

enum : uint32_t {
  ERROR_LIBRARY_OPEN = 0x80007530u,
  ERROR_FORM_MISSING = 0x80007531u,
  ERROR_CONFIDENTIALITY = 0x85F5E100u,
  ERROR_REPORT_FILE_BASE = 100000000u,  // + errno, with bit 31 set
};

extern ErrorEntry error_entry;  // one module-wide entry, overwritten by each call

void ReportError(const char* source, uint32_t code, const char* text);
void ShowErrorLog();
