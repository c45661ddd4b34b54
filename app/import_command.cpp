// `zelko import hl7 [--install DIR] [--add-procedures] [--quiet] FILE... | -`: results from an
// HL7 v2 feed into the installation's records, each message all or nothing, with a summary;
// with `--listen [ADDRESS:]PORT` from MLLP connections (app/import_listen.cpp); and `zelko
// import problems` and `zelko import retry` for the messages it refused (app/import_problems.cpp).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/import_listen.h"
#include "app/import_output.h"
#include "app/import_problems.h"
#include "host/db/installation.h"
#include "tools/hl7/feed.h"
#include "tools/hl7/importer.h"

namespace zelko::app {

namespace {

// Imports HL7 messages from files or standard input, or hands over to the listener when --listen
// is given. One importer serves all the files in turn, so its counts add up over the whole run.
// For each message it calls back with the outcome, which is printed, and then the progress line is
// refreshed. A file that fails does not keep the next from being tried, but it does turn the exit
// status into a failure, as a refused message does.
struct ImportArguments {
  std::optional<std::string> install;
  bool add_procedures = false;
  bool quiet = false;
  std::vector<std::string> files;
  std::vector<std::string> listen;
};

// The progress line on a terminal's standard error, redrawn a few times a second.
class Progress {
 public:
  // Without a terminal on standard error the line is never drawn. last_ is set from start_, which
  // relies on start_ being declared first, as members are initialised in the order of their
  // declaration.
  Progress() : shown_(isatty(STDERR_FILENO) == 1), start_(Clock::now()), last_(start_) {}

