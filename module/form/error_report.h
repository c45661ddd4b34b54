// Error-log entries and the request to show the error log once the module has returned, and
// every code the module writes: the module's side of the error log's one table (the host's is
// host/core/error_codes.h; no code stands on both).
#pragma once

#include <cstdint>

#include "platform/host_core.h"

enum : uint32_t {
  ERROR_LIBRARY_OPEN = 0x80007530u,     // a screen library of the module cannot be opened
  ERROR_FORM_MISSING = 0x80007531u,     // a screen library lacks the form the module loads
  ERROR_RECORD_READ = 0x80007538u,      // a record read failed: the run stopped
  ERROR_RECORD_MISSING = 0x80007539u,   // a result's request or patient is missing
  ERROR_CONFIDENTIALITY = 0x85F5E100u,  // the confidentiality check failed (the text says why)
  ERROR_REPORT_FILE_BASE = 100000000u,  // + errno, with bit 31 set: the report file failed
};

// The codes above, but the report file's (ERROR_REPORT_FILE_BASE + errno, bit 31 set).
inline constexpr uint32_t MODULE_ERROR_CODES[] = {ERROR_LIBRARY_OPEN, ERROR_FORM_MISSING,
                                                  ERROR_RECORD_READ, ERROR_RECORD_MISSING,
                                                  ERROR_CONFIDENTIALITY};

extern ErrorEntry error_entry;  // one module-wide entry, overwritten by each call

void ReportError(const char* source, uint32_t code, const char* text);
void ShowErrorLog();
