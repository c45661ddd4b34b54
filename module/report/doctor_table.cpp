#include "module/report/doctor_table.h"

#include <cstring>
#include <map>
#include <unordered_set>
#include <vector>

#include "module/common/fixed_text.h"
#include "module/report/lab_buffers.h"

namespace {

// The eight bytes of a code with capitals folded, read big-endian so that comparing the numbers
// compares the codes byte by byte, unsigned.
uint64_t FoldedKey(const char* code) {
  uint64_t key = 0;
  for (int i = 0; i < 8; ++i) key = (key << 8) | FoldCase(code[i]);
  return key;
}

// One code's rows in the order the scan first found their patients.
struct CodeBucket {
  std::vector<DoctorEntry> rows;
  std::unordered_set<uint32_t> patients;
};

std::map<uint64_t, CodeBucket> buckets;
int row_total = 0;

// The rows flattened in table order, rebuilt only when rows were added since the last read.
std::vector<DoctorEntry> ordered_rows;
bool ordered_stale = false;

void RebuildOrder() {
  ordered_rows.clear();
  ordered_rows.reserve(static_cast<size_t>(row_total));
  for (const auto& [key, bucket] : buckets) {
    ordered_rows.insert(ordered_rows.end(), bucket.rows.begin(), bucket.rows.end());
  }
  ordered_stale = false;
}

}  // namespace

void ClearDoctorTable() {
  buckets.clear();
  ordered_rows.clear();
  ordered_rows.shrink_to_fit();
  row_total = 0;
  ordered_stale = false;
}

void AddDoctorEntry(const char* doctor_code) {
  const uint32_t patient = patient_buffer.patient_number;
  // 0 marks an empty row; a record claiming it cannot be told apart from the end of the table.
  if (patient == 0 || doctor_code == nullptr) return;
  CodeBucket& bucket = buckets[FoldedKey(doctor_code)];
  if (!bucket.patients.insert(patient).second) return;
  DoctorEntry entry;
  entry.patient_number = patient;
  std::memcpy(entry.doctor_code, doctor_code, sizeof entry.doctor_code);
  bucket.rows.push_back(entry);
  ++row_total;
  ordered_stale = true;
}

int DoctorTableRows() { return row_total; }

const DoctorEntry* DoctorTableRow(int row) {
  if (row < 0 || row >= row_total) return nullptr;
  if (ordered_stale) RebuildOrder();
  return &ordered_rows[static_cast<size_t>(row)];
}
