// `zelko init DIR`: makes a new installation, optionally with the demo lab, private to its
// owner or shared with a group; `zelko init --repair-modes DIR` sets an installation's modes
// again.
#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app/commands.h"
#include "app/program_files.h"
#include "host/core/file_modes.h"
#include "tools/bench_lab/bench_lab.h"
#include "tools/demo/demo_lab.h"
#include "tools/install/installation_builder.h"
#include "tools/install/installation_modes.h"

namespace zelko::app {
namespace {

// The optionals tell "not given" from a value given, which matters where the value could pass for
// a default: station 0 is allowed. run_repair_modes also relies on this to notice options it does
// not take.
struct InitArguments {
  std::string dir;
  bool demo = false;
  std::optional<std::string> demo_password;
  std::optional<long> station;
  std::optional<std::string> module;
  std::optional<std::string> template_dir;
  std::optional<std::string> name;
  std::optional<uint64_t> bench;  // result-index entries of a benchmark lab
  std::optional<std::string> group;
  std::optional<std::string> database;
  std::optional<std::string> password_file;
  bool repair_modes = false;
};

// Who may use the installation, in words.
std::string sharing_text(const std::filesystem::path& root, std::optional<gid_t> group) {
  // A group decides the wording alone; the owner is looked up only for a private installation.
  if (group) return "shared with the group " + core::group_name(*group);
  struct stat st {};
  // If the directory cannot be examined the owner's name is left out, and the text is just
  // "private to its owner".
  const std::string owner = ::stat(root.c_str(), &st) == 0 ? core::user_name(st.st_uid) : "";
  return "private to its owner" + (owner.empty() ? "" : " " + owner);
}

// Works on an existing installation only and creates none. It settles which group applies, has the
// modes set, and reports each line of the outcome before its verdict.
int run_repair_modes(const InitArguments& args) {
  // The optionals are tested for presence, not value, so `--station 0` counts as given. A new
  // option for making installations has to be added here too, or it would be silently ignored with
  // --repair-modes.
  const bool other_options = args.demo || args.demo_password || args.station || args.module ||
                             args.template_dir || args.name || args.bench || args.database ||
                             args.password_file;
  if (other_options) {
    std::cerr << "zelko init: --repair-modes sets the modes of an existing installation and takes "
                 "no other option but --group\n";
    return kExitFailure;
  }
  const std::filesystem::path root = args.dir;
  // Checked before anything is changed, so that a mistyped directory does not have its modes
  // altered.
  if (!db::Installation::exists_at(root)) {
    std::cerr << "zelko init: " << root.string() << " is not an installation (it has no "
              << core::kSettingsFile << ")\n";
    return kExitFailure;
  }
  // Without --group the installation keeps the sharing it has now; no group means private to its
  // owner. A --group that names an unknown group stops the command before a mode is set.
  std::optional<gid_t> group = install::shared_group_of(root);
  if (args.group) {
    auto named = install::group_named(*args.group);
    if (!named) {
      std::cerr << "zelko init: " << named.message() << "\n";
      return kExitFailure;
    }
    group = *named;
  }
  auto outcome = install::set_installation_modes(root, group);
  if (!outcome) {
    std::cerr << "zelko init: " << outcome.message() << "\n";
    return kExitFailure;
  }
  // What was changed and what was left alone go to standard output, failures to standard error, so
  // a script can tell them apart.
  for (const std::string& line : outcome->changed) std::cout << line << "\n";
  for (const std::string& line : outcome->left) std::cout << line << "\n";
  for (const std::string& line : outcome->failed) std::cerr << "zelko init: " << line << "\n";
  const std::string who = sharing_text(root, group);
  // One failure is enough for exit status 1, even if other modes were changed. The command can be
  // given again once the cause is removed.
  if (!outcome->failed.empty()) {
    std::cerr << "zelko init: the installation " << root.string() << " is not yet " << who
              << "; mend what is said above (as root where a file "
                 "belongs to another account) and run zelko init --repair-modes again\n";
    return kExitFailure;
  }
  const size_t n = outcome->changed.size();
  // Zero changes is a success with its own wording; otherwise 1 gives "1 change" and 3 gives "3
  // changes".
  std::cout << "The installation " << root.string() << " is " << who << ": "
            << (n == 0 ? std::string("its modes were right already")
                       : std::to_string(n) + (n == 1 ? " change" : " changes"))
            << ".\n";
  return kExitOk;
}

// Turns the arguments into InitOptions, lets the demo or benchmark generator add to them, and then
// creates the installation in one call. A problem found on the way returns exit status 1 before
// that call. The texts at the end use what the generators and the creation reported back.
int run_init(const InitArguments& args) {
  if (args.repair_modes) return run_repair_modes(args);
  install::InitOptions options;
  options.dir = args.dir;
  options.station_number = args.station;
  // A password file has no meaning for the default database file, so it is refused instead of
  // being ignored.
  if (args.password_file && !args.database) {
    std::cerr << "zelko init: --password-file needs --database\n";
    return kExitFailure;
  }
  if (args.database) {
    options.database.url = *args.database;
    if (args.password_file) {
      std::error_code ec;
      // A relative path is resolved against the directory the command runs in, so that it does not
      // come to mean another file when a program is started elsewhere.
      options.database.password_file = std::filesystem::absolute(*args.password_file, ec).string();
    }
  }
  if (args.group) {
    auto group = install::group_named(*args.group);
    if (!group) {
      std::cerr << "zelko init: " << group.message() << "\n";
      return kExitFailure;
    }
    // Left unset without --group, which makes the installation private to the account that makes
    // it.
    options.group = *group;
  }

  // A directory named by the user wins over the one found next to the program, which is then not
  // looked for.
  if (args.template_dir) {
    options.template_dir = *args.template_dir;
  } else if (auto found = installation_template()) {
    options.template_dir = *found;
  } else {
    std::cerr << "zelko init: cannot find the installation template next to the program; "
                 "name it with --template DIR\n";
    return kExitFailure;
  }
  options.module_file = args.module ? std::filesystem::path(*args.module) : built_module_file();
  std::error_code ec;
  // With an error code the check does not throw: a missing file, a directory or an unreadable path
  // all give false and end in the message below. The default module is checked just like a named
  // one.
  if (!std::filesystem::is_regular_file(*options.module_file, ec)) {
    std::cerr << "zelko init: " << options.module_file->string()
              << ": no such module file; build it, or name it with --module PATH\n";
    return kExitFailure;
  }

  if (args.demo_password && !args.demo) {
    std::cerr << "zelko init: --demo-password needs --demo\n";
    return kExitFailure;
  }
  // Kept outside the demo block because a generated password has to be printed after the
  // installation is made.
  std::string password;
  if (args.demo) {
    if (args.demo_password) {
      password = *args.demo_password;
    } else {
      auto made = demo::make_demo_password();
      if (!made) {
        std::cerr << "zelko init: " << made.message() << "\n";
        return kExitFailure;
      }
      password = *made;
    }
  }
  // Declared at this level because the generator is given its address and the report at the end
  // reads its figures; it must live until after create_installation. The same holds for bench
  // below.
  demo::DemoLab lab;
  if (args.demo) demo::prepare_demo_installation(options, {password}, &lab);
  bench_lab::BenchLab bench;
  if (args.bench) {
    if (args.demo) {
      std::cerr << "zelko init: --bench and --demo make different labs; choose one\n";
      return kExitFailure;
    }
    bench_lab::prepare_bench_installation(options, {.entries = *args.bench}, &bench);
  }
  // Applied after the generators have worked on the options, so a name given by the user wins over
  // one set there.
  if (args.name) options.lab_name = *args.name;

  auto made = install::create_installation(options);
  if (!made) {
    std::cerr << "zelko init: " << made.message() << "\n";
    return kExitFailure;
  }
  // Uses the root returned by the creation and the group from the options, worded as
  // --repair-modes words them.
  std::cout << "Made the installation " << made->root.string() << ", "
            << sharing_text(made->root, options.group) << ".\n";
  if (args.database) std::cout << "Its data is in the database " << *args.database << ".\n";
  if (args.demo) {
    std::cout << "The demo lab has " << lab.patients << " patients and " << lab.requests
              << " requests over the last four weeks. Its technologists sign on with:\n";
    for (const demo::DemoTechnologist& t : lab.technologists) {
      // Pads the sign-on name to a column of 12: a name of 5 characters gets 12 - 5 = 7 blanks.
      // The cap of 11 leaves one blank after longer names and keeps the unsigned subtraction from
      // wrapping round.
      std::cout << "  " << t.signon_name
                << std::string(12 - std::min<size_t>(11, t.signon_name.size()), ' ') << t.full_name
                << " (" << demo::rights_text(t.rights) << ")\n";
    }
    // A password the user chose is not repeated on the terminal; a generated one must be shown, as
    // this is the only place that prints it.
    if (args.demo_password) {
      std::cout << "and the password given with --demo-password.\n";
    } else {
      std::cout << "and the password " << password
                << " (shown only now; it is stored only as a hash).\n";
    }
  }
  if (args.bench) {
    // The cast cuts off the fraction, so adding 0.5 first rounds to the nearest second: 12.6
    // becomes 13.1 and prints 13, while 12.4 prints 12.
    std::cout << "The benchmark lab has " << bench.entries << " result-index entries of "
              << bench.options.year << " for " << bench.patients << " patients, " << bench.doctors
              << " doctors and " << bench.locations << " locations; " << bench.abnormal_results
              << " results are abnormal and " << bench.critical_results << " critical. Made in "
              << static_cast<long>(bench.seconds + 0.5) << " s.\n";
  }
  std::cout << "Run a station on it with: zelko --install " << made->root.string() << "\n";
  return kExitOk;
}

}  // namespace

// Registers the options and returns the parser with the callback that runs it. The options are
// bound to the fields of the shared arguments, which the callback keeps alive after this function
// returns.
Subcommand add_init_command(CLI::App& app) {
  auto args = std::make_shared<InitArguments>();
  CLI::App* init = app.add_subcommand("init",
                                      "Make a new installation in a new or empty directory, or set "
                                      "an installation's modes again (--repair-modes)");
  init->add_option("DIR", args->dir, "The installation's directory")->required();
  init->add_flag("--demo", args->demo, "Fill it with the demo lab");
  init->add_option("--demo-password", args->demo_password,
                   "Password of the demo technologists (1 to 8 characters, no blanks); "
                   "without it one is made up and shown once");
  // The range is checked while parsing, so run_init sees a number from 0 to 9999 or none at all.
  init->add_option("--station", args->station, "The station number written to zelko.toml")
      ->check(CLI::Range(0, 9999));
  init->add_option("--name", args->name, "The laboratory's name");
  // At least one entry is required: 0 is a usage error, not a way to ask for no benchmark lab.
  init->add_option("--bench", args->bench,
                   "Fill it with a generated lab of N result-index entries over a year, for "
                   "benchmarks (N / 20 patients, up to 300 doctors and locations)")
      ->check(CLI::Range(uint64_t{1}, bench_lab::kMaxEntries));
  init->add_option("--module", args->module,
                   "The module file to install (default: the one "
                   "built with this program)");
  init->add_option("--template", args->template_dir,
                   "The directory of files every installation starts with");
  init->add_option("--group", args->group,
                   "Share the installation with this group, for stations run by several "
                   "accounts (default: private to the account that makes it)");
  init->add_option("--database", args->database,
                   "Keep the data in this PostgreSQL database, which must be empty "
                   "(postgresql://HOST/DATABASE, without a password); default: DATA/lab.db");
  init->add_option("--password-file", args->password_file,
                   "The file the database's password is read from (libpq's format, mode 0600); "
                   "default: $PGPASSFILE, else ~/.pgpass");
  // Changes what the whole command does: run_init hands over to run_repair_modes before it looks
  // at the other options.
  init->add_flag("--repair-modes", args->repair_modes,
                 "Set the modes of the existing installation DIR again: private to its owner, "
                 "or shared with its group (or --group NAME)");
  return {init, [args] { return run_init(*args); }};
}

}  // namespace zelko::app
