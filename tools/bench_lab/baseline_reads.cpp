/*
 * Finds the (patient, doctor) rows whose results carry flagged entries in a date range, either by
 * separate reads or by one join. Each call first loads the procedure catalogue; a result's entry
 * blob then goes through read_entries, which drops what the destination may not receive, and
 * entry_flagged, which tests status and flag bits. Results that pass go to RowTable, which turns
 * the patient's and the request's doctor codes into ordered rows without repeats. The separate
 * reads then walk the finished rows once more to count requests and lines.
 */
#include "tools/bench_lab/baseline_reads.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>

#include "platform/catalogue.h"
#include "platform/lab_records.h"

namespace zelko::bench_lab {
namespace {

// Both bits of the critical mask, 0x0800 and 0x0040, also lie in the abnormal mask, so an entry
// that counts for the critical report counts for the abnormal one too.
constexpr uint16_t kAbnormalMask = 0xCFC0;
constexpr uint16_t kCriticalMask = 0x0840;

// The catalogue as far as the test of a result needs it, read once per call.
struct Procedures {
  std::array<int, 65536> type{};  // 0: no such procedure
  std::array<bool, 65536> confidential{};
  std::array<bool, 65536> panel_confidential{};  // a panel with a confidential member
  std::map<uint16_t, std::vector<uint16_t>> members;
};

Result<std::unique_ptr<Procedures>> load_procedures(db::Database& db) {
  // On the heap, because with a four-byte int the three arrays take 393,216 bytes, a lot to ask of
  // a stack.
  auto procs = std::make_unique<Procedures>();
  auto p = db.prepare("SELECT proc_number, proc_type, flags FROM procedures");
  if (!p) return p.status();
  while (p->step()) {
    const auto n = static_cast<uint16_t>(p->column_int(0));
    procs->type[n] = static_cast<int>(p->column_int(1));
    procs->confidential[n] = (p->column_int(2) & PROC_CONFIDENTIAL) != 0;
  }
  // step() gives false both at the end of the rows and on a failure; error() tells them apart, and
  // it tests false when something went wrong.
  if (!p->error()) return p->error();
  // Must come after the procedures: a panel is marked through its members' confidential bits,
  // which the first query fills.
  auto m = db.prepare("SELECT panel, member FROM panel_members ORDER BY panel, position");
  if (!m) return m.status();
  while (m->step()) {
    const auto panel = static_cast<uint16_t>(m->column_int(0));
    const auto member = static_cast<uint16_t>(m->column_int(1));
    procs->members[panel].push_back(member);
    if (procs->confidential[member]) procs->panel_confidential[panel] = true;
  }
  if (!m->error()) return m->error();
  return procs;
}

struct Entry {
  uint16_t proc;
  uint8_t status;
  uint16_t flags;
};

// A result's entries as the report sees them: when the destination may not receive
// confidential results, a confidential procedure goes, and a panel with a confidential member
// goes with every entry of its members, wherever they stand.
int read_entries(const Procedures& procs, bool confidential_allowed, const void* blob, size_t bytes,
                 int64_t count, std::array<Entry, RESULT_MAX_ENTRIES>& out) {
  // The count is cut to what the array holds and to the whole 15-byte entries in the blob: a count
  // of 9 over 120 bytes gives 8.
  const int n = static_cast<int>(
      std::min<int64_t>({count, RESULT_MAX_ENTRIES, static_cast<int64_t>(bytes / 15)}));
  const auto* at = static_cast<const unsigned char*>(blob);
  for (int i = 0; i < n; ++i, at += 15) {
    // Entries stand 15 bytes apart, so the 16-bit fields are often misaligned and are copied with
    // memcpy instead of read through a pointer.
    std::memcpy(&out[i].proc, at, 2);
    out[i].status = at[2];
    std::memcpy(&out[i].flags, at + 8, 2);
  }
  if (confidential_allowed) return n;
  std::unordered_set<uint16_t> removed;
  for (int i = 0; i < n && out[i].proc != 0; ++i) {
    const uint16_t proc = out[i].proc;
    // A panel is judged by its members, not by its own confidential bit. at() finds the panel
    // because the mark is set only after a member has been stored for it.
    if (procs.type[proc] == PROC_TYPE_PANEL && procs.panel_confidential[proc]) {
      removed.insert(proc);
      for (uint16_t member : procs.members.at(proc)) removed.insert(member);
    } else if (procs.type[proc] != PROC_TYPE_PANEL && procs.confidential[proc]) {
      removed.insert(proc);
    }
  }
  if (removed.empty()) return n;
  // In the bench catalogue, entries 105, 82, 83, 84 and 5 come down to 5 alone: 84 is
  // confidential, so panel 105 goes with its three members. The order of what stays is kept, and
  // slots past the returned count must not be read.
  const auto kept = std::remove_if(out.begin(), out.begin() + n,
                                   [&](const Entry& e) { return removed.count(e.proc) != 0; });
  return static_cast<int>(kept - out.begin());
}

// Unknown procedures and panels don't count, nor do entries in another status; the rest need one
// bit of the chosen mask.
bool entry_flagged(const Procedures& procs, const Entry& e, bool critical) {
  const int type = procs.type[e.proc];
  if (type == 0 || type == PROC_TYPE_PANEL || e.status != ENTRY_STATUS_REPORTABLE) return false;
  return (e.flags & (critical ? kCriticalMask : kAbnormalMask)) != 0;
}

// The key by which doctor codes are compared and sorted: eight characters, ASCII letters made
// small, short codes filled with blanks and longer ones cut. SMITHJ and smithj both become smithj
// with two blanks; an empty code becomes eight blanks, which sorts before letters and digits.
std::string folded(std::string_view code) {
  std::string key(8, ' ');
  for (size_t i = 0; i < code.size() && i < 8; ++i) {
    char c = code[i];
    key[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

// The (patient, doctor) rows in the report's order and without repeats.
class RowTable {
 public:
  void add(uint32_t patient, std::string_view doctor) {
    // Repeats are found by folded code and patient, so a second spelling of the same code adds no
    // row and the first spelling found stays.
    Bucket& b = buckets_[folded(doctor)];
    if (b.patients.insert(patient).second) b.rows.push_back({patient, std::string(doctor)});
  }
  // The report's doctor filter, with P the patient's code, R the request's and F the form's.
  void collect(uint32_t patient, std::string_view p, std::string_view r, std::string_view f) {
    // With P ADAMSB, R smithj and no form code the patient gets two rows; with F SMITHJ only the
    // second. When patient and request both lack a code, the row has an empty doctor and is added
    // only if no filter is set.
    const bool any = f.empty();
    if (!p.empty() && (any || folded(f) == folded(p))) add(patient, p);
    if (!r.empty() && folded(r) != folded(p) && (any || folded(f) == folded(r))) add(patient, r);
    if (p.empty() && r.empty() && any) add(patient, r);
  }
  std::vector<ReportRow> rows() const {
    std::vector<ReportRow> all;
    for (const auto& [code, bucket] : buckets_) {
      all.insert(all.end(), bucket.rows.begin(), bucket.rows.end());
    }
    return all;
  }

 private:
  struct Bucket {
    std::vector<ReportRow> rows;
    std::unordered_set<uint32_t> patients;
  };
  std::map<std::string, Bucket> buckets_;
};

}  // namespace

Result<BaselineResult> direct_report_reads(db::Database& db, const ReportQuery& q) {
  auto procs = load_procedures(db);
  if (!procs) return procs.status();
  auto index = db.prepare(
      "SELECT result_number, index_date FROM result_index"
      " WHERE (index_kind, index_state, index_date) >= (2, 2, ?1)"
      " ORDER BY index_kind, index_state, index_date, index_id");
  auto result = db.prepare("SELECT entry_count, entries FROM results WHERE result_number = ?1");
  auto request = db.prepare(
      "SELECT patient_number, doctor_code FROM requests WHERE result_number = ?1"
      " ORDER BY request_id LIMIT 1");
  auto patient = db.prepare(
      "SELECT doctor_code, patient_id, last_name, first_name, middle_initial, range_class,"
      " range_subclass, patient_flags, birth_date FROM patients WHERE patient_number = ?1");
  auto requests = db.prepare(
      "SELECT request_kind, patient_number, result_number, request_flags, lab_number,"
      " doctor_code FROM requests WHERE (request_kind, patient_number) >= (1, ?1)"
      " ORDER BY request_kind, patient_number, request_id");
  auto index_entry = db.prepare(
      "SELECT index_date FROM result_index WHERE index_kind = 2 AND result_number = ?1"
      " AND key_word_2 = 0 AND key_word_3 = 0 AND index_state = 2 ORDER BY index_id LIMIT 1");
  for (auto* s : {&index, &result, &request, &patient, &requests, &index_entry}) {
    if (!*s) return s->status();
  }
  BaselineResult out;
  std::array<Entry, RESULT_MAX_ENTRIES> entries;
  // Reads one result and counts its flagged entries after filtering; -1 when it is missing.
  auto flagged_entries = [&](int64_t number) -> int {
    result->bind(1, number);
    int flagged = -1;
    if (result->step()) {
      const std::string_view blob = result->column_blob(1);
      const int n = read_entries(**procs, q.confidential_allowed, blob.data(), blob.size(),
                                 result->column_int(0), entries);
      flagged =
          static_cast<int>(std::count_if(entries.begin(), entries.begin() + n, [&](const Entry& e) {
            return entry_flagged(**procs, e, q.critical);
          }));
    }
    result->reset();
    return flagged;
  };

  RowTable table;
  index->bind(1, q.start);
  while (index->step() && static_cast<uint32_t>(index->column_int(1)) <= q.end) {
    ++out.scanned;
    const int64_t number = index->column_int(0);
    if (flagged_entries(number) <= 0) continue;
    request->bind(1, number);
    if (request->step()) {
      const int64_t patient_number = request->column_int(0);
      const std::string r(request->column_text(1));
      patient->bind(1, patient_number);
      if (patient->step()) {
        table.collect(static_cast<uint32_t>(patient_number), patient->column_text(0), r, q.doctor);
      }
      patient->reset();
    }
    request->reset();
  }
  if (!index->error()) return index->error();
  index->reset();
  out.rows = table.rows();

  for (const ReportRow& row : out.rows) {
    patient->bind(1, int64_t{row.patient});
    if (!patient->step()) {
      patient->reset();
      continue;
    }
    const std::string p(patient->column_text(0));
    patient->reset();
    const std::string d = folded(row.doctor);
    requests->bind(1, int64_t{row.patient});
    while (requests->step() && requests->column_int(0) == 1 &&
           requests->column_int(1) == row.patient) {
      const std::string_view r = requests->column_text(5);
      // The rule of RowTable::collect seen from a row: when its doctor is the patient's own, each
      // of the patient's requests belongs, else just those that doctor sent. A request with 3
      // flagged entries and two different codes counts under both rows when both are listed,
      // adding 2 to requests and 6 to lines.
      const bool belongs = (!p.empty() && folded(p) == d) || (!r.empty() && folded(r) == d) ||
                           (p.empty() && r.empty() && row.doctor.empty());
      if (!belongs) continue;
      const int64_t number = requests->column_int(2);
      const int flagged = flagged_entries(number);
      if (flagged <= 0) continue;
      index_entry->bind(1, number);
      if (index_entry->step()) {
        const auto date = static_cast<uint32_t>(index_entry->column_int(0));
        // The patient's requests reach over all dates, so the range has to be tested again here.
        if (date >= q.start && date <= q.end) {
          ++out.requests;
          out.lines += static_cast<uint64_t>(flagged);
        }
      }
      index_entry->reset();
    }
    requests->reset();
  }
  return out;
}

namespace {

// Whether a result has a flagged entry after filtering.
bool has_flagged_entry(const Procedures& procs, const ReportQuery& q, int64_t count,
                       std::string_view blob) {
  std::array<Entry, RESULT_MAX_ENTRIES> entries;
  const int n =
      read_entries(procs, q.confidential_allowed, blob.data(), blob.size(), count, entries);
  return std::any_of(entries.begin(), entries.begin() + n,
                     [&](const Entry& e) { return entry_flagged(procs, e, q.critical); });
}

// The row comparison alone would also admit later kinds and states, as (2, 3, 0) is greater than
// (2, 2, start), so the equalities are needed beside it.
constexpr const char* kJoin =
    " FROM result_index i"
    " JOIN results r ON r.result_number = i.result_number"
    " JOIN requests q ON q.result_number = i.result_number"
    " JOIN patients p ON p.patient_number = q.patient_number"
    " WHERE (i.index_kind, i.index_state, i.index_date) >= (2, 2, ?1)"
    " AND i.index_kind = 2 AND i.index_state = 2 AND i.index_date <= ?2";
// The order decides the outcome: RowTable keeps the first finding first within a doctor.
constexpr const char* kJoinOrder =
    " ORDER BY i.index_kind, i.index_state, i.index_date, i.index_id";

}  // namespace

Result<BaselineResult> streaming_report_rows(db::Database& db, const ReportQuery& q) {
  auto procs = load_procedures(db);
  if (!procs) return procs.status();
  const Procedures& p = **procs;
  uint64_t calls = 0;
  // SQLite runs the test inside the query, so that only flagged results are joined further; a
  // server runs none of our code, so there the entries come back and are tested here.
  const bool inside = db.backend() == db::Backend::kSqlite;
  if (inside) {
    Status s = db.define_function("bench_flagged", 2, [&](const db::FunctionArguments& a) {
      ++calls;
      return has_flagged_entry(p, q, a.integer(0), a.blob(1)) ? 1 : 0;
    });
    if (!s) return s.prefixed("cannot register the result test: ");
  }
  // The function reads this call's locals: it goes when the call returns, however it returns.
  struct Undefine {
    db::Database& db;
    bool defined;
    ~Undefine() {
      if (defined) (void)db.define_function("bench_flagged", 2, nullptr);
    }
  } undefine{db, inside};
  BaselineResult out;
  {
    // The statement lives in this inner block and is gone before the guard takes the function
    // away.
    auto join =
        db.prepare(inside ? std::string("SELECT p.patient_number, p.doctor_code, q.doctor_code") +
                                kJoin + " AND bench_flagged(r.entry_count, r.entries)" + kJoinOrder
                          : std::string("SELECT p.patient_number, p.doctor_code, q.doctor_code,"
                                        " r.entry_count, r.entries") +
                                kJoin + kJoinOrder);
    if (!join) return join.status();
    join->bind(1, q.start).bind(2, q.end);
    RowTable table;
    while (join->step()) {
      if (!inside) {
        ++calls;
        if (!has_flagged_entry(p, q, join->column_int(3), join->column_blob(4))) continue;
      }
      table.collect(static_cast<uint32_t>(join->column_int(0)), join->column_text(1),
                    join->column_text(2), q.doctor);
    }
    if (!join->error()) return join->error();
    out.rows = table.rows();
  }
  // Counts results tested: calls of the function inside SQLite, joined rows on a server.
  out.scanned = calls;
  return out;
}

}  // namespace zelko::bench_lab
