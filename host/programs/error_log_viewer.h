// The error-log viewer ("USER", "ERRORLOG", "ERRORLOG"): the installation's error log on the
// whole screen, newest entry first, one row each with the date (in the installation's date
// order) and time, the source, the code in hexadecimal and the text; the chosen entry's
// station, application and whole text below the list. Up, Down, PgUp, PgDn, Home and End
// choose, F5 reads the log again, ESC or Q goes back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/programs/program_registry.h"
#include "host/services/error_log.h"

namespace zelko::programs {

// Rows of the screen that hold entries, and the most entries read.
inline constexpr int kErrorListRows = 17;
inline constexpr size_t kErrorLogShownMax = 5000;

// One entry's row as the list shows it, 80 characters of code page 437.
std::string error_log_row(const services::ErrorLogEntry& entry);

// Draws the screen: the entries from index top on, the one at chosen highlighted.
void draw_error_log(const std::vector<services::ErrorLogEntry>& entries, size_t top, size_t chosen);

ProgramEnd run_error_log_viewer(std::string_view arguments);

}  // namespace zelko::programs
