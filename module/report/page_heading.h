// Page headings and the one writer of body lines.
#pragma once

#include "platform/doctors.h"

extern char line_buffer[200];  // the line PrintLine writes
extern char title_buffer[152];

void PrintLine(int row, int critical);
void ReportHeading(const char* title, int page);
void FormatDoctorName(const DocLocRecord* record, char* destination, int length);
int AppendNamePart(const char* part, int width, char* destination, int length, int position,
                   bool comma);
