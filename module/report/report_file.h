// The report (list) file: a uniquely named .LST file in the data directory's TEMP, written
// with text and control bytes.
#pragma once

#include <cstdint>
#include <cstdio>

enum : unsigned char {
  REPORT_NEW_LINE = 129,
  REPORT_NEW_PAGE = 130,
  REPORT_CONTROL_131 = 131,
  REPORT_FILE_START = 132,
  REPORT_CONTROL_PAIR = 133,
  REPORT_CONTROL_137 = 137,
  REPORT_CONTROL_138 = 138,
};

extern int page_number;  // page being written, from 1
extern int line_count;   // lines on the current page; 1 = heading still to come

FILE* OpenReportFile();
const char* ReportFilePath();
int ReportHeadingLines();
void ReportPrint(const char* text);
void ReportNewLine();
void ReportNewPage();
void ReportControl(unsigned char byte);
void ReportControlPair(unsigned char p1, unsigned char p2);
void ReportRawByte(unsigned char byte);
void ReportWord(uint16_t value);
void CloseReportFile();
void DiscardReportFile();
