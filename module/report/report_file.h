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

// Reloads the heading lines from rephead.dat and creates a new file in TEMP (exclusively,
// owner read and write only). Null when no file could be made; errno tells why.
FILE* OpenReportFile();
// The file's full path; it stays valid after closing, empty after a failed open.
const char* ReportFilePath();
// The heading block's lines above the title: the rephead.dat lines printed plus 2.
int ReportHeadingLines();
// Heading line 0 to ReportHeadingLines() - 3: 80 characters, no NUL. Null past the last.
const char* ReportHeadingLine(int line);
bool ReportFileOpen();
// Every writer below does nothing while no file is open.
void ReportPrint(const char* text);
// At most width characters of a fixed-width text, stopping at a NUL.
void ReportPrintFixed(const char* text, int width);
void ReportNewLine();
void ReportNewPage();
void ReportControl(unsigned char byte);
void ReportControlPair(unsigned char p1, unsigned char p2);
void ReportRawByte(unsigned char byte);
void ReportWord(uint16_t value);
// The errno of the first write of this file that failed, 0 while every write went through.
// Once one fails the file can no longer be whole: the run stops printing into it.
int ReportWriteError();
// Flushes the file to the disk and closes it: 0 when the whole file is written, else the errno
// of the first write, flush or sync that failed.
int CloseReportFile();
// Closes the file, deletes it and forgets its path.
void DiscardReportFile();
