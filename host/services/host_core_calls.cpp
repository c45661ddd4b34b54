// The host core services the module calls: paths, names, the clock, the error and trace logs,
// and the end of a module call.
#include <cstring>
#include <string_view>

#include "host/core/clock.h"
#include "host/core/cp437.h"
#include "host/db/installation.h"
#include "host/records/record_files.h"
#include "host/services/error_log.h"
#include "host/services/padded_text.h"
#include "platform/host_core.h"

using zelko::services::field_text;

const char* host_root_path(void) {
  const zelko::db::Installation* installation = zelko::db::current_installation();
  return installation ? installation->root_text() : "";
}

const char* host_data_path(void) {
  const zelko::db::Installation* installation = zelko::db::current_installation();
  return installation ? installation->data_text() : "";
}

const char* host_app_name(void) {
  const zelko::db::Installation* installation = zelko::db::current_installation();
  if (!installation) return nullptr;
  // Eight characters, blank-padded, and a NUL after them for callers that read a C string.
  static char name[9];
  const std::string text = zelko::core::utf8_to_cp437(installation->settings().station.app_name);
  zelko::services::put_padded(name, 8, text);
  name[8] = '\0';
  return name;
}

long host_station_number(void) {
  const zelko::db::Installation* installation = zelko::db::current_installation();
  return installation ? installation->station_number() : 0;
}

uint32_t host_now(void) { return zelko::core::clock_now(); }

int host_end_module(void) {
  try {
    // The module's buffers go with it; walks it left open give up their snapshots.
    zelko::records::unbind_lab_files();
    zelko::records::refresh();
  } catch (...) {
  }
  return 0;
}

void host_trace(const char* tag, const char* text) {
  try {
    zelko::services::trace_line(tag ? tag : "", text ? text : "");
  } catch (...) {
  }
}

int host_log_error(const ErrorLogRequest* request) {
  if (!request || !request->entry) return 1;
  if (request->entry_length != sizeof(ErrorEntry)) return 2;
  try {
    const ErrorEntry& e = *request->entry;
    zelko::services::ErrorLogEntry entry;
    entry.logged_at = zelko::core::clock_now();
    entry.station = host_station_number();
    entry.app_name = std::string(field_text(request->app_name, sizeof request->app_name));
    entry.entry_type = e.entry_type;
    entry.source = std::string(field_text(e.source, sizeof e.source));
    entry.code = e.code;
    entry.text = std::string(field_text(e.text, sizeof e.text));
    return zelko::services::append_error_entry(entry) ? 0 : 3;
  } catch (...) {
    return 3;
  }
}
