// What the report costs without the record manager and the module: the report's reads written
// straight against the installation's database, for the report benchmark's baselines and for
// checking a generated lab against the module's own report.
//
// direct_report_reads makes the same reads the report makes, in the same order: a stepping
// cursor over the result index, prepared point reads of each result, request and patient, the
// confidential entries removed and the flags tested in C++, the (patient, doctor) rows kept in
// the report's order, then for every row the patient's requests, their results and index
// entries read again, with no formatting. streaming_report_rows asks for the same rows with one
// SQL join, the result test run inside the query, which is the least this storage allows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/db/database.h"

namespace zelko::bench_lab {

struct ReportQuery {
  bool critical = false;              // the critical report; else the abnormal one
  bool confidential_allowed = false;  // the destination may receive confidential results
  uint32_t start = 0;                 // first second of the range
  uint32_t end = 0xFFFFFFFFu;         // last second of the range
  std::string doctor;                 // the form's code; empty for every doctor
};

struct ReportRow {
  uint32_t patient = 0;
  std::string doctor;  // as stored in the patient or request record, trailing blanks trimmed
  bool operator==(const ReportRow&) const = default;
};

struct BaselineResult {
  std::vector<ReportRow> rows;  // in the report's order: by folded code, then first finding
  uint64_t scanned = 0;         // index entries examined
  uint64_t requests = 0;        // request blocks the printing pass would print
  uint64_t lines = 0;           // result lines the printing pass would print
};

// Both read through the given connection, which should be one of their own (read-only is
// enough); they prepare their statements on it each time they are called.
Result<BaselineResult> direct_report_reads(db::Database& db, const ReportQuery& query);
// Fills rows and scanned only: the join yields nothing for the printing pass.
Result<BaselineResult> streaming_report_rows(db::Database& db, const ReportQuery& query);

}  // namespace zelko::bench_lab
