// What `zelko import hl7` and `zelko import retry` say about each message and at the end: the
// refusals and notes on standard error, the additions on standard output, and the summary.
#pragma once

#include <functional>
#include <string>

#include "tools/hl7/importer.h"

namespace zelko::app {

// "feed.hl7: message 3 (line 41, MSH-10 "CNTRL-3456")"
std::string message_label(const hl7::MessageSource& source, const std::string& control_id);

// Writes what became of one message: refusals and notes to standard error, additions to
// standard output unless quiet. before_error is called before anything goes to standard
// error (a progress line clears itself).
void print_outcome(const std::string& label, const hl7::MessageOutcome& outcome, bool quiet,
                   const std::function<void()>& before_error = nullptr);

// The summary of a run, on standard output.
void print_summary(const hl7::ImportCounts& counts);

// "1 new patient", "2 new patients"
std::string counted(size_t n, const std::string& one, const std::string& many);

}  // namespace zelko::app
