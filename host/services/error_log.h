// The installation's durable error log and trace log, as the host's own code uses them.
// host_log_error and host_trace are the module's doors to the same logs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/status.h"

namespace zelko::db {
class Installation;
}

namespace zelko::services {

struct ErrorLogEntry {
  int64_t id = 0;
  uint32_t logged_at = 0;  // host clock
  long station = 0;
  std::string app_name;  // code page 437
  int entry_type = 0;
  std::string source;
  uint32_t code = 0;
  std::string text;
};

// Appends an entry to the current installation's error log; false when it could not be stored.
bool log_error(std::string_view source, uint32_t code, std::string_view text);
// The same on an installation that need not be the current one (a spool runner's own).
bool log_error(db::Installation& installation, std::string_view source, uint32_t code,
               std::string_view text);
// Stores an entry as given (its id is ignored), texts with their trailing blanks trimmed;
// host_log_error's door. False when it could not be stored.
bool append_error_entry(const ErrorLogEntry& entry);
// The newest entries first, at most limit of them.
std::vector<ErrorLogEntry> read_error_log(size_t limit);
// The id of the newest entry, 0 when the log is empty.
int64_t newest_error_id();
// The entries after the one with that id, oldest first, looking at the newest limit entries.
std::vector<ErrorLogEntry> errors_since(int64_t id, size_t limit);

// Which entries a reading of the log takes.
struct ErrorLogFilter {
  std::optional<uint32_t> since;      // logged at or after this clock value
  std::optional<std::string> source;  // code page 437, compared without regard to case
};
// Calls visit with each entry the filter takes, newest first.
Status visit_error_log(const ErrorLogFilter& filter,
                       const std::function<void(const ErrorLogEntry&)>& visit);

// One entry as the error-log viewer lists it, in code page 437: date (in the installation's
// date order) and time, the source in 8 columns, the code in hexadecimal in 10, the whole text.
std::string error_log_line(const ErrorLogEntry& entry);
// The heading above such lines.
std::string error_log_heading();
// A code as the log shows it: "0x" and eight hexadecimal digits in capitals.
std::string error_code_text(uint32_t code);
// Code page 437 in UTF-8 with every byte shown as its glyph: a control character in a text
// cannot break the line or reach a terminal reading the log.
std::string glyphs_utf8(std::string_view cp437);

// Appends one line with a tag and a text to the data directory's trace log.
void trace_line(std::string_view tag, std::string_view text);

}  // namespace zelko::services
