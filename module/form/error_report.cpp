/*
 * Fills the one module-wide error entry and hands the host a request that points to it. The
 * entry's text fields have fixed widths and are filled by width, not ended by a terminator here.
 */
#include "module/form/error_report.h"

#include <cstring>

#include "module/common/fixed_text.h"
#include "module/form/program_entry.h"
#include "platform/menu_shell.h"

ErrorEntry error_entry;

void ReportError(const char* source, uint32_t code, const char* text) {
  const int text_width = static_cast<int>(sizeof error_entry.text);
  CopyJustified(error_entry.source, source, static_cast<int>(sizeof error_entry.source));
  error_entry.code = code;
  std::memset(error_entry.blanks, ' ', sizeof error_entry.blanks);
  if (text != nullptr) {
    const size_t length = std::strlen(text);
    // A text too long for the field loses its beginning, not its end: with a field of 40, a text
    // of 50 characters is copied from index 10.
    const char* tail = length > static_cast<size_t>(text_width) ? text + length - text_width : text;
    CopyJustified(error_entry.text, tail, text_width);
  } else {
    std::memset(error_entry.text, ' ', sizeof error_entry.text);
  }
  error_entry.entry_type = 5;

  ErrorLogRequest request;
  std::memset(&request, 0, sizeof request);
  const char* app = host_app_name();
  if (app != nullptr) {
    // A name that fills app_name gets no terminator; a shorter one is followed by the zeros set
    // above.
    for (size_t i = 0; i < sizeof request.app_name && app[i] != '\0'; ++i) {
      request.app_name[i] = app[i];
    }
  }
  request.entry = &error_entry;
  request.entry_length = sizeof error_entry;
  request.marker = 0xFFFF;
  host_log_error(&request);
}

// The menu shell runs the error-log display once the module has returned.
void ShowErrorLog() {
  filelist_clear();
  PushProgram("USER", "ERRORLOG", "ERRORLOG");
}
