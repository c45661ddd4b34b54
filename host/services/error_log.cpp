/*
 * Stores entries in the installation's error_log table, reads them back as entries or display
 * lines, and appends lines to the trace file. Table writes meet in append_entry: log_error builds
 * an entry from the clock and the installation's settings, while append_error_entry passes one on
 * as given. The readers share kEntryColumns and entry_from_row and query by entry_id, newest
 * first. A failed write or read shows only as false or a shorter result, except in
 * visit_error_log, which returns a Status; trace_line reports nothing.
 */
#include "host/services/error_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/core/clock.h"
#include "host/core/cp437.h"
#include "host/core/file_modes.h"
#include "host/db/installation.h"
#include "host/db/sql_dialect.h"
#include "host/screen/toolkit.h"
#include "host/services/padded_text.h"
#include "host/services/service_db.h"
#include "platform/dates.h"

namespace zelko::services {
namespace {

// Entries the host writes itself; the module's entries say the same.
constexpr int kEntryType = 5;

// The screen toolkit stands below the error log and cannot name it: its damaged libraries, menu
// bars and form definitions are logged here from the moment the host library is loaded.
[[maybe_unused]] const bool kToolkitLogsHere = (screen::set_fault_log(&log_error), true);

constexpr size_t kSourceWidth = 8;
constexpr size_t kCodeWidth = 10;

// entry_from_row reads these columns by position, so the order here and there must match.
constexpr const char* kEntryColumns =
    "SELECT entry_id, logged_at, station, app_name, entry_type, source, code, text FROM error_log";

ErrorLogEntry entry_from_row(db::Statement& s) {
  ErrorLogEntry e;
  e.id = s.column_int(0);
  e.logged_at = static_cast<uint32_t>(s.column_int(1));
  e.station = static_cast<long>(s.column_int(2));
  e.app_name = std::string(s.column_text(3));
  e.entry_type = static_cast<int>(s.column_int(4));
  e.source = std::string(s.column_text(5));
  e.code = static_cast<uint32_t>(s.column_int(6));
  e.text = std::string(s.column_text(7));
  return e;
}

// Both buffers hold eight characters and a NUL, while the length passed leaves the NUL out: hence
// 9 and 8. Formats 1 and 2 give texts such as "03/05/24" and "14:07:09".
std::string date_and_time(uint32_t clock) {
  char date[9] = {};
  if (date_format(clock, 1, 0, 0, date, 8) != 0) std::snprintf(date, sizeof date, "%s", "????????");
  char time[9] = {};
  time_format(clock, 2, 0, time, 8);
  return std::string(date) + " " + time;
}

}  // namespace

std::string glyphs_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    core::append_utf8(out, core::cp437_to_unicode(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string error_code_text(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", code);
  return text;
}

std::string error_log_line(const ErrorLogEntry& e) {
  return date_and_time(e.logged_at) + " " + padded(e.source, kSourceWidth) + " " +
         padded(error_code_text(e.code), kCodeWidth) + " " + e.text;
}

// Date and Time each fill nine columns, eight for the value and one blank, to stand above what
// date_and_time writes.
std::string error_log_heading() {
  return "Date     Time     " + padded("Source", kSourceWidth) + " " + padded("Code", kCodeWidth) +
         " Text";
}

// visit runs while the query is still being stepped, so entries already passed to it stay visited
// if a later row fails; the returned Status tells.
Status visit_error_log(const ErrorLogFilter& filter,
                       const std::function<void(const ErrorLogEntry&)>& visit) {
  auto db = service_db();
  if (!db) return db.status();
  // Unset conditions match every entry, so that one statement serves every filter.
  CachedStatement s(**db, std::string(kEntryColumns) +
                              " WHERE (CAST(?1 AS BIGINT) IS NULL OR logged_at >= ?1)"
                              " AND (CAST(?2 AS TEXT) IS NULL OR " +
                              db::nocase_equals(**db, "source", "?2") + ") ORDER BY entry_id DESC");
  if (!s.ok()) return s.status();
  if (filter.since) {
    s->bind(1, *filter.since);
  } else {
    s->bind_null(1);
  }
  if (filter.source) {
    // append_entry stores sources trimmed, so the filter text is trimmed the same way to match
    // them.
    s->bind(2, trim_trailing(*filter.source));
  } else {
    s->bind_null(2);
  }
  while (s->step()) visit(entry_from_row(*s));
  return s->error();
}

namespace {

// The id is left out of the INSERT, so the database assigns it; reading newest first relies on
// these numbers growing.
bool append_entry(db::Installation& installation, const ErrorLogEntry& entry) {
  auto stmt = installation.db().cached(
      "INSERT INTO error_log (logged_at, station, app_name, entry_type, source, code, text)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!stmt) return false;
  db::Statement& s = **stmt;
  s.bind(1, entry.logged_at).bind(2, static_cast<int64_t>(entry.station));
  s.bind(3, trim_trailing(entry.app_name)).bind(4, entry.entry_type);
  s.bind(5, trim_trailing(entry.source)).bind(6, entry.code).bind(7, trim_trailing(entry.text));
  return s.run().is_ok();
}

}  // namespace

bool append_error_entry(const ErrorLogEntry& entry) {
  db::Installation* installation = db::current_installation();
  return installation && append_entry(*installation, entry);
}

bool log_error(db::Installation& installation, std::string_view source, uint32_t code,
               std::string_view text) {
  ErrorLogEntry entry;
  entry.logged_at = core::clock_now();
  entry.station = installation.station_number();
  // The setting is converted from UTF-8 to the log's code page; source and text are stored as
  // passed, so callers hand those over in code page 437 already.
  entry.app_name = core::utf8_to_cp437(installation.settings().station.app_name);
  entry.entry_type = kEntryType;
  entry.source = std::string(source);
  entry.code = code;
  entry.text = std::string(text);
  return append_entry(installation, entry);
}

bool log_error(std::string_view source, uint32_t code, std::string_view text) {
  db::Installation* installation = db::current_installation();
  return installation && log_error(*installation, source, code, text);
}

// Ordered by id, not by time, so a clock set back does not reorder entries. A failure midway
// returns what was read up to then.
std::vector<ErrorLogEntry> read_error_log(size_t limit) {
  std::vector<ErrorLogEntry> entries;
  db::Installation* installation = db::current_installation();
  if (!installation || limit == 0) return entries;
  CachedStatement s(installation->db(),
                    std::string(kEntryColumns) + " ORDER BY entry_id DESC LIMIT ?1");
  if (!s.ok()) return entries;
  s->bind(1, static_cast<int64_t>(limit));
  while (s->step()) entries.push_back(entry_from_row(*s));
  return entries;
}

// 0 also comes back when there is no current installation or the log cannot be read.
int64_t newest_error_id() {
  const std::vector<ErrorLogEntry> newest = read_error_log(1);
  return newest.empty() ? 0 : newest.front().id;
}

// read_error_log gives newest first, so walking it backwards yields oldest first. With ids 1 to 9,
// id 4 and limit 3 the result is 7, 8, 9: entries 5 and 6 lie beyond the limit.
std::vector<ErrorLogEntry> errors_since(int64_t id, size_t limit) {
  const std::vector<ErrorLogEntry> entries = read_error_log(limit);
  std::vector<ErrorLogEntry> since;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->id > id) since.push_back(*it);
  }
  return since;
}

void trace_line(std::string_view tag, std::string_view text) {
  db::Installation* installation = db::current_installation();
  if (!installation) return;
  const core::CivilTime t = core::civil_from_clock(core::clock_now());
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d %ld ", t.year, t.month, t.day,
                t.hour, t.minute, t.second, installation->station_number());
  std::string line = stamp;
  line += glyphs_utf8(tag);
  line += ": ";
  line += glyphs_utf8(text);
  line += '\n';

  const std::string path = (installation->data_dir() / core::kTraceFile).string();
  const int fd = core::open_data_file(path, O_WRONLY | O_APPEND, installation->data_file_mode());
  if (fd < 0) return;
  // One write per line: lines of several stations appending at once do not mix.
  const char* p = line.data();
  size_t left = line.size();
  // The loop goes round again when a write takes only part of the line. An interrupted write is
  // repeated from the same place; another failure drops the rest of the line.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace zelko::services
