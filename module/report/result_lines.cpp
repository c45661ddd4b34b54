/*
 * Prints the section of one doctor table row: PrintDoctorEntry reads the row's patient, walks that
 * patient's requests, and passes those that belong to the row's code to PrintRequest. Each request
 * in the date range gives an empty line, a patient line and a line per flagged result entry. The
 * functions share the record buffers, the catalogue handle and line_buffer, so a record must be
 * read before the code that formats it, and a line must be printed before the next is built.
 */
#include "module/report/result_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "module/common/fixed_text.h"
#include "module/entry/module_state.h"
#include "module/report/doctor_table.h"
#include "module/report/lab_buffers.h"
#include "module/report/page_heading.h"
#include "module/report/record_reads.h"
#include "module/report/report_run.h"
#include "module/report/result_selection.h"

namespace {

enum { LINE_SIZE = sizeof line_buffer, NAME_COLUMN = 4, VALUE_COLUMN = 36, NORMAL_COLUMN = 60 };

// A limit beyond these bounds means there is none on that side: a low of -1000000 is dropped,
// while -999999 itself still counts as a limit.
constexpr float NO_LOW_LIMIT = -999999.0f;
constexpr float NO_HIGH_LIMIT = 999999.0f;

// The position counts from 0, but FlagLetter reads the stored text one character further on.
struct FlagRow {
  uint16_t mask;
  int position;
};
// Searched in order: the first row sharing a bit with the flag word gives the letter.
constexpr FlagRow FlagTable[12] = {
    {0x0002, 19}, {0x0001, 20}, {0x0004, 18}, {0x0008, 17}, {0x0800, 5}, {0x0040, 10},
    {0x0400, 6},  {0x0080, 9},  {0x0200, 7},  {0x0100, 8},  {0x8000, 0}, {0x4000, 1},
};

// PrintRequest fills this for each request before the line builders pass it to the catalogue for
// limits and normal texts.
RangeProfile range_profile;

// Copies a fixed-width field into a line; a NUL ends the field's text and leaves the rest of
// the width as it was, so a damaged field never cuts the line short.
void PutField(char* line, const char* field, int width) {
  for (int i = 0; i < width && field[i] != '\0'; ++i) line[i] = field[i];
}

// The bounded length leaves room for at least the ending NUL, so text that does not fit is cut
// instead of written past the buffer.
void Append(const char* text) {
  const size_t used = strnlen(line_buffer, LINE_SIZE - 1);
  std::snprintf(line_buffer + used, LINE_SIZE - used, "%s", text);
}

bool SameCode(const char* a, const char* b) { return CompareDoctorCodes(a, b) == 0; }

// Either code is enough, so a request whose patient has code A and which itself carries code B
// prints under both rows. A blank row takes only requests where both codes are blank, matching how
// CollectRows fills the table.
bool RequestBelongsToRow(const char* row_code) {
  const char* patient_code = patient_buffer.doctor_code;
  const char* request_code = request_buffer.doctor_code;
  const bool patient_blank = IsBlankText(patient_code, 8);
  const bool request_blank = IsBlankText(request_code, 8);
  if (!patient_blank && SameCode(patient_code, row_code)) return true;
  if (!request_blank && SameCode(request_code, row_code)) return true;
  return patient_blank && request_blank && IsBlankText(row_code, 8);
}

// Returns -1 when the age is unknown. With the offset flag set, the birth clock is the stored
// value plus PATIENT_BIRTH_DATE_OFFSET, hence the two subtractions; a stored 0 means unknown only
// with that flag.
int32_t AgeAt(uint32_t index_date) {
  const bool offset = (patient_buffer.patient_flags & PATIENT_BIRTH_OFFSET) != 0;
  const uint32_t birth = patient_buffer.birth_date;
  if ((birth == 0 && offset) || index_date == 0) return -1;
  const uint32_t age = offset ? index_date - PATIENT_BIRTH_DATE_OFFSET - birth : index_date - birth;
  return static_cast<int32_t>(age);
}

// The name takes columns 0 to 29, the id 32 to 51 and the lab number 54 to 73; the blanks filled
// in first keep the gaps when a field is short or left out.
void PrintPatientLine(int row, int critical) {
  std::memset(line_buffer, ' ', 80);
  line_buffer[78] = '\0';
  FormatPatientName(line_buffer, 30);
  if (patient_buffer.patient_flags & PATIENT_NO_ID) {
    std::memcpy(line_buffer + 32, "(none)", 6);
  } else {
    PutField(line_buffer + 32, patient_buffer.patient_id, 20);
  }
  if (!(request_buffer.request_flags & REQUEST_NO_LAB_NUMBER)) {
    PutField(line_buffer + 54, request_buffer.lab_number, 20);
  }
  PrintLine(row, critical);
}

// The factor scales the value and both limits alike, so they stay comparable: a stored 0.5 with
// factor 10 and one decimal prints as 5.0.
void BuildNumericLine(const char* name, const ResultEntry& entry, bool has_value) {
  char units[PROC_UNITS_LENGTH + 8] = {};
  int decimals = 0;
  float factor = 1.0f;
  proc_get_units(catalogue_handle, units);
  proc_get_decimals(catalogue_handle, &decimals);
  proc_get_factor(catalogue_handle, &factor);
  if (has_value) {
    std::snprintf(line_buffer, LINE_SIZE, "    %.30s  %.10s  %6.*f", name, units, decimals,
                  static_cast<double>(factor) * static_cast<double>(entry.value));
  } else {
    std::snprintf(line_buffer, LINE_SIZE, "    %.30s  %.10s  ------", name, units);
  }

  // FlagLetter may leave the letter untouched, so it starts as a blank and the range still begins
  // in the same place.
  char letter = ' ';
  FlagLetter(entry.flag_word, &letter);
  const char flag_text[4] = {' ', letter, ' ', '\0'};
  Append(flag_text);

  float low = 0.0f;
  float high = 0.0f;
  if (proc_get_range(catalogue_handle, &range_profile, &low, &high) != 0) return;
  const bool has_low = !(low < NO_LOW_LIMIT);
  const bool has_high = !(high > NO_HIGH_LIMIT);
  char range[96];
  if (!has_low && !has_high) return;
  if (!has_low) {
    std::snprintf(range, sizeof range, "( <= %.*f )", decimals, static_cast<double>(high * factor));
  } else if (!has_high) {
    std::snprintf(range, sizeof range, "( >= %.*f )", decimals, static_cast<double>(low * factor));
  } else {
    std::snprintf(range, sizeof range, "  (%6.*f - %6.*f)", decimals,
                  static_cast<double>(low * factor), decimals, static_cast<double>(high * factor));
  }
  Append(range);
}

// A coded answer number from the stored value, cut toward zero; false when it is no number.
bool AnswerNumber(float value, int* number) {
  // The bounds are tested first because casting a float outside the int range is undefined. A
  // value of 2.9 gives answer 2.
  if (!std::isfinite(value) || value <= -2147483648.0f || value >= 2147483648.0f) return false;
  *number = static_cast<int>(value);
  return true;
}

void BuildTextLine(const char* name, const ResultEntry& entry, bool has_value) {
  std::memset(line_buffer, ' ', 80);
  line_buffer[80] = '\0';
  PutField(line_buffer + NAME_COLUMN, name, PROC_NAME_LENGTH);
  // The normal text fills columns 60 to 74; the loop below also covers column 75, where a NUL
  // after a full text would land.
  proc_get_normal_text(catalogue_handle, &range_profile, line_buffer + NORMAL_COLUMN, 15);
  // The catalogue may end its text with a NUL; inside the line it reads as a blank.
  for (int i = NORMAL_COLUMN; i <= NORMAL_COLUMN + 15; ++i) {
    if (line_buffer[i] == '\0') line_buffer[i] = ' ';
  }
  const bool has_normal = line_buffer[NORMAL_COLUMN] != ' ';
  if (has_normal) {
    line_buffer[59] = '(';
    line_buffer[75] = ')';
  }
  if (!has_value) {
    std::memcpy(line_buffer + VALUE_COLUMN, "------", 6);
  } else {
    int number = 0;
    if (!AnswerNumber(entry.value, &number) || proc_select_answer(catalogue_handle, number) != 0) {
      line_buffer[VALUE_COLUMN] = '?';
    } else {
      char answer[PROC_ANSWER_LENGTH + 8] = {};
      proc_get_answer_text(catalogue_handle, answer);
      // With a normal text the answer stops at column 57, before the parenthesis at 59; without
      // one it may run to column 75.
      PutField(line_buffer + VALUE_COLUMN, answer, line_buffer[59] == '(' ? 22 : 40);
    }
  }
  line_buffer[trimmed_length(line_buffer, 80)] = '\0';
}

void BuildOtherLine(const char* name, bool has_value) {
  std::snprintf(line_buffer, LINE_SIZE, has_value ? "    %.30s" : "    %.30s  ------", name);
}

void PrintRequest(int row, int critical) {
  const uint32_t result_number = request_buffer.result_number;
  if (!ResultIsFlagged(result_number, critical)) return;

  // The key is a 2, the result number in bytes 1 to 4, four zero bytes and a closing 2.
  unsigned char index_key[10] = {2};
  std::memcpy(index_key + 1, &result_number, sizeof result_number);
  index_key[9] = 2;
  if (const int32_t status = result_index_call(RM_GET_EQUAL, index_key, 0); status != 0) {
    ReadFailed(status, "result index", "result", result_number);
    return;
  }
  // The row was collected because of some result in the range, but the walk meets all the
  // patient's requests, so the dates are checked again here, both ends included.
  const uint32_t date = result_index_buffer.index_date;
  if (date > report_end || date < report_start) return;

  std::memset(&range_profile, 0, sizeof range_profile);
  range_profile.age_seconds = AgeAt(date);
  range_profile.range_class = patient_buffer.range_class;
  range_profile.range_subclass = patient_buffer.range_subclass;

  line_buffer[0] = '\0';
  PrintLine(row, critical);
  PrintPatientLine(row, critical);

  const int count = std::min<int>(result_buffer.entry_count, RESULT_MAX_ENTRIES);
  for (int index = 0; index < count; ++index) {
    // The catalogue calls below take no index and rely on the handle's current procedure, so this
    // call must stay ahead of them.
    if (!ProcIsFlagged(index, critical)) continue;
    const ResultEntry& entry = result_buffer.entries[index];
    int type = 0;
    char name[PROC_NAME_LENGTH + 8] = {};
    proc_get_type(catalogue_handle, &type);
    proc_get_name(catalogue_handle, name);
    // The value is missing only when bit 4 is set and bit 2 is clear: states 4 and 5 print dashes,
    // state 6 prints a value.
    const bool has_value = (entry.value_state & 6) != 4;
    switch (type) {
      case PROC_TYPE_NUMERIC:
      case PROC_TYPE_CALCULATED:
        BuildNumericLine(name, entry, has_value);
        break;
      case PROC_TYPE_TEXT:
        BuildTextLine(name, entry, has_value);
        break;
      default:
        BuildOtherLine(name, has_value);
        break;
    }
    PrintLine(row, critical);
  }
}

}  // namespace

