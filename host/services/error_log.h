// The installation's durable error log and trace log, as the host's own code uses them.
// host_log_error and host_trace are the module's doors to the same logs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// Stores an entry as given (its id is ignored), texts with their trailing blanks trimmed;
// host_log_error's door. False when it could not be stored.
bool append_error_entry(const ErrorLogEntry& entry);
// The newest entries first, at most limit of them.
std::vector<ErrorLogEntry> read_error_log(size_t limit);
// The id of the newest entry, 0 when the log is empty.
int64_t newest_error_id();
// The entries after the one with that id, oldest first, looking at the newest limit entries.
std::vector<ErrorLogEntry> errors_since(int64_t id, size_t limit);

// Appends one line with a tag and a text to the data directory's trace log.
void trace_line(std::string_view tag, std::string_view text);

}  // namespace zelko::services
