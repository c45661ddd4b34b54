#include "tests/faults/lab_contents.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "host/db/database.h"
#include "platform/lab_records.h"
#include "tests/support/setup_failure.h"

namespace zelko::testing {
namespace {

// The value is taken right after the check, so this relies on setup_failure not returning.
std::unique_ptr<db::Database> open_database(const std::filesystem::path& database) {
  auto db = db::Database::open(database.string(), /*create=*/false);
  if (!db) setup_failure(db.message());
  return std::move(db.value());
}

// Every row of the query, its columns joined by " | ", after the prefix.
void add_rows(db::Database& db, const std::string& sql, const std::string& prefix,
              std::vector<std::string>& rows) {
  auto s = db.prepare(sql);
  if (!s) setup_failure(s.message());
  while (s->step()) {
    std::string row = prefix;
    for (int c = 0; c < s->column_count(); ++c) {
      // Columns "A" and "B" after the prefix "answer " give "answer A | B".
      row += (c == 0 ? "" : " | ");
      row += std::string(s->column_text(c));
    }
    rows.push_back(std::move(row));
  }
  // The loop ends the same way after the last row and after a failed step. Without this check a
  // read that broke off would pass for a shorter table, and its rows would be reported as lost.
  if (!s->error()) setup_failure(s->error().message());
}

bool has_table(db::Database& db, const std::string& name) {
  auto s = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!s) setup_failure(s.message());
  s->bind(1, name);
  return s->step();
}

// A result's entries as text: procedure code, value, flag word, status and value state each.
std::string entries_text(std::string_view blob, const std::map<int64_t, std::string>& codes) {
  std::string out;
  // Only whole entries are read: the loop stops when fewer bytes than one entry are left, and an
  // empty blob gives an empty text.
  for (size_t at = 0; at + sizeof(ResultEntry) <= blob.size(); at += sizeof(ResultEntry)) {
    ResultEntry e;
    // Copied out because the blob's bytes need not be aligned for a ResultEntry.
    std::memcpy(&e, blob.data() + at, sizeof e);
    const auto code = codes.find(e.proc_number);
    char text[96];
    // A procedure number with no code in the map shows as "?". Code K, value 4.2, flag word 0x10,
    // status 1 and value state 0 give "K 4.200 0010 1 0"; values that agree to three decimals read
    // alike.
    std::snprintf(text, sizeof text, "%s%s %.3f %04X %u %u", out.empty() ? "" : ", ",
                  code == codes.end() ? "?" : code->second.c_str(), static_cast<double>(e.value),
                  e.flag_word, e.entry_status, e.value_state);
    out += text;
  }
  return out;
}

void add_requests(db::Database& db, std::vector<std::string>& rows) {
  // Loaded before the requests are read, so that entries_text can name each entry by its
  // procedure's code instead of its number.
  std::map<int64_t, std::string> codes;
  auto p = db.prepare("SELECT proc_number, code FROM procedures");
  if (!p) setup_failure(p.message());
  while (p->step()) codes[p->column_int(0)] = std::string(p->column_text(1));
  // A request with its patient, its result's entries and its index entries; a request whose
  // result or patient is missing shows so.
  auto s = db.prepare(
      "SELECT q.lab_number, q.request_kind, q.request_flags, q.doctor_code,"
      " COALESCE(p.patient_id, '(no patient ' || q.patient_number || ')'),"
      " r.entry_count, r.entries,"
      " (SELECT group_concat(i.index_kind || '/' || i.index_state || '/' || i.index_date, ' ')"
      "  FROM result_index i WHERE i.result_number = q.result_number)"
      " FROM requests q LEFT JOIN patients p ON p.patient_number = q.patient_number"
      " LEFT JOIN results r ON r.result_number = q.result_number");
  if (!s) setup_failure(s.message());
  while (s->step()) {
    std::string row =
        "request " + std::string(s->column_text(0)) + " | kind " + std::string(s->column_text(1)) +
        " | flags " + std::string(s->column_text(2)) + " | doctor " +
        std::string(s->column_text(3)) + " | patient " + std::string(s->column_text(4)) + " | ";
    // The LEFT JOIN leaves the count null when no result matches. The stored count stands beside
    // the decoded entries, so a count that disagrees with its blob shows in the line.
    row += s->column_is_null(5) ? "(no result)"
                                : std::string(s->column_text(5)) +
                                      " entries: " + entries_text(s->column_blob(6), codes);
    // group_concat over no rows is null, which is how a request without index entries is told
    // apart.
    row += " | index " +
           (s->column_is_null(7) ? std::string("(none)") : std::string(s->column_text(7)));
    rows.push_back(std::move(row));
  }
  if (!s->error()) setup_failure(s->error().message());
  // Results and index entries that no request leads to.
  add_rows(db,
           "SELECT result_number, entry_count FROM results WHERE result_number NOT IN"
           " (SELECT result_number FROM requests)",
           "result without a request ", rows);
  add_rows(db,
           "SELECT index_kind, index_state, index_date FROM result_index WHERE result_number NOT IN"
           " (SELECT result_number FROM requests)",
           "index entry without a request ", rows);
}

}  // namespace