void PrintDoctorEntry(int row, int critical) {
  const DoctorEntry* entry = DoctorTableRow(row);
  if (entry == nullptr) return;
  char row_code[8];
  std::memcpy(row_code, entry->doctor_code, sizeof row_code);

  uint32_t patient_number = entry->patient_number;
  if (const int32_t status = patient_call(RM_GET_EQUAL, &patient_number, 4); status != 0) {
    ReadFailed(status, "patients", "patient", patient_number);
    return;
  }
  const uint32_t patient = patient_buffer.patient_number;

  // A read that fails ends the row: the run stops there (RunReadFailed).
  const int failures = ReadFailures();
  // Kind 1 followed by the patient number finds the patient's first request; the walk ends when
  // the kind or the patient changes.
  unsigned char request_key[5] = {1};
  std::memcpy(request_key + 1, &patient, sizeof patient);
  int32_t status = request_call(RM_GET_GE, request_key, 0);
  for (;
       status == 0 && request_buffer.request_kind == 1 && request_buffer.patient_number == patient;
       status = request_call(RM_GET_NEXT, request_key, 0)) {
    if (RequestBelongsToRow(row_code)) PrintRequest(row, critical);
    // The count is compared because RunReadFailed may already be true from the scan, when an
    // incomplete report is still printed for the user's own screen.
    if (ReadFailures() != failures) return;
  }
  ReadFailed(status, "requests", "patient", patient);
}

