/*
 * Writes the report's body lines and puts a heading above the first line of each page. The shared
 * line_count drives this: 1 means a fresh page, so the next PrintLine prints the heading first,
 * and a line that fills the page starts a new one and sets the count back to 1. The caller fills
 * line_buffer before calling PrintLine. The title names the row's doctor, joined from the parts of
 * the directory record.
 */
#include "module/report/page_heading.h"

#include <cstdio>
#include <cstring>

#include "module/common/fixed_text.h"
#include "module/entry/module_state.h"
#include "module/report/doctor_table.h"
#include "module/report/report_file.h"

char line_buffer[200];
char title_buffer[152];

namespace {

constexpr int NAME_LENGTH = 30;
constexpr int LAST_BODY_LINE = 58;
// Padded to the full width because it is copied as exactly NAME_LENGTH characters, without its
// terminator.
constexpr char NO_DOCTOR[] = "<no doctor>                   ";
static_assert(sizeof NO_DOCTOR == NAME_LENGTH + 1, "the word and 19 blanks");
constexpr char COLUMN_HEADING[] =
    "---  Patient Name  ---------------  ID  ----------------  Lab No.  ------------";

DocLocRecord heading_doctor;

// Gives an empty string instead of null, since the result goes straight to a %s.
const char* FieldText(int field) {
  const char* text = report_form != 0 ? field_get_text(report_form, field) : nullptr;
  return text != nullptr ? text : "";
}

// The row's doctor or location name for the title, 30 characters.
void SectionName(int row, char* name) {
  // A missing row, a blank code and a failed lookup all end in the same words. The tests run in
  // this order so that the lookup never gets a null row or a blank code.
  const DoctorEntry* entry = DoctorTableRow(row);
  if (entry == nullptr || trimmed_length(entry->doctor_code, 8) == 0 ||
      docloc_lookup(entry->doctor_code, &heading_doctor) != 0) {
    std::memcpy(name, NO_DOCTOR, NAME_LENGTH);
  } else {
    FormatDoctorName(&heading_doctor, name, NAME_LENGTH);
  }
}

}  // namespace

void PrintLine(int row, int critical) {
  if (line_count == 1) {
    // SectionName writes 30 characters and no terminator; the extra zero byte ends the string.
    char name[NAME_LENGTH + 1] = {};
    SectionName(row, name);
    std::snprintf(title_buffer, sizeof title_buffer, "%s for %.*s: %s to %s",
                  critical == 1 ? CRITICAL_REPORT_TITLE : ABNORMAL_REPORT_TITLE,
                  trimmed_length(name, NAME_LENGTH), name, FieldText(FIELD_START_DATE),
                  FieldText(FIELD_END_DATE));
    ReportHeading(title_buffer, page_number);
    ReportNewLine();
    // The count is set afresh from the heading's size, not added to, and then raised by one for
    // the column heading.
    line_count = ReportHeadingLines() + 1;
    ReportPrint(COLUMN_HEADING);
    ReportNewLine();
    ++line_count;
  }
  ReportPrintFixed(line_buffer, sizeof line_buffer);
  ReportNewLine();
  ++line_count;
  // A line printed at count 57 raises it to 58 and ends the page. The new page's heading waits
  // until another line is printed.
  if (line_count >= LAST_BODY_LINE) {
    ReportNewPage();
    ++page_number;
    line_count = 1;
  }
}

void ReportHeading(const char* title, int page) {
  if (!ReportFileOpen()) return;
  ReportControlPair(4, 0);
  ReportControl(REPORT_FILE_START);
  ReportNewLine();
  // The heading lines end at the first null pointer.
  for (int i = 0; const char* line = ReportHeadingLine(i); ++i) {
    ReportPrintFixed(line, 80);
    ReportNewLine();
  }

  const uint32_t now = host_now();
  char date[16] = {};
  char time[16] = {};
  date_format(now, 1, 0, 0, date, 8);
  time_format(now, 1, 0, time, 5);
  char text[64];
  std::snprintf(text, sizeof text, "Date : %.8s ", date);
  ReportPrint(text);
  std::snprintf(text, sizeof text, "Time : %.5s  ", time);
  ReportPrint(text);

  char heading_name[21];
  // The name is padded to 20 blanks so that what follows it on the line keeps its column, whatever
  // the name's length; without a station it stays blank.
  std::memset(heading_name, ' ', 20);
  heading_name[20] = '\0';
  if (host_context != nullptr && host_context->station != nullptr) {
    const char* from = host_context->station->heading_name;
    const int kept = trimmed_length(from, 20);
    std::memcpy(heading_name, from, static_cast<size_t>(kept));
  }
  std::snprintf(text, sizeof text, "%.20s     ", heading_name);
  ReportPrint(text);
  // Page 0 prints the heading without a page number.
  if (page != 0) {
    std::snprintf(text, sizeof text, "             Page %d", page);
    ReportPrint(text);
  }
  ReportNewLine();
  if (title != nullptr) {
    ReportPrint(title);
    ReportNewLine();
  }
}

void FormatDoctorName(const DocLocRecord* record, char* destination, int length) {
  if (destination == nullptr || length <= 0) return;
  // The whole destination is blanked first, so a short name comes out padded. No terminator is
  // written; the caller has to provide for one.
  std::memset(destination, ' ', static_cast<size_t>(length));
  if (record == nullptr) return;
  int position = 0;
  // Only the first part is followed by a comma; the others are separated by a blank.
  position = AppendNamePart(record->name_part1, sizeof record->name_part1, destination, length,
                            position, true);
  position = AppendNamePart(record->name_part2, sizeof record->name_part2, destination, length,
                            position, false);
  position = AppendNamePart(record->name_part3, sizeof record->name_part3, destination, length,
                            position, false);
  position = AppendNamePart(record->name_part4, sizeof record->name_part4, destination, length,
                            position, false);
  AppendNamePart(record->name_part5, sizeof record->name_part5, destination, length, position,
                 false);
}

// Returns where the next part starts. "SMITH" with a comma at position 0 of 30 fills 0 to 4, puts
// the comma at 5 and a blank at 6, and returns 7. An empty part changes nothing, so it leaves no
// double blank.
int AppendNamePart(const char* part, int width, char* destination, int length, int position,
                   bool comma) {
  const int n = trimmed_length(part, width);
  if (n == 0) return position;
  for (int i = 0; i < n && position < length; ++i) destination[position++] = part[i];
  if (comma) {
    // The comma is written only if at least one more place follows it, but the position advances
    // either way. It can therefore pass length, and each write checks the room left first.
    if (length - position >= 2) destination[position] = ',';
    ++position;
  }
  if (length - position >= 1) destination[position] = ' ';
  return position + 1;
}
