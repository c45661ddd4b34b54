/*
 * Checks the table of patient and doctor pairs that a report's findings build up, using only the
 * table's public calls. Add puts the patient number into the shared patient_buffer and hands a
 * blank-padded code to AddDoctorEntry; Rows reads the table back in the order it presents. The
 * table is global state, so the fixture clears it before and after each test. The last test
 * repeats the ordering and duplicate checks with 100000 rows.
 */
#include "module/report/doctor_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "module/report/lab_buffers.h"

// Packed record fields are compared by value (unary +): gtest binds references to its
// arguments, and those fields may lie unaligned.

namespace {

// The patient is no argument of AddDoctorEntry, so it has to be in patient_buffer before the call.
// The code may have at most 8 characters; "SMITH" is passed as "SMITH   " with no NUL after it.
void Add(uint32_t patient, const char* code) {
  patient_buffer.patient_number = patient;
  char padded[8];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, code, std::strlen(code));
  AddDoctorEntry(padded);
}

std::vector<std::pair<uint32_t, std::string>> Rows() {
  std::vector<std::pair<uint32_t, std::string>> rows;
  for (int i = 0; i < DoctorTableRows(); ++i) {
    const DoctorEntry* row = DoctorTableRow(i);
    // The length is given because the code is filled up with blanks and has no terminating NUL to
    // stop at.
    rows.emplace_back(row->patient_number, std::string(row->doctor_code, 8));
  }
  return rows;
}

class DoctorTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearDoctorTable(); }
  void TearDown() override { ClearDoctorTable(); }
};

TEST_F(DoctorTableTest, OrdersByFoldedCodeThenFirstFinding) {
  Add(7, "SMITH");
  Add(3, "ADAMS");
  Add(9, "smith");  // same doctor, other case: after patient 7
  Add(5, "");       // no doctor sorts first
  Add(4, "ADAMS");
  Add(2, "0LAB");  // digits sort before letters
  using Rows_ = std::vector<std::pair<uint32_t, std::string>>;
  EXPECT_EQ(Rows(), (Rows_{{5, "        "},
                           {2, "0LAB    "},
                           {3, "ADAMS   "},
                           {4, "ADAMS   "},
                           {7, "SMITH   "},
                           {9, "smith   "}}));
}

TEST_F(DoctorTableTest, KeepsOnePairWhateverTheCase) {
  Add(7, "SMITH");
  Add(7, "Smith");
  Add(7, "SMITH");
  Add(7, "JONES");  // the same patient under another doctor is another row
  ASSERT_EQ(DoctorTableRows(), 2);
  EXPECT_EQ(std::string(DoctorTableRow(0)->doctor_code, 8), "JONES   ");
  EXPECT_EQ(std::string(DoctorTableRow(1)->doctor_code, 8), "SMITH   ") << "first spelling kept";
}

// The expected order shows which way the folding goes. '[' is 0x5B, between 'Z' (0x5A) and 'z'
// (0x7A), and it sorts before "Z", so letters are compared as lower case. 0xE9 comes last as 233;
// as a signed char it would be -23 and come first.
TEST_F(DoctorTableTest, ComparesBytesUnsignedAfterFolding) {
  Add(1, "\xE9TAGE");
  Add(2, "zz");
  Add(3, "[");
  Add(4, "Z");
  using Rows_ = std::vector<std::pair<uint32_t, std::string>>;
  EXPECT_EQ(Rows(), (Rows_{{3, "[       "}, {4, "Z       "}, {2, "zz      "}, {1, "\xE9TAGE   "}}));
}

TEST_F(DoctorTableTest, IgnoresPatientZeroAndReadsNothingPastTheEnd) {
  Add(0, "SMITH");
  EXPECT_EQ(DoctorTableRows(), 0);
  EXPECT_EQ(DoctorTableRow(0), nullptr);
  Add(1, "SMITH");
  EXPECT_EQ(DoctorTableRow(-1), nullptr);
  EXPECT_EQ(DoctorTableRow(1), nullptr);
  ASSERT_NE(DoctorTableRow(0), nullptr);
}

// A read between two additions must not fix the order: "B" is row 0 when first read, and "A" then
// pushes it to row 1.
TEST_F(DoctorTableTest, RowsAddedAfterReadingTakeTheirPlace) {
  Add(1, "B");
  ASSERT_EQ(DoctorTableRows(), 1);
  EXPECT_EQ(+DoctorTableRow(0)->patient_number, 1u);
  Add(2, "A");
  EXPECT_EQ(+DoctorTableRow(0)->patient_number, 2u);
  EXPECT_EQ(+DoctorTableRow(1)->patient_number, 1u);
}

TEST_F(DoctorTableTest, ClearingEmptiesIt) {
  Add(1, "A");
  ClearDoctorTable();
  EXPECT_EQ(DoctorTableRows(), 0);
  Add(1, "A");
  EXPECT_EQ(DoctorTableRows(), 1) << "a pair seen before clearing is new again";
}

// No row is ever dropped, however many patients a report finds.
TEST_F(DoctorTableTest, HoldsAHundredThousandRowsInOrder) {
  constexpr int kDoctors = 250;
  constexpr int kRows = 100000;
  char code[9];
  // Patients arrive in scan order, doctors interleaved and in descending code order.
  for (int n = 0; n < kRows; ++n) {
    // n = 0 gives D0249, n = 249 gives D0000 and n = 250 starts again at D0249, so each of the 250
    // doctors gets 400 patients.
    std::snprintf(code, sizeof code, "D%04d", kDoctors - 1 - n % kDoctors);
    Add(static_cast<uint32_t>(n + 1), code);
    Add(static_cast<uint32_t>(n + 1), code);  // found twice, listed once
  }
  ASSERT_EQ(DoctorTableRows(), kRows);
  int row = 0;
  for (int doctor = 0; doctor < kDoctors; ++doctor) {
    std::snprintf(code, sizeof code, "D%04d", doctor);
    const std::string expected_code = std::string(code) + "   ";
    // A doctor's first patient has n = 249 - doctor and the next ones follow 250 apart. D0000
    // therefore lists patients 250, 500 and so on up to 100000. row runs on across the doctors.
    for (int n = kDoctors - 1 - doctor; n < kRows; n += kDoctors, ++row) {
      const DoctorEntry* entry = DoctorTableRow(row);
      ASSERT_EQ(std::string(entry->doctor_code, 8), expected_code) << "row " << row;
      ASSERT_EQ(+entry->patient_number, static_cast<uint32_t>(n + 1)) << "row " << row;
    }
  }
  EXPECT_EQ(row, kRows);
}

}  // namespace
