/*
 * Checks how patient and doctor names are laid out in fixed-width fields that are filled with
 * blanks and have no terminator. FormatPatientName takes its input from the global patient_buffer,
 * so SetPatientName has to run before PatientName. FormatDoctorName gets a record built by Doctor,
 * and AppendNamePart is called directly through Appended. The wrappers keep a marker byte right
 * behind the field and check after the call that it is still there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/report/lab_buffers.h"
#include "module/report/page_heading.h"
#include "module/report/result_lines.h"

namespace {

// The text must not be longer than the field. Its NUL is not copied, so a text of full width
// leaves neither a blank nor a terminator.
void Pad(char* field, size_t width, const char* text) {
  std::memset(field, ' ', width);
  std::memcpy(field, text, std::strlen(text));
}

// Nothing resets patient_buffer between tests, so each test sets the names it needs before it
// formats.
void SetPatientName(const char* last, const char* first, char initial) {
  Pad(patient_buffer.last_name, sizeof patient_buffer.last_name, last);
  Pad(patient_buffer.first_name, sizeof patient_buffer.first_name, first);
  patient_buffer.middle_initial = initial;
}

// The name formatted into `length` characters of a buffer whose next byte is a sentinel.
std::string PatientName(int length) {
  // length must stay below 64, so that the marker at buffer[length] exists.
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  FormatPatientName(buffer, length);
  EXPECT_EQ(buffer[length], '#') << "written past " << length;
  return std::string(buffer, static_cast<size_t>(length));
}

TEST(FormatPatientName, LastCommaFirstInitialStop) {
  SetPatientName("ADAMS", "JOHN", 'Q');
  EXPECT_EQ(PatientName(30), "ADAMS, JOHN Q.                ");
  SetPatientName("ADAMS", "JOHN", ' ');
  EXPECT_EQ(PatientName(30), "ADAMS, JOHN                   ") << "no stop without initial";
}

// The comma and blank are written only if at least one character of the first name fits behind
// them: length 7 would hold "ADAMS, " but gives "ADAMS  ", and length 8 gives "ADAMS, J". The
// initial has no such rule: at 13 it stands without its stop.
TEST(FormatPatientName, StopsEachPartWhereTheLengthEnds) {
  SetPatientName("ADAMS", "JOHN", 'Q');
  struct Case {
    int length;
    const char* expected;
  } cases[] = {
      {7, "ADAMS  "},        {8, "ADAMS, J"},        {11, "ADAMS, JOHN"}, {12, "ADAMS, JOHN "},
      {13, "ADAMS, JOHN Q"}, {14, "ADAMS, JOHN Q."}, {3, "ADA"},          {1, "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(PatientName(c.length), c.expected) << c.length;
}

TEST(FormatPatientName, EmptyAndMissingParts) {
  SetPatientName("", "", 'Q');
  EXPECT_EQ(PatientName(12), "            ") << "no name at all stays blank";
  SetPatientName("", "JOHN", ' ');
  EXPECT_EQ(PatientName(10), ", JOHN    ");
  // The separator stays although the first name is empty. ", " is followed by nothing and then by
  // " Q.", which makes the two blanks.
  SetPatientName("ADAMS", "", 'Q');
  EXPECT_EQ(PatientName(12), "ADAMS,  Q.  ");

  char untouched[4] = {'#', '#', '#', '#'};
  FormatPatientName(untouched, 0);
  EXPECT_EQ(std::string(untouched, 4), "####") << "length 0 writes nothing";
}

TEST(FormatPatientName, FullWidthAndNulPaddedNames) {
  SetPatientName("ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", "JOHN", 'Q');
  EXPECT_EQ(PatientName(30), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD");
  // A NUL counts as part of the name but is written as a blank: the line is never cut.
  SetPatientName("SMITH", "ANN", 'B');
  // Only blanks are trimmed from the end, so the 25 NULs make this a name of 30 characters. It
  // fills the line and leaves no room for ANN or the initial.
  std::memset(patient_buffer.last_name + 5, '\0', 25);
  EXPECT_EQ(PatientName(30), "SMITH                         ");
}

// Runs AppendNamePart on a buffer of dots, so that a dot in the result marks a place that was not
// written. The returned position goes to *next. length must be below 40 to leave room for the
// marker.
std::string Appended(const char* part, int width, int length, int position, bool comma, int* next) {
  char buffer[40];
  std::memset(buffer, '.', sizeof buffer);
  *next = AppendNamePart(part, width, buffer, length, position, comma);
  EXPECT_EQ(buffer[length], '.') << "written past " << length;
  return std::string(buffer, static_cast<size_t>(length));
}

// The result is the position for the next part: "JONES" with comma and blank gives 5 + 2 = 7, and
// "MARY" from position 2 with its blank gives 2 + 4 + 1 = 7.
TEST(AppendNamePart, CopiesTrimmedPartThenCommaAndBlank) {
  int next = 0;
  EXPECT_EQ(Appended("JONES     ", 10, 12, 0, true, &next), "JONES, .....");
  EXPECT_EQ(next, 7);
  EXPECT_EQ(Appended("MARY", 4, 12, 2, false, &next), "..MARY .....");
  EXPECT_EQ(next, 7);
  EXPECT_EQ(Appended("          ", 10, 12, 3, true, &next), "............");
  EXPECT_EQ(next, 3) << "an empty part adds nothing, not even a blank";
  EXPECT_EQ(Appended("AB\0CD", 5, 12, 0, false, &next), std::string("AB ........."));
  EXPECT_EQ(next, 3) << "a NUL ends the part";
}

// The returned position may lie beyond the length, so a caller has to compare it with the length
// and not take it as an index. For "ABCDE" in 6 places neither comma nor blank is written, yet
// both are counted: 5 + 2 = 7.
TEST(AppendNamePart, NothingPastTheLength) {
  int next = 0;
  EXPECT_EQ(Appended("ABCDEFGH", 8, 6, 0, true, &next), "ABCDEF");
  EXPECT_GE(next, 6);
  EXPECT_EQ(Appended("ABCD", 4, 6, 0, true, &next), "ABCD, ") << "comma with 2 places left";
  EXPECT_EQ(next, 6);
  EXPECT_EQ(Appended("ABCDE", 5, 6, 0, true, &next), "ABCDE.") << "no comma with 1 place left";
  EXPECT_EQ(next, 7);
  EXPECT_EQ(Appended("ABC", 3, 6, 9, false, &next), "......");
  EXPECT_EQ(next, 10) << "the blank's place is counted even past the end";
}

// An empty string makes a part of blanks only. The record is zeroed first so that fields other
// than the five parts have a fixed content.
DocLocRecord Doctor(const char* p1, const char* p2, const char* p3, const char* p4,
                    const char* p5) {
  DocLocRecord record;
  std::memset(&record, 0, sizeof record);
  Pad(record.name_part1, sizeof record.name_part1, p1);
  Pad(record.name_part2, sizeof record.name_part2, p2);
  Pad(record.name_part3, sizeof record.name_part3, p3);
  Pad(record.name_part4, sizeof record.name_part4, p4);
  Pad(record.name_part5, sizeof record.name_part5, p5);
  return record;
}

std::string DoctorName(const DocLocRecord& record) {
  char buffer[31];
  buffer[30] = '#';
  FormatDoctorName(&record, buffer, 30);
  EXPECT_EQ(buffer[30], '#');
  return std::string(buffer, 30);
}

// The comma belongs to part one and appears even if no other part follows. The blank fourth part
// leaves no double blank between ANN and MD.
TEST(FormatDoctorName, PartOneCommaThenTheOthersInOrder) {
  EXPECT_EQ(DoctorName(Doctor("JONES", "MARY", "ANN", "", "MD")), "JONES, MARY ANN MD            ");
  EXPECT_EQ(DoctorName(Doctor("WARD 4 EAST", "", "", "", "")), "WARD 4 EAST,                  ");
  EXPECT_EQ(DoctorName(Doctor("", "", "", "", "")), std::string(30, ' '));
}

// 28 letters leave exactly the 2 places for comma and blank. 29 letters leave one, which stays
// blank without a comma. In the last case 21 + 2 places are used, so 7 letters of JONATHAN fit.
TEST(FormatDoctorName, CutAtThirtyWithoutCommaOrBlankPastTheEnd) {
  EXPECT_EQ(DoctorName(Doctor("ABCDEFGHIJKLMNOPQRSTUVWXYZAB", "MARY", "", "", "")),
            "ABCDEFGHIJKLMNOPQRSTUVWXYZAB, ");
  EXPECT_EQ(DoctorName(Doctor("ABCDEFGHIJKLMNOPQRSTUVWXYZABC", "MARY", "", "", "")),
            "ABCDEFGHIJKLMNOPQRSTUVWXYZABC ");
  EXPECT_EQ(DoctorName(Doctor("VANDERBILT-HARRINGTON", "JONATHAN", "Q", "JR", "PROF")),
            "VANDERBILT-HARRINGTON, JONATHA");
}

}  // namespace