  // Called for every message, so it returns early until 200 ms have passed since the last drawing.
  // The rate is the average since the start: 500 messages read after 2 seconds show as 250 a
  // second.
  void update(const hl7::ImportCounts& c) {
    if (!shown_) return;
    const auto now = Clock::now();
    if (now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char line[160];
    std::snprintf(line, sizeof line, "\r%zu messages, %.0f a second, %zu refused", c.read,
                  seconds > 0 ? static_cast<double>(c.read) / seconds : 0.0, c.refused);
    // The text starts with a carriage return and so overwrites the line before it; the escape
    // sequence erases what a longer earlier line left at the end.
    std::cerr << line << "\033[K" << std::flush;
    dirty_ = true;
  }
  // Clears the line before anything else is written to standard error.
  void clear() {
    // Nothing is written unless a line has been drawn, which keeps escape sequences out of a
    // redirected standard error.
    if (!dirty_) return;
    std::cerr << "\r\033[K" << std::flush;
    dirty_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool shown_;
  bool dirty_ = false;
  Clock::time_point start_, last_;
};

// Checks the whole combination of arguments before the installation is opened, so a mistake in
// usage costs nothing. Files and --listen exclude each other, and one of them has to be given.
int run_import(const ImportArguments& args, const CLI::App& root) {
  if (!args.listen.empty()) {
    if (!args.files.empty()) {
      std::cerr << "zelko import hl7: give files or --listen, not both\n";
      return kExitFailure;
    }
    return run_listen({args.install, args.listen, args.add_procedures, args.quiet}, root);
  }
  if (args.files.empty()) {
    std::cerr << "zelko import hl7: name the files to import (- for standard input), or "
                 "--listen [ADDRESS:]PORT\n";
    return kExitFailure;
  }
  size_t stdin_count = 0;
  // Each comparison adds 1 when it is true. A second "-" would find standard input already read to
  // its end, so it is refused up front.
  for (const std::string& f : args.files) stdin_count += f == "-";
  if (stdin_count > 1) {
    std::cerr << "zelko import hl7: standard input (-) can be read only once\n";
    return kExitFailure;
  }
  if (auto failed = open_admin_installation(args.install, root, "import hl7")) return *failed;

  hl7::ImportOptions options;
  options.add_procedures = args.add_procedures;
  // The current installation exists here because the open above succeeded; its settings say how
  // long to keep trying to reconnect.
  options.reconnect_for =
      std::chrono::seconds(db::current_installation()->settings().database.reconnect_seconds);
  Progress progress;
  // The callback holds progress by reference. progress is declared before the importer and so is
  // destroyed after it, which keeps the reference good for as long as the importer could call.
  options.on_reconnect_wait = [&](const std::string& why, std::chrono::milliseconds wait) {
    progress.clear();
    std::cerr << "zelko import hl7: " << why << "; writing the messages again in " << wait.count()
              << " ms\n";
  };
  hl7::Importer importer(options);
  bool file_failed = false;
  for (const std::string& file : args.files) {
    const bool from_stdin = file == "-";
    hl7::FeedOptions feed;
    feed.source_name = from_stdin ? "(standard input)" : file;
    int fd = STDIN_FILENO;
    if (!from_stdin) {
      fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      // A file that cannot be opened is reported and passed over, and the loop goes on with the
      // next one.
      if (fd < 0) {
        progress.clear();
        std::cerr << "zelko import hl7: " << file << ": " << std::strerror(errno) << "\n";
        file_failed = true;
        continue;
      }
    }
    size_t first_unkept = 0;  // the first message of a batch the database failed
    Status read = hl7::import_feed(
        fd, importer,
        [&](const hl7::RawMessage& raw, const hl7::MessageOutcome& outcome) {
          // A refused message with problem id 0 was not kept as a problem either. Only the first
          // number is remembered: if messages 41, 42 and 43 all end this way, the text below names
          // 41.
          if (first_unkept == 0 && outcome.outcome == hl7::Outcome::kRefused &&
              outcome.problem_id == 0) {
            first_unkept = raw.number;
          }
          const hl7::MessageSource source{feed.source_name, raw.number, raw.line, 0};
          // print_outcome gets a way to clear the progress line, so that its own text does not
          // land in the middle of it; update may then draw the line again.
          print_outcome(message_label(source, outcome.control_id), outcome, args.quiet,
                        [&] { progress.clear(); });
          progress.update(importer.counts());
        },
        feed);
    // Standard input was not opened here, so it is left open.
    if (!from_stdin) ::close(fd);
    // A failed read concerns the feed as a whole and is separate from refused messages, which are
    // counted by the importer.
    if (!read) {
      progress.clear();
      std::cerr << "zelko import hl7: " << feed.source_name << ": " << read.message();
      // The stream stops at a batch the database failed: nothing from it on is stored.
      if (first_unkept != 0) {
        std::cerr << "; stopped at message " << first_unkept
                  << ": neither it nor any after it is stored; import the file again once the "
                     "database is back (the messages stored are skipped)";
      }
      std::cerr << "\n";
      file_failed = true;
    }
  }
  // The last progress line is wiped so that the summary does not share a line with it on a
  // terminal.
  progress.clear();
  print_summary(importer.counts());
  db::set_current_installation(nullptr);
  // The || binds tighter than the ?:, so a refused message or a failed file is enough for a
  // failure, even if everything else was imported.
  return importer.counts().refused > 0 || file_failed ? kExitFailure : kExitOk;
}

}  // namespace

Subcommand add_import_command(CLI::App& app) {
  CLI::App* import = app.add_subcommand("import", "Import data into the installation");
  import->require_subcommand(1);
  // Shared with the returned callable, because the parser fills the fields only after this
  // function has returned.
  auto args = std::make_shared<ImportArguments>();
  CLI::App* hl7 = import->add_subcommand(
      "hl7",
      "Import ORU^R01 result messages (plain or MLLP-framed) into the lab's records.\n"
      "Each message is all or nothing: a refused message changes nothing, is reported with\n"
      "its number, segment and field, and is kept for `zelko import problems`. Exit status 1\n"
      "when any message was refused.\n"
      "With --listen, messages come over MLLP connections instead, each acknowledged once it\n"
      "is stored on disk, until SIGTERM or Ctrl-C.");
  add_install_option(hl7, args->install);
  hl7->add_flag("--add-procedures", args->add_procedures,
                "Add unknown procedure codes to the catalogue (name, units, type, decimals and "
                "range from the OBX) instead of refusing their messages; the procedures the "
                "feed made follow it until a person sets them");
  hl7->add_flag("--quiet", args->quiet,
                "Do not list the procedures, answers, doctors and locations added");
  hl7->add_option("FILE", args->files, "Files of messages; - reads standard input");
  // Each --listen takes exactly one value and repeats are all kept, so "--listen 7001 --listen
  // 7002" gives two entries. In "--listen 7001 feed.hl7" the second word goes to FILE, and
  // run_import then refuses the mixture.
  hl7->add_option("--listen", args->listen,
                  "Take messages over MLLP at [ADDRESS:]PORT (127.0.0.1 unless an address is "
                  "given; 0.0.0.0 or [::] for every address); may be given more than once")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  const CLI::App* root = &app;
  // The commands for refused messages join the same import parser. One subcommand of it is
  // required, so whenever hl7 was not the one parsed, the callable below passes control to them.
  const ProblemCommands problems = add_problem_commands(import, app);
  return {import, [args, root, hl7, problems] {
            if (hl7->parsed()) return run_import(*args, *root);
            return problems.run();
          }};
}

}  // namespace zelko::app
