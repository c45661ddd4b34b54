// The (patient, doctor) rows collected by the scan, ordered by case-folded doctor code and,
// within one code, by first finding. No row is ever dropped.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct DoctorEntry {
  uint32_t patient_number;  // 0 marks an empty row
  char doctor_code[8];      // 8 blanks for results without a doctor
};
#pragma pack(pop)
static_assert(sizeof(DoctorEntry) == 12, "DoctorEntry size");

// Empties the table.
void ClearDoctorTable();
// Adds (patient in the patient buffer, code) unless the pair is already there.
void AddDoctorEntry(const char* doctor_code);
int DoctorTableRows();
const DoctorEntry* DoctorTableRow(int row);  // null past the last row
