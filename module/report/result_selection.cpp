#include "module/report/result_selection.h"

#include <cstring>

#include "module/access/confidentiality.h"
#include "module/access/result_filter.h"
#include "module/entry/module_state.h"
#include "module/form/error_report.h"
#include "module/form/report_form.h"
#include "module/report/lab_buffers.h"
#include "module/report/record_reads.h"
#include "module/report/report_run.h"

bool ResultIsFlagged(uint32_t result_number, int critical) {
  std::memset(&result_buffer, 0, sizeof result_buffer);
  uint32_t key = result_number;
  if (const int32_t status = result_call(RM_GET_EQUAL, &key, 0); status != 0) {
    // Not there: not flagged. A read that failed ends the run (the caller asks RunReadFailed).
    ReadFailed(status, "results", "result", result_number);
    return false;
  }
  // A damaged count never lets a reader past the 300 entries the buffer holds.
  if (result_buffer.entry_count > RESULT_MAX_ENTRIES)
    result_buffer.entry_count = RESULT_MAX_ENTRIES;
  if (ModifyResultRecord(&result_buffer, nullptr) == 0) {
    ReportError(ReportSource(), ERROR_CONFIDENTIALITY, GetConCheckMsg());
    ShowMessage(MESSAGE_INVALID, report_form, 1);
    return false;
  }
  for (int index = 0; index < result_buffer.entry_count; ++index) {
    if (ProcIsFlagged(index, critical)) return true;
  }
  return false;
}

bool ProcIsFlagged(int entry_index, int critical) {
  if (entry_index < 0 || entry_index >= RESULT_MAX_ENTRIES) return false;
  const ResultEntry& entry = result_buffer.entries[entry_index];
  // The entry's own status and flags first: most entries are neither, and only a flagged one
  // needs the catalogue, which then keeps its procedure current for the lines that print it.
  if (entry.entry_status != ENTRY_STATUS_REPORTABLE) return false;
  const uint16_t mask = critical == 1 ? CRITICAL_MASK : ABNORMAL_MASK;
  if ((entry.flag_word & mask) == 0) return false;
  if (proc_select(catalogue_handle, entry.proc_number) != 0) return false;
  int type = 0;
  return proc_get_type(catalogue_handle, &type) == 0 && type != PROC_TYPE_PANEL;
}
