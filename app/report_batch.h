// The report run without a person at the form: the module runs on the headless screen, and a
// key script fills the report form as a technologist would (code, dates, the kind's marker, the
// site) and gives the run command through the menu bar. What the run ended with is read from
// the messages the module showed, the file list and the spool queue, so that a batch report
// goes through exactly the validation, confidentiality and routing of the form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/programs/viewer_arguments.h"
#include "host/services/error_log.h"
#include "host/services/host_session.h"
#include "host/spool/report_loader.h"
#include "platform/host_context.h"
#include "platform/report_form.h"

namespace zelko::app {

// What is typed into the form (its fields are in platform/report_form.h); code page 437. Blank
// texts leave the field empty.
struct ReportEntries {
  std::string doctor;  // field 0: blank for every doctor
  std::string from;    // field 1: blank for no lower limit
  std::string to;      // field 2: blank for no upper limit
  bool critical = false;
  std::string site;  // field 5
};

enum class ReportEnd {
  kShown,         // the report went to the display site: display holds the file list's entry
  kQueued,        // a print-spool job was made: jobs holds its id
  kNothingFound,  // no result matched, or nothing was printed
  kInvalid,       // the form refused an entry: invalid_field is where the cursor went
  kFailed,        // the report could not be made: the messages and error log say why
};

struct ShownMessage {
  int number = 0;
  int field = -1;    // the form's current field when it was shown
  std::string text;  // code page 437
};

struct ReportOutcome {
  ReportEnd end = ReportEnd::kFailed;
  std::vector<ShownMessage> messages;  // every host message the module showed, in order
  int invalid_field = -1;
  // Why the form could not be filled in as asked (an entry wider than its field, a field that
  // did not take what was typed), or why the run did not start, in code page 437; empty
  // otherwise.
  std::string problem;
  std::optional<programs::ViewerArguments> display;
  // The display entry's report, read as every report is (spool::load_report_file), or why it
  // could not be.
  Result<spool::LoadedReport> report = Status::not_found("no report was shown");
  std::vector<int64_t> jobs;
  std::vector<services::ErrorLogEntry> errors;  // error-log entries written meanwhile, oldest first
};

// Runs the module once on the current installation with the session's context. Needs no
// backend: a headless one is installed for the run and removed afterwards. A display entry
// left on the file list is taken off it and its report read (the caller deletes the report
// file); other entries are dropped. Fails only when the run cannot be set up (the menu bar file
// cannot be read or has no way to the run command).
Result<ReportOutcome> run_report_form(services::HostSession& session, AppstartFn appstart,
                                      const ReportEntries& entries);

// The option of `zelko report` that fills the form's field; empty for the fields no option
// fills (the markers, the counts).
const char* option_of_field(int field);

}  // namespace zelko::app
