#include "module/report/report_run.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "module/access/confidentiality.h"
#include "module/common/fixed_text.h"
#include "module/entry/module_state.h"
#include "module/form/entry_problem.h"
#include "module/form/error_report.h"
#include "module/form/report_form.h"
#include "module/form/site_settings.h"
#include "module/report/doctor_table.h"
#include "module/report/lab_buffers.h"
#include "module/report/page_heading.h"
#include "module/report/record_reads.h"
#include "module/report/report_file.h"
#include "module/report/result_lines.h"
#include "module/report/result_selection.h"
#include "module/routing/dispatch.h"

uint32_t report_start = 0;
uint32_t report_end = 0xFFFFFFFFu;

namespace {

enum { CODE_LENGTH = 8, DATE_LENGTH = 10, POLL_EVERY = 10, NO_FIELD = -1 };
constexpr uint32_t LAST_SECOND_OF_DAY = 86399;

// State of the run in progress.
struct RunState {
  int critical = 0;
  uint32_t destination = 0;
  uint32_t poll_counter = 0;
  bool abandoned = false;
  int last_row = 0;           // the last doctor table row printed
  char* form_code = nullptr;  // field 0's text, left-justified
};
RunState run;

DocLocRecord checked_doctor;

// Field 0's own text, which the run left-justifies in place. A screen library that made the
// field narrower than a code gets a copy instead, so that nothing is written past its text.
char* CodeField() {
  static char narrow[CODE_LENGTH + 1];
  char* text = field_get_text(report_form, FIELD_CODE);
  if (text != nullptr && field_width(report_form, FIELD_CODE) >= CODE_LENGTH) return text;
  std::memset(narrow, ' ', CODE_LENGTH);
  if (text != nullptr) std::memcpy(narrow, text, strnlen(text, CODE_LENGTH));
  return narrow;
}

// A copy of a field's text, at most width characters, left-justified to width and ended.
void FieldCopy(int field, char* copy, int width) {
  CopyJustified(copy, field_get_text(report_form, field), width);
  copy[width] = '\0';
}

// 0 when the date field is blank (*clock then untouched), 1 when it parsed, -1 when invalid.
int ParseDateField(int field, uint32_t* clock) {
  char copy[DATE_LENGTH + 1];
  FieldCopy(field, copy, DATE_LENGTH);
  if (trimmed_length(copy, DATE_LENGTH) == 0) return 0;
  uint32_t second = 0;
  return date_parse(copy, DATE_LENGTH, 0, 0, 2, clock, &second) == 0 ? 1 : -1;
}

// The field that failed last, or NO_FIELD; every check runs.
int ValidateForm() {
  int error_field = NO_FIELD;
  ShowMessage(MESSAGE_CHECKING, report_form, 0);
  ClearEntryProblem();

  char* code = run.form_code = CodeField();
  left_justify(code, CODE_LENGTH);
  if (trimmed_length(code, CODE_LENGTH) != 0 && docloc_lookup(code, &checked_doctor) != 0) {
    error_field = FIELD_CODE;
    NoteEntryProblem(FIELD_CODE, ENTRY_UNKNOWN_CODE);
  }

  report_start = 0;
  if (ParseDateField(FIELD_START_DATE, &report_start) < 0) {
    error_field = FIELD_START_DATE;
    NoteEntryProblem(FIELD_START_DATE, ENTRY_NOT_A_DATE);
  }
  report_end = 0xFFFFFFFFu;
  switch (ParseDateField(FIELD_END_DATE, &report_end)) {
    case -1:
      error_field = FIELD_END_DATE;
      NoteEntryProblem(FIELD_END_DATE, ENTRY_NOT_A_DATE);
      break;
    case 1:
      report_end += LAST_SECOND_OF_DAY;
      break;
    default:
      break;
  }
  if (error_field == NO_FIELD && report_end < report_start) {
    error_field = FIELD_END_DATE;
    NoteEntryProblem(FIELD_END_DATE, ENTRY_DATES_REVERSED);
  }

  const char* marker = field_get_text(report_form, FIELD_CRITICAL);
  run.critical = marker != nullptr && static_cast<unsigned char>(marker[0]) == CHECK_MARK;

  char site_name[SITE_NAME_LENGTH + 1];
  FieldCopy(FIELD_SITE, site_name, SITE_NAME_LENGTH);
  if (site_find_name(sites_handle, site_name, SITE_NAME_LENGTH) != 0) {
    error_field = FIELD_SITE;
    NoteEntryProblem(FIELD_SITE, ENTRY_UNKNOWN_SITE);
  } else {
    site_get_unique(sites_handle, &run.destination);
  }
  return error_field;
}

// Polls the keyboard on every tenth record of both passes; true when ESC abandons the run.
bool EscapePressed() {
  if (run.poll_counter++ % POLL_EVERY != 0 || !key_ready()) return false;
  if (key_read() != KEY_ESC) return false;
  run.abandoned = true;
  return true;
}

// The text "%ld" of the count; shown for every record, so made without the printf machinery.
void ShowCount(int field, long count) {
  char text[24];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text - 1, count);
  *end.ptr = '\0';
  field_set_text(report_form, text, field);
  field_redraw(report_form, field);
}