std::string database_integrity(const std::filesystem::path& database) {
  auto db = open_database(database);
  std::vector<std::string> rows;
  add_rows(*db, "PRAGMA integrity_check", "", rows);
  add_rows(*db, "PRAGMA foreign_key_check", "foreign key: ", rows);
  std::string out;
  for (const std::string& row : rows) out += (out.empty() ? "" : "\n") + row;
  return out;
}

void expect_database_whole(const std::filesystem::path& database, FaultCheck& check) {
  const std::string integrity = database_integrity(database);
  // The whole text must equal "ok": a sound file with one broken key gives "ok", then a "foreign
  // key: " line, and fails.
  check.expect(integrity == "ok", "the database is damaged: " + integrity);
}

std::vector<std::string> LabContents::rows_of(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& row : rows) {
    if (row.compare(0, prefix.size(), prefix) == 0) out.push_back(row);
  }
  return out;
}

LabContents read_lab_contents(const std::filesystem::path& database) {
  auto db = open_database(database);
  LabContents contents;
  // An alias, so every query below fills the result that is returned.
  std::vector<std::string>& rows = contents.rows;
  add_rows(*db,
           "SELECT patient_id, last_name, first_name, middle_initial, range_class, range_subclass,"
           " doctor_code, patient_flags, birth_date FROM patients",
           "patient ", rows);
  add_requests(*db, rows);
  add_rows(*db, "SELECT code, name, proc_type, flags, units, decimals, factor FROM procedures",
           "procedure ", rows);
  add_rows(*db,
           "SELECT p.code, r.range_class, r.range_subclass, r.age_from, r.age_to, r.low, r.high,"
           " r.normal_text FROM proc_ranges r JOIN procedures p USING (proc_number)",
           "range ", rows);
  add_rows(*db, "SELECT code, text FROM answers", "answer ", rows);
  add_rows(*db, "SELECT code, kind, family, given, middle, suffix, prefix, source_id FROM doclocs",
           "docloc ", rows);
  // Keep control_id last: the import fixture and the listener test take the text after the last "
  // | " as the message's id.
  add_rows(*db, "SELECT sending_application, sending_facility, control_id FROM hl7_messages",
           "message ", rows);
  add_rows(*db,
           "SELECT p.patient_id, s.message_time FROM hl7_patient_sources s"
           " JOIN patients p USING (patient_number)",
           "patient source ", rows);
  // The problem queue: messages refused and kept.
  if (has_table(*db, "hl7_problems")) {
    // Preparing this without the table would end in setup_failure, hence the test for it; a
    // database that lacks it reads as one with no problems kept. Keep control_id first: the import
    // fixture cuts it out between the prefix and the first " | ".
    add_rows(*db, "SELECT control_id, reason FROM hl7_problems", "problem ", rows);
  }
  // The queries name no order, so sorting is what makes equal contents give equal vectors.
  std::sort(rows.begin(), rows.end());
  return contents;
}

RowDifference compare_rows(const std::vector<std::string>& expected,
                           const std::vector<std::string>& found) {
  // Sorted copies, because set_difference needs sorted input and callers may pass rows in any
  // order.
  std::vector<std::string> a = expected, b = found;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  RowDifference d;
  // Duplicates are counted: expected {A, B} against found {A, A} gives B missing and one A
  // unexpected.
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(d.missing));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(d.unexpected));
  return d;
}

// The limit holds for each list separately, while the heading gives the full count: 7 missing rows
// with the limit at 5 print "7 missing:", five rows and "...". An empty list prints nothing, so an
// empty difference gives an empty text.
std::string RowDifference::text(size_t shown) const {
  std::string out;
  const auto list = [&](const char* what, const std::vector<std::string>& rows) {
    if (rows.empty()) return;
    out += std::to_string(rows.size()) + " " + what + ":\n";
    for (size_t i = 0; i < rows.size() && i < shown; ++i) out += "  " + rows[i] + "\n";
    if (rows.size() > shown) out += "  ...\n";
  };
  list("missing", missing);
  list("unexpected", unexpected);
  return out;
}

}  // namespace zelko::testing
