/*
 * Collects the read failures and missing records of a run and passes them to the error log without
 * flooding it. ReadFailed judges the status of a read, and RunReadFailed tells afterwards whether
 * any failed. Missing records are logged one by one up to a limit and then only counted, until
 * EndMissingRecords logs the count. The state outlives a run, so ClearRecordReads has to come
 * before the next one.
 */
#include "module/report/record_reads.h"

#include <cstdio>

#include "module/form/error_report.h"
#include "module/report/report_run.h"
#include "platform/record_manager.h"

namespace {

enum { MISSING_LOGGED_MAX = 100, TEXT_SIZE = 128 };

struct RecordReads {
  int failures = 0;  // reads that failed this run; only the first is logged
  int missing_logged = 0;
  // Only the first missing_logged elements are valid, which is why clearing a run resets the
  // counts and not the array.
  uint32_t missing[MISSING_LOGGED_MAX];  // results logged as missing this run
  uint32_t missing_more = 0;             // and how many more were not logged one by one
};
RecordReads reads;

bool AlreadyLogged(uint32_t result_number) {
  for (int i = 0; i < reads.missing_logged; ++i) {
    if (reads.missing[i] == result_number) return true;
  }
  return false;
}

}  // namespace

void ClearRecordReads() {
  reads.failures = 0;
  reads.missing_logged = 0;
  reads.missing_more = 0;
}

bool ReadFailed(int32_t status, const char* file, const char* key_name, uint32_t key) {
  // End of file and a key not found are normal answers of a read, so they do not count as
  // failures.
  if (status == RM_OK || status == RM_END_OF_FILE || status == RM_NOT_FOUND) [[likely]]
    return false;
  // The old value is tested: the first failure is logged, later ones only raise the count.
  if (reads.failures++ == 0) {
    char text[TEXT_SIZE];
    if (key_name != nullptr) {
      std::snprintf(text, sizeof text,
                    "Read of %s (%s %lu) failed with status %ld; the run stopped", file, key_name,
                    static_cast<unsigned long>(key), static_cast<long>(status));
    } else {
      std::snprintf(text, sizeof text, "Read of %s failed with status %ld; the run stopped", file,
                    static_cast<long>(status));
    }
    ReportError(ReportSource(), ERROR_RECORD_READ, text);
  }
  return true;
}

bool RunReadFailed() { return reads.failures != 0; }

int ReadFailures() { return reads.failures; }

void ReportMissingRecord(uint32_t result_number, uint32_t patient_number) {
  if (AlreadyLogged(result_number)) return;
  // The array doubles as the limit: after 100 logged results it is full and no more entries are
  // written.
  if (reads.missing_logged == MISSING_LOGGED_MAX) {
    ++reads.missing_more;
    return;
  }
  reads.missing[reads.missing_logged++] = result_number;
  char text[TEXT_SIZE];
  // Patient number 0 stands for a result whose request was not found, so there is no patient to
  // name.
  if (patient_number == 0) {
    std::snprintf(text, sizeof text, "Result %lu has no request; it is left out of the report",
                  static_cast<unsigned long>(result_number));
  } else {
    std::snprintf(
        text, sizeof text, "Result %lu: its patient %lu is missing; it is left out of the report",
        static_cast<unsigned long>(result_number), static_cast<unsigned long>(patient_number));
  }
  ReportError(ReportSource(), ERROR_RECORD_MISSING, text);
}

void EndMissingRecords() {
  if (reads.missing_more == 0) return;
  char text[TEXT_SIZE];
  std::snprintf(text, sizeof text,
                "%lu more results whose request or patient is missing are left out of the report",
                static_cast<unsigned long>(reads.missing_more));
  ReportError(ReportSource(), ERROR_RECORD_MISSING, text);
  // Reset so that a second call does not log the same count again.
  reads.missing_more = 0;
}
