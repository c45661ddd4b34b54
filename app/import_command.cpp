// `zelko import hl7 [--install DIR] [--add-procedures] FILE... | -`: results from an HL7 v2
// feed into the installation's records, one transaction per message, with a summary.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "host/core/installation.h"
#include "tools/hl7/feed.h"
#include "tools/hl7/importer.h"

namespace zelko::app {

namespace {

struct ImportArguments {
  std::optional<std::string> install;
  bool add_procedures = false;
  bool quiet = false;
  std::vector<std::string> files;
};

// The progress line on a terminal's standard error, redrawn a few times a second.
class Progress {
 public:
  Progress() : shown_(isatty(STDERR_FILENO) == 1), start_(Clock::now()), last_(start_) {}

  void update(const hl7::ImportCounts& c) {
    if (!shown_) return;
    const auto now = Clock::now();
    if (now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char line[160];
    std::snprintf(line, sizeof line, "\r%zu messages, %.0f a second, %zu refused", c.read,
                  seconds > 0 ? static_cast<double>(c.read) / seconds : 0.0, c.refused);
    std::cerr << line << "\033[K" << std::flush;
    dirty_ = true;
  }
  // Clears the line before anything else is written to standard error.
  void clear() {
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

std::string message_label(const std::string& file, const hl7::RawMessage& raw,
                          const hl7::MessageOutcome& outcome) {
  std::string label =
      file + ": message " + std::to_string(raw.number) + " (line " + std::to_string(raw.line);
  if (!outcome.control_id.empty()) label += ", MSH-10 \"" + outcome.control_id + "\"";
  return label + ")";
}

int run_import(const ImportArguments& args, const CLI::App& root) {
  size_t stdin_count = 0;
  for (const std::string& f : args.files) stdin_count += f == "-";
  if (stdin_count > 1) {
    std::cerr << "zelko import hl7: standard input (-) can be read only once\n";
    return kExitFailure;
  }
  if (auto failed = open_admin_installation(args.install, root, "import hl7")) return *failed;

  hl7::ImportOptions options;
  options.add_procedures = args.add_procedures;
  hl7::Importer importer(options);
  Progress progress;
  bool file_failed = false;
  for (const std::string& file : args.files) {
    const bool from_stdin = file == "-";
    const std::string name = from_stdin ? "(standard input)" : file;
    int fd = STDIN_FILENO;
    if (!from_stdin) {
      fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        progress.clear();
        std::cerr << "zelko import hl7: " << file << ": " << std::strerror(errno) << "\n";
        file_failed = true;
        continue;
      }
    }
    Status read = hl7::import_feed(
        fd, importer, [&](const hl7::RawMessage& raw, const hl7::MessageOutcome& outcome) {
          if (outcome.outcome == hl7::Outcome::kRefused) {
            progress.clear();
            std::cerr << message_label(name, raw, outcome) << ": refused: " << outcome.error
                      << "\n";
          } else if (!args.quiet && !outcome.notes.empty()) {
            progress.clear();
            for (const std::string& note : outcome.notes) {
              std::cout << message_label(name, raw, outcome) << ": " << note << "\n";
            }
          }
          progress.update(importer.counts());
        });
    if (!from_stdin) ::close(fd);
    if (!read) {
      progress.clear();
      std::cerr << "zelko import hl7: " << name << ": " << read.message() << "\n";
      file_failed = true;
    }
  }
  progress.clear();
  const hl7::ImportCounts& c = importer.counts();
  std::cout << "Messages read:                " << c.read << "\n"
            << "Imported:                     " << c.imported << "\n"
            << "Skipped, already imported:    " << c.already_imported << "\n"
            << "Skipped, not results:         " << c.not_results << "\n"
            << "Refused:                      " << c.refused << "\n";
  if (c.imported > 0) {
    std::cout << "Stored: " << c.patients_added << " new patients, " << c.requests_added
              << " new requests, " << c.entries_stored << " result entries";
    if (c.procedures_added || c.answers_added || c.doclocs_added) {
      std::cout << "; added " << c.procedures_added << " procedures, " << c.answers_added
                << " coded answers, " << c.doclocs_added << " doctors and locations";
    }
    std::cout << "\n";
  }
  if (c.unstored_observations > 0) {
    std::cout << "Observations without a value a report can show (ED, RP), not stored: "
              << c.unstored_observations << "\n";
  }
  core::set_current_installation(nullptr);
  return c.refused > 0 || file_failed ? kExitFailure : kExitOk;
}

}  // namespace

Subcommand add_import_command(CLI::App& app) {
  CLI::App* import = app.add_subcommand("import", "Import data into the installation");
  import->require_subcommand(1);
  auto args = std::make_shared<ImportArguments>();
  CLI::App* hl7 = import->add_subcommand(
      "hl7",
      "Import ORU^R01 result messages (plain or MLLP-framed) into the lab's records.\n"
      "Each message is one transaction: a refused message changes nothing and is reported\n"
      "with its number, segment and field. Exit status 1 when any message was refused.");
  add_install_option(hl7, args->install);
  hl7->add_flag("--add-procedures", args->add_procedures,
                "Add unknown procedure codes to the catalogue (name, units, type and range "
                "from the OBX) instead of refusing their messages");
  hl7->add_flag("--quiet", args->quiet,
                "Do not list the procedures, answers, doctors and locations added");
  hl7->add_option("FILE", args->files, "Files of messages; - reads standard input")->required();
  const CLI::App* root = &app;
  return {import, [args, root] { return run_import(*args, *root); }};
}

}  // namespace zelko::app