void CollectRows(const char* form_code) {
  const char* patient_code = patient_buffer.doctor_code;
  const char* request_code = request_buffer.doctor_code;
  const bool patient_blank = IsBlankText(patient_code, CODE_LENGTH);
  const bool request_blank = IsBlankText(request_code, CODE_LENGTH);
  const bool form_blank = IsBlankText(form_code, CODE_LENGTH);
  if (!patient_blank && (form_blank || CompareDoctorCodes(form_code, patient_code) == 0)) {
    AddDoctorEntry(patient_code);
  }
  if (!request_blank && CompareDoctorCodes(request_code, patient_code) != 0 &&
      (form_blank || CompareDoctorCodes(form_code, request_code) == 0)) {
    AddDoctorEntry(request_code);
  }
  if (patient_blank && request_blank && form_blank) AddDoctorEntry(request_code);
}

void ScanResultIndex(const char* form_code) {
  long scanned = 0;
  unsigned char key[6] = {2, 2};
  std::memcpy(key + 2, &report_start, sizeof report_start);
  int32_t status = result_index_call(RM_GET_GE, key, 2);
  for (; status == 0 && result_index_buffer.index_kind == 2 &&
         result_index_buffer.index_state == 2 && result_index_buffer.index_date <= report_end;
       status = result_index_call(RM_GET_NEXT, key, 2)) {
    if (EscapePressed()) return;
    ShowCount(FIELD_SCANNED, ++scanned);
    uint32_t result_number = result_index_buffer.result_number;
    if (!ResultIsFlagged(result_number, run.critical)) {
      if (RunReadFailed()) return;
      continue;
    }
    status = request_call(RM_GET_EQUAL, &result_number, 4);
    if (status != 0) {
      if (ReadFailed(status, "requests", "result", result_number)) return;
      ReportMissingRecord(result_number, 0);
      continue;
    }
    uint32_t patient_number = request_buffer.patient_number;
    status = patient_call(RM_GET_EQUAL, &patient_number, 4);
    if (status != 0) {
      if (ReadFailed(status, "patients", "patient", patient_number)) return;
      ReportMissingRecord(result_number, patient_number);
      continue;
    }
    CollectRows(form_code);
  }
  ReadFailed(status, "result index", nullptr, 0);
}

// Stops at ESC, at a read that fails and at a write that failed.
void PrintRows() {
  const int failures = ReadFailures();
  long printed = 0;
  char previous_code[CODE_LENGTH];
  for (int i = 0; i < DoctorTableRows(); ++i) {
    if (EscapePressed()) break;
    const DoctorEntry* row = DoctorTableRow(i);
    if (i > 0 && CompareDoctorCodes(row->doctor_code, previous_code) != 0) {
      ReportNewPage();
      ++page_number;
      line_count = 1;
    }
    std::memcpy(previous_code, row->doctor_code, CODE_LENGTH);
    run.last_row = i;
    PrintDoctorEntry(i, run.critical);
    ShowCount(FIELD_PRINTED, ++printed);
    if (ReadFailures() != failures || ReportWriteError() != 0) break;
  }
}

// The last lines of a report that a run ended before its end: an empty line and the notice,
// under the heading of the last row printed when they begin a page.
void PrintIncompleteLine() {
  line_buffer[0] = '\0';
  PrintLine(run.last_row, run.critical);
  std::snprintf(line_buffer, sizeof line_buffer, "%s", REPORT_INCOMPLETE_LINE);
  PrintLine(run.last_row, run.critical);
}

// A report that could not be written whole is never handed on.
void DiscardUnwritten(int error) {
  const uint32_t code = (static_cast<uint32_t>(error) + ERROR_REPORT_FILE_BASE) | 0x80000000u;
  char text[PATH_SIZE + 40];
  std::snprintf(text, sizeof text, "report file not written whole: %s", ReportFilePath());
  ReportError(ReportSource(), code, text);
  unlink(ReportFilePath());
  ShowMessage(MESSAGE_NOT_MADE, report_form, 2);
}

