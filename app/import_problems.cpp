/*
 * Lists, shows, purges and retries the messages the HL7 import refused and kept. Both subcommands
 * are parsed into one shared argument struct, and a single callback then picks the one that was
 * given. Each run opens the installation first and works on its database through the problem
 * queue's functions. A retry feeds each kept message through one Importer, whose counts make up
 * the closing summary and help decide the exit status.
 */
#include "app/import_problems.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/import_output.h"
#include "host/core/clock.h"
#include "host/core/cp437.h"
#include "host/db/installation.h"
#include "host/spool/spool_listing.h"
#include "platform/dates.h"
#include "tools/hl7/importer.h"
#include "tools/hl7/problem_queue.h"

namespace zelko::app {
namespace {

// Filled by the parser for both subcommands: install is bound by both, purge_before and message by
// `problems`, the rest by `retry`. An empty optional means the option was not given.
struct ProblemArguments {
  std::optional<std::string> install;
  std::optional<std::string> purge_before;
  std::optional<int64_t> message;
  bool all = false;
  bool add_procedures = false;
  bool quiet = false;
  std::vector<int64_t> ids;
};

// A kept message for a terminal: its segments on lines of their own, control characters shown
// as \xHH so that none of them reaches the terminal.
std::string printable(const std::string& message) {
  std::string out;
  for (char c : message) {
    // char may be signed, in which case bytes from 0x80 up would be negative and pass the "below
    // 0x20" test; as unsigned they are copied through unchanged.
    const auto u = static_cast<unsigned char>(c);
    // HL7 ends a segment with a carriage return. A line feed inside the message is not treated as
    // one and shows as \x0A.
    if (c == '\r') {
      out.push_back('\n');
    } else if ((u < 0x20 && c != '\t') || u == 0x7F) {
      // The result takes four characters and a terminator: an escape byte, 0x1B, becomes \x1B.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  // Ends the text with a newline unless it already has one; an empty message stays empty.
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  return out;
}

void print_problem(const hl7::Problem& p) {
  std::cout << "Problem " << p.id << ", refused " << spool::clock_text(p.refused_at);
  // The count is shown only from the second refusal on.
  if (p.times > 1) std::cout << " (" << p.times << " times)";
  std::cout << "\n  " << message_label(p.source, p.key.control_id) << "\n  "
            << core::cp437_to_utf8(p.refusal.text()) << "\n";
}

// Does one of three things: purges if a date was given, shows one message if an ID was given, and
// otherwise lists them all. An empty list is a success, not a failure.
int run_problems(const ProblemArguments& args, const CLI::App& root) {
  if (auto failed = open_admin_installation(args.install, root, "import problems")) return *failed;
  db::Database& db = db::current_installation()->db();
  if (args.purge_before) {
    const std::string& text = *args.purge_before;
    uint32_t day = 0, second = 0;
    // A nonzero result means the text could not be read as a date. Nothing has been removed at
    // that point.
    if (date_parse(text.c_str(), static_cast<int>(text.size()), 0, 0, 2, &day, &second) != 0) {
      std::cerr << "zelko import problems: --purge-before " << text
                << " is not a date in the installation's date order (today is "
                << spool::clock_text(core::clock_now()).substr(0, 8) << ")\n";
      return kExitFailure;
    }
    auto removed = hl7::purge_problems(db, day);
    if (!removed) {
      std::cerr << "zelko import problems: " << removed.message() << "\n";
      return kExitFailure;
    }
    // The parsed day is printed back, so that the user sees how the date was understood. The first
    // eight characters of the clock text are its date.
    std::cout << "Removed "
              << counted(static_cast<size_t>(*removed), "refused message", "refused messages")
              << " last refused before " << spool::clock_text(day).substr(0, 8) << ".\n";
    return kExitOk;
  }
  if (args.message) {
    // A failed lookup, such as an ID that is not kept, ends in an error with exit status 1.
    auto p = hl7::find_problem(db, *args.message);
    if (!p) {
      std::cerr << "zelko import problems: " << p.message() << "\n";
      return kExitFailure;
    }
    print_problem(*p);
    std::cout << "\n" << printable(p->message);
    return kExitOk;
  }
  auto problems = hl7::list_problems(db, false);
  if (!problems) {
    std::cerr << "zelko import problems: " << problems.message() << "\n";
    return kExitFailure;
  }
  if (problems->empty()) {
    std::cout << "No refused messages are kept.\n";
    return kExitOk;
  }
  for (const hl7::Problem& p : *problems) print_problem(p);
  std::cout << counted(problems->size(), "refused message is kept", "refused messages are kept")
            << "; `zelko import retry ID...` or `--all` imports them again once the cause is "
               "mended.\n";
  return kExitOk;
}

// Imports the chosen messages one after another. A failure with one does not stop the rest; it
// only shows in the exit status.
int run_retry(const ProblemArguments& args, const CLI::App& root) {
  // True when both or neither were given: with --all and IDs it compares true with true, with
  // neither false with false. Either way the request is refused before the installation is opened.
  if (args.all == !args.ids.empty()) {
    std::cerr << "zelko import retry: name the problems to import again, or give --all\n";
    return kExitFailure;
  }
  if (auto failed = open_admin_installation(args.install, root, "import retry")) return *failed;
  db::Database& db = db::current_installation()->db();
  std::vector<int64_t> ids = args.ids;
  if (args.all) {
    auto problems = hl7::list_problems(db, false);
    if (!problems) {
      std::cerr << "zelko import retry: " << problems.message() << "\n";
      return kExitFailure;
    }
    // Only the IDs are taken from the listing; the loop below looks up each problem again just
    // before importing it.
    for (const hl7::Problem& p : *problems) ids.push_back(p.id);
  }
  hl7::ImportOptions options;
  options.add_procedures = args.add_procedures;
  options.reconnect_for =
      std::chrono::seconds(db::current_installation()->settings().database.reconnect_seconds);
  // One importer serves all the messages, so its counts add up over the whole run.
  hl7::Importer importer(options);
  bool missing = false;
  for (int64_t id : ids) {
    auto p = hl7::find_problem(db, id);
    if (!p) {
      std::cerr << "zelko import retry: " << p.message() << "\n";
      // An ID that cannot be looked up never reaches the importer and so is not in its counts;
      // this flag carries the failure to the exit status.
      missing = true;
      continue;
    }
    hl7::MessageSource source = p->source;
    // Tells the importer which kept problem this message comes from. It is set on a copy, and the
    // label below uses the source as it was stored.
    source.problem_id = id;
    const hl7::MessageOutcome outcome = importer.import(p->message, source);
    const std::string label =
        "problem " + std::to_string(id) + ", " + message_label(p->source, p->key.control_id);
    print_outcome(label, outcome, args.quiet);
    // Refusals were already reported by print_outcome. For the others this line is printed even
    // with --quiet, which only holds back the additions.
    if (outcome.outcome != hl7::Outcome::kRefused) {
      std::cout << label << ": "
                << (outcome.outcome == hl7::Outcome::kAlreadyImported ? "already imported"
                    : outcome.outcome == hl7::Outcome::kNotResults    ? "not results"
                                                                      : "imported")
                << "; no longer kept\n";
    }
  }
  print_summary(importer.counts());
  db::set_current_installation(nullptr);
  // Fails if at least one message was refused again or one ID was not found, even when others were
  // imported.
  return importer.counts().refused > 0 || missing ? kExitFailure : kExitOk;
}

}  // namespace

ProblemCommands add_problem_commands(CLI::App* import, const CLI::App& root) {
  // The parser writes into these fields through references while parsing, and the callback reads
  // them afterwards. The callback's shared pointer keeps them alive after this function returns,
  // so the returned callback must be kept until parsing is over.
  auto args = std::make_shared<ProblemArguments>();
  CLI::App* problems = import->add_subcommand(
      "problems",
      "List the messages the HL7 import refused and keeps: when, from where, their MSH-10 and "
      "why");
  add_install_option(problems, args->install);
  CLI::Option* purge = problems->add_option("--purge-before", args->purge_before,
                                            "Remove the kept messages last refused before this "
                                            "date (in the installation's date order)");
  CLI::Option* message =
      problems->add_option("--message", args->message,
                           "Show one kept message whole, its segments on lines of their own");
  // CLI11 applies the exclusion in both directions, so giving the two together is a parse error
  // whatever their order.
  purge->excludes(message);

  CLI::App* retry = import->add_subcommand(
      "retry",
      "Import kept messages again, once the cause of their refusal is mended (the catalogue "
      "updated, for example); a message stored at last is no longer kept");
  add_install_option(retry, args->install);
  retry->add_option("ID", args->ids, "The problems to import again, as `import problems` lists");
  retry->add_flag("--all", args->all, "Import every kept message again");
  retry->add_flag("--add-procedures", args->add_procedures,
                  "Add unknown procedure codes to the catalogue, as `import hl7` does");
  retry->add_flag("--quiet", args->quiet,
                  "Do not list the procedures, answers, doctors and locations added");

  // Captured as a plain pointer: the root parser must outlive the returned callback.
  const CLI::App* top = &root;
  // Valid only after parsing, since it asks each subcommand whether it was given. With neither, it
  // returns failure.
  return {[args, top, problems, retry]() -> int {
    if (problems->parsed()) return run_problems(*args, *top);
    if (retry->parsed()) return run_retry(*args, *top);
    return kExitFailure;
  }};
}

}  // namespace zelko::app
