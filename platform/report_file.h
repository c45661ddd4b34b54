// What the report (list) file says to those who read it, beyond its control bytes: a run that
// ended before its end (ESC, a record it could not read) makes this its last line, and the
// print spooler and the report viewer know such a report by it.
#pragma once

inline constexpr char REPORT_INCOMPLETE_LINE[] =
    "*** INCOMPLETE: this report was stopped before its end ***";