void Dispatch() {
  const char* title = run.critical == 1 ? CRITICAL_REPORT_TITLE : ABNORMAL_REPORT_TITLE;
  switch (DispatchReport(run.destination, ReportFilePath(), title)) {
    case DISPATCH_SHOWN:
      form_exit(report_form);
      break;
    case DISPATCH_QUEUED:
      ShowMessage(MESSAGE_QUEUED, report_form, 1);
      break;
    default:
      ShowMessage(MESSAGE_NOT_MADE, report_form, 2);
      break;
  }
}

// The end of a run whose file is written whole: deleted when it holds nothing or nobody is to
// see it, else handed to its site.
void HandOn(bool nothing_printed, bool own_screen) {
  if (RunReadFailed()) {
    ShowMessage(MESSAGE_NOT_MADE, report_form, 2);
    if (nothing_printed || !own_screen) {
      unlink(ReportFilePath());
      return;
    }
    Dispatch();
    return;
  }
  uint32_t screen_site = 0;
  if (nothing_printed ||
      (run.abandoned && LoadSiteSetting("", &screen_site, "default_screen:") == 0)) {
    unlink(ReportFilePath());
    ShowMessage(MESSAGE_NOTHING_PRINTED, report_form, 2);
    return;
  }
  // An abandoned run shows what it found on the user's own screen.
  if (run.abandoned) run.destination = screen_site;
  Dispatch();
}

}  // namespace

const char* ReportSource() {
  static const char unnamed[] = "        ";
  if (host_context == nullptr || host_context->names == nullptr) return unnamed;
  return host_context->names->module_name;
}

void RunReport() {
  run = RunState{};
  const int error_field = ValidateForm();
  if (error_field != NO_FIELD) {
    form_goto_field(report_form, error_field);
    ShowMessage(MESSAGE_INVALID, report_form, 2);
    ShowEntryProblem();
    return;
  }

  ShowMessage(MESSAGE_SCANNING, report_form, 0);
  field_set_text(report_form, "", FIELD_SCANNED);
  field_set_text(report_form, "", FIELD_PRINTED);
  form_update_fields(report_form);
  info_put("abnormal:parms", run.critical == 1 ? "1" : "0");
  StoreSiteSetting("abnormal_report", run.destination, "default_site:");

  const char* tech_code = nullptr;
  bool trace = false;
  if (host_context != nullptr) {
    if (host_context->technologist != nullptr) tech_code = host_context->technologist->tech_code;
    trace = host_context->options != nullptr && host_context->options->trace_level >= 2;
  }
  if (SetConCheckInfo(run.destination, tech_code, &sites_handle, true, trace) == 0) {
    ReportError(ReportSource(), ERROR_CONFIDENTIALITY, GetConCheckMsg());
    ShowMessage(MESSAGE_INVALID, report_form, 1);
    return;
  }

  ClearDoctorTable();
  ClearRecordReads();
  ScanResultIndex(run.form_code);
  EndMissingRecords();
  // A failed read is never taken for the end of the records: only the user's own screen is shown
  // what was found before it, and told that it is incomplete.
  const bool own_screen = (conCheckFlags & CON_USERDISP) != 0;
  if (RunReadFailed() && (DoctorTableRows() == 0 || !own_screen)) {
    ShowMessage(MESSAGE_NOT_MADE, report_form, 2);
    return;
  }
  if (DoctorTableRows() == 0) {
    ShowMessage(MESSAGE_NO_MATCH, report_form, 2);
    form_goto_first(report_form);
    return;
  }

  if (OpenReportFile() == nullptr) {
    const uint32_t code = (static_cast<uint32_t>(errno) + ERROR_REPORT_FILE_BASE) | 0x80000000u;
    ReportError(ReportSource(), code, "unique filename");
    ShowMessage(MESSAGE_NOT_MADE, report_form, 2);
    return;
  }
  ReportControl(REPORT_FILE_START);
  page_number = 1;
  line_count = 1;
  PrintRows();
  const bool nothing_printed = page_number == 1 && line_count == 1;
  if (!nothing_printed && (run.abandoned || RunReadFailed())) PrintIncompleteLine();
  ReportNewPage();
  if (const int error = CloseReportFile(); error != 0) {
    DiscardUnwritten(error);
    return;
  }
  HandOn(nothing_printed, own_screen);
  ClearDoctorTable();
}
