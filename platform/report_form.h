// The report form as the module and a host that fills it in without a person (`zelko report`)
// both know it: the fields by number, the menu command that runs the report, the host messages
// by which a run tells how it ended, the check mark of the chosen kind and the reports' titles.
// The message numbers are also those of the host's message texts: renumbering one here renumbers
// what the user reads.
#pragma once

// The report form's fields.
enum {
  FIELD_CODE = 0,        // doctor or location code, 8 characters; blank for every doctor
  FIELD_START_DATE = 1,  // first date of the range; blank for no lower limit
  FIELD_END_DATE = 2,    // last date of the range; blank for no upper limit
  FIELD_ABNORMAL = 3,    // marker of the abnormal report
  FIELD_CRITICAL = 4,    // marker of the critical report
  FIELD_SITE = 5,        // destination site name, 30 characters
  FIELD_SCANNED = 6,     // display only: result-index entries examined
  FIELD_PRINTED = 7,     // display only: doctor table rows printed
};

// The menu bar command that runs the report.
enum { COMMAND_RUN = 2 };

// Host messages the run shows. The last of them after MESSAGE_CHECKING tells how it ended; a
// report handed to the user's own screen ends the form instead.
enum {
  MESSAGE_CHECKING = 1,  // the run command starts checking the form
  MESSAGE_QUEUED = 2,    // handed to a printer or FAX site
  // The report file cannot be made or written whole, a record cannot be read, or handing the
  // report on failed. Before a report shown on the user's own screen: it is incomplete.
  MESSAGE_NOT_MADE = 6,
  // Before MESSAGE_SCANNING, a field is invalid and the cursor is on it; after it, the
  // confidentiality rules failed (for one result only, the scan goes on).
  MESSAGE_INVALID = 8,
  // Nothing was printed, or the run was abandoned with no screen site to show it: no file.
  MESSAGE_NOTHING_PRINTED = 13,
  MESSAGE_SCANNING = 14,  // the form is valid and the scan begins
  MESSAGE_NO_MATCH = 15,  // no result matched
};

// A marker field that carries the chosen kind holds this one character; the other is empty.
inline constexpr unsigned char CHECK_MARK = 251;
inline constexpr char CHECK_MARK_TEXT[] = {static_cast<char>(CHECK_MARK), '\0'};

// The reports' titles, as the spool job and the display entry name them; each page's title
// line begins with one.
inline constexpr char ABNORMAL_REPORT_TITLE[] = "Abnormal Results Report";
inline constexpr char CRITICAL_REPORT_TITLE[] = "Critical Results Report";
