/*
 * Words the outcome of HL7 messages for the terminal, one message at a time and as a closing
 * summary. Callers build a label with message_label and hand it to print_outcome; totals go to
 * print_summary, which leaves out the parts that have nothing to tell. Message text is converted
 * from code page 437 to UTF-8 on its way out. Nothing is kept between calls.
 */
#include "app/import_output.h"

#include <functional>
#include <iostream>

#include "host/core/cp437.h"

namespace zelko::app {

// The bracketed part is built from what is known. A line of 0 means none is known, so message 3
// with control ID A7 gives 'NAME: message 3 (MSH-10 "A7")', and with neither the brackets go too.
std::string message_label(const hl7::MessageSource& source, const std::string& control_id) {
  std::string label = source.name + ": message " + std::to_string(source.number);
  std::string about;
  if (source.line > 0) about = "line " + std::to_string(source.line);
  if (!control_id.empty()) {
    about += (about.empty() ? "" : ", ") + std::string("MSH-10 \"") +
             core::cp437_to_utf8(control_id) + "\"";
  }
  return about.empty() ? label : label + " (" + about + ")";
}

// Only exactly 1 takes the singular, so zero reads "0 new patients".
std::string counted(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A refusal ends the report: any notes or additions in the same outcome are not printed. Otherwise
// the notes come first, whatever quiet says, and then the additions.
void print_outcome(const std::string& label, const hl7::MessageOutcome& outcome, bool quiet,
                   const std::function<void()>& before_error) {
  if (outcome.outcome == hl7::Outcome::kRefused) {
    // The callback defaults to an empty function, and calling an empty std::function throws, hence
    // the test.
    if (before_error) before_error();
    // A problem_id of 0 means the refused message was not kept; any other value is the number it
    // is kept under.
    std::cerr << label << ": refused"
              << (outcome.problem_id != 0
                      ? " (kept as problem " + std::to_string(outcome.problem_id) + ")"
                      : std::string(" (not kept)"))
              << ": " << core::cp437_to_utf8(outcome.error()) << "\n";
    return;
  }
  // Called once ahead of the first note, not once per note, and not at all when there are none.
  if (!outcome.notes.empty() && before_error) before_error();
  for (const std::string& note : outcome.notes) {
    std::cerr << label << ": note: " << core::cp437_to_utf8(note) << "\n";
  }
  if (quiet) return;
  for (const std::string& added : outcome.added) {
    std::cout << label << ": " << core::cp437_to_utf8(added) << "\n";
  }
}

void print_summary(const hl7::ImportCounts& c) {
  std::cout << "Messages read:                " << c.read << "\n"
            << "Imported:                     " << c.imported << "\n"
            << "Skipped, already imported:    " << c.already_imported << "\n"
            << "Skipped, not results:         " << c.not_results << "\n"
            << "Refused:                      " << c.refused << "\n";
  if (c.imported > 0) {
    std::cout << "Stored: " << counted(c.patients_added, "new patient", "new patients") << ", "
              << counted(c.requests_added, "new request", "new requests") << ", "
              << counted(c.entries_stored, "result entry", "result entries");
    // One nonzero count brings out all three, zeros included: 2, 0 and 0 print "; added 2
    // procedures, 0 coded answers, 0 doctors and locations".
    if (c.procedures_added || c.answers_added || c.doclocs_added) {
      std::cout << "; added " << counted(c.procedures_added, "procedure", "procedures") << ", "
                << counted(c.answers_added, "coded answer", "coded answers") << ", "
                << counted(c.doclocs_added, "doctor or location", "doctors and locations");
    }
    std::cout << "\n";
  }
  std::cout << "Observations kept with a note: " << c.noted_observations;
  if (c.notes > 0) std::cout << " (the notes are on standard error and in the error log)";
  std::cout << "\n";
  if (c.unstored_observations > 0) {
    std::cout << "Observations not stored, having no value a report can show (such as ED and "
                 "RP): "
              << c.unstored_observations << "\n";
  }
  // Refusals that were not kept are counted among the refused, so the advice on retrying appears
  // only if some are left over: 5 refused with 2 not kept prints it, 2 with 2 does not.
  if (c.refused > c.not_kept) {
    std::cout << "Refused messages are kept: `zelko import problems` lists them, and "
                 "`zelko import retry` imports them again once the cause is mended.\n";
  }
  if (c.not_kept > 0) {
    std::cout << "Not stored and not kept, the database having failed: " << c.not_kept
              << "; import them again once it is back (what was stored is skipped).\n";
  }
}

}  // namespace zelko::app
