// `zelko errorlog [--since DATE] [--source NAME]`: the installation's error log at the command
// line, newest entry first, each line as the station's error-log viewer lists it.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/admin_text.h"
#include "app/commands.h"
#include "host/core/clock.h"
#include "host/db/installation.h"
#include "host/services/error_log.h"
#include "platform/dates.h"

namespace zelko::app {
namespace {

// Prints the error log's entries that pass an optional source and an optional first day. The
// source is checked before the installation is opened, but the date has to wait until afterwards.
// Entries are printed as the log is visited instead of being gathered first, and the installation
// is let go on each path that follows its opening.
struct ErrorLogArguments {
  const CLI::App* root = nullptr;
  std::optional<std::string> install;
  std::optional<std::string> since;
  std::optional<std::string> source;
};

// Gives "?" when the clock value cannot be formatted. The buffer is zeroed and one byte longer
// than the 8 passed on, so the text stays terminated even if all 8 are filled.
std::string date_text(uint32_t clock) {
  char date[9] = {};
  if (date_format(clock, 1, 0, 0, date, 8) != 0) return "?";
  return date;
}

int run_errorlog(const ErrorLogArguments& args) {
  services::ErrorLogFilter filter;
  if (args.source) {
    auto source = stored_text("--source", *args.source);
    if (!source) {
      std::cerr << "zelko errorlog: " << source.message() << "\n";
      return kExitFailure;
    }
    if (source->empty() || source->find_first_not_of(' ') == std::string::npos) {
      std::cerr << "zelko errorlog: --source needs the name of a source, such as ZELKO\n";
      return kExitFailure;
    }
    filter.source = *source;
  }
  if (auto failed = open_admin_installation(args.install, *args.root, "errorlog")) return *failed;
  if (args.since) {
    uint32_t day = 0, second = 0;
    // The date service reads dates in the installation's order, so it is asked only now.
    if (date_parse(args.since->c_str(), static_cast<int>(args.since->size()), 0, 0, 2, &day,
                   &second) != 0) {
      std::cerr << "zelko errorlog: --since " << *args.since
                << " is not a date in the installation's date order (today is "
                << date_text(core::clock_now()) << ")\n";
      // Released only now because the message above shows today's date as an example of the
      // installation's date order.
      db::set_current_installation(nullptr);
      return kExitFailure;
    }
    // Just the day limits the entries; the second that date_parse fills in as well is not used.
    filter.since = day;
  }
  // Counts the entries printed. The heading goes out with the first of them, so an empty result
  // has no heading and gets the sentence below instead.
  size_t shown = 0;
  const Status read = services::visit_error_log(filter, [&](const services::ErrorLogEntry& e) {
    if (shown++ == 0) std::cout << services::error_log_heading() << "\n";
    std::cout << services::glyphs_utf8(services::error_log_line(e)) << "\n";
  });
  db::set_current_installation(nullptr);
  // Entries visited before the failure are on standard output already, so this message can follow
  // a partial list.
  if (!read) {
    std::cerr << "zelko errorlog: the error log cannot be read: " << read.message() << "\n";
    return kExitFailure;
  }
  if (shown == 0) {
    // Repeats the filters as they were typed, for example "The error log has no entries from ZELKO
    // since" and the date.
    std::string what = "The error log has no entries";
    if (args.source) what += " from " + *args.source;
    if (args.since) what += " since " + *args.since;
    std::cout << what << ".\n";
  }
  // flush returns the stream, so output that could not be written gives a failure status.
  return std::cout.flush() ? kExitOk : kExitFailure;
}

}  // namespace

Subcommand add_errorlog_command(CLI::App& app) {
  auto args = std::make_shared<ErrorLogArguments>();
  args->root = &app;
  CLI::App* errorlog = app.add_subcommand(
      "errorlog",
      "Print the error log, newest entry first, as the station's error-log viewer lists it");
  add_install_option(errorlog, args->install);
  errorlog->add_option("--since", args->since,
                       "Only entries from this day on (a date in the installation's date order)");
  errorlog->add_option("--source", args->source,
                       "Only entries from this source, such as ZELKO or SCREEN (any case)");
  return {errorlog, [args] { return run_errorlog(*args); }};
}

}  // namespace zelko::app
