// Stored report parameters: per-station site settings with plain keys as fallback.
#pragma once

#include <cstdint>

// Information-store keys of the report's parameters.
inline constexpr const char* REPORT_KIND_KEY = "abnormal:parms";   // "%d": 1 critical, 0 abnormal
inline constexpr const char* REPORT_SITE_KEY = "abnormal_report";  // the last destination
inline constexpr const char* DEFAULT_SITE_KEY = "default_site:";
inline constexpr const char* DEFAULT_SCREEN_KEY = "default_screen:";

enum { REPORT_ABNORMAL = 0, REPORT_CRITICAL = 1 };

// 1-4: which key supplied the id; 0 with *unique 0 when none gave a readable value.
int LoadSiteSetting(const char* specific, uint32_t* unique, const char* generic);
int StoreSiteSetting(const char* specific, uint32_t unique, const char* generic);

// The stored report kind: REPORT_CRITICAL when "abnormal:parms" reads as a nonzero number,
// REPORT_ABNORMAL otherwise (missing, zero or not a number).
int StoredReportKind();