// Writes exactly length characters and no NUL. A last name of 5 and a first name of 3 put the
// comma at 5, the first name at 7 to 9, the initial at 11 and its period at 12.
void FormatPatientName(char* destination, int length) {
  if (destination == nullptr || length <= 0) return;
  std::memset(destination, ' ', static_cast<size_t>(length));
  // Only blanks count as trailing here; a NUL is kept as a character but written as a blank,
  // so that the line it lands in is not cut short.
  auto kept_length = [](const char* text, int width) {
    while (width > 0 && text[width - 1] == ' ') --width;
    return width;
  };
  auto put = [destination](int at, char c) { destination[at] = c == '\0' ? ' ' : c; };
  const int i = kept_length(patient_buffer.last_name, sizeof patient_buffer.last_name);
  const int n = kept_length(patient_buffer.first_name, sizeof patient_buffer.first_name);
  if (i == 0 && n == 0) return;
  for (int k = 0; k < i && k < length; ++k) put(k, patient_buffer.last_name[k]);
  // The comma is written only if a character of the first name could follow: in 30 columns a last
  // name of 27 leaves room for one, and one of 28 stands alone.
  if (i + 3 > length) return;
  destination[i] = ',';
  const int first_length = i + n + 2 > length ? length - i - 2 : n;
  for (int k = 0; k < first_length; ++k) put(i + 2 + k, patient_buffer.first_name[k]);
  if (i + n + 4 > length) return;
  const char initial = patient_buffer.middle_initial;
  put(i + n + 3, initial);
  if (i + n + 5 > length || initial == ' ' || initial == '\0') return;
  destination[i + n + 4] = '.';
}

// True means that a known bit was set, even if the letter stayed unchanged. For 0x0003 the row for
// 0x0002 comes first, with position 19, so the letter is character 20 of the stored text, counted
// from 0.
bool FlagLetter(uint16_t flag_word, char* letter) {
  const FlagRow* found = nullptr;
  for (const FlagRow& row : FlagTable) {
    if (flag_word & row.mask) {
      found = &row;
      break;
    }
  }
  if (found == nullptr) return false;
  char value[INFO_VALUE_SIZE + 1] = {};
  // A stored text too short for this letter leaves the letter as it was.
  if (info_get("AbFlagText", value) == 0 &&
      strnlen(value, INFO_VALUE_SIZE) > static_cast<size_t>(found->position + 1) &&
      letter != nullptr) {
    *letter = value[found->position + 1];
  }
  return true;
}
