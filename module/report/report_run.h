// The whole report run started by the form's run command.
#pragma once

#include <cstdint>

// The run's date range as clock values, inclusive; set by the validation of each run and read
// by the printing pass.
extern uint32_t report_start;
extern uint32_t report_end;

// The source name of the run's error-log entries: the module's name, at least 8 characters.
const char* ReportSource();

// Validates the form, scans the result index over the range, prints one section per doctor
// table row into a new report file and hands the file to the destination site.
void RunReport();
