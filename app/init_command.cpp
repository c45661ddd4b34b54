// `zelko init DIR`: makes a new installation, optionally with the demo lab.
#include <iostream>
#include <optional>
#include <string>

#include "app/commands.h"
#include "app/program_files.h"
#include "tools/bench_lab/bench_lab.h"
#include "tools/demo/demo_lab.h"
#include "tools/install/installation_builder.h"

namespace zelko::app {
namespace {

struct InitArguments {
  std::string dir;
  bool demo = false;
  std::optional<std::string> demo_password;
  std::optional<long> station;
  std::optional<std::string> module;
  std::optional<std::string> template_dir;
  std::optional<std::string> name;
  std::optional<uint64_t> bench;  // result-index entries of a benchmark lab
};

int run_init(const InitArguments& args) {
  install::InitOptions options;
  options.dir = args.dir;
  options.station_number = args.station;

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
  if (!std::filesystem::is_regular_file(*options.module_file, ec)) {
    std::cerr << "zelko init: " << options.module_file->string()
              << ": no such module file; build it, or name it with --module PATH\n";
    return kExitFailure;
  }

  if (args.demo_password && !args.demo) {
    std::cerr << "zelko init: --demo-password needs --demo\n";
    return kExitFailure;
  }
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
  if (args.name) options.lab_name = *args.name;

  auto made = install::create_installation(options);
  if (!made) {
    std::cerr << "zelko init: " << made.message() << "\n";
    return kExitFailure;
  }
  std::cout << "Made the installation " << made->root.string() << ".\n";
  if (args.demo) {
    std::cout << "The demo lab has " << lab.patients << " patients and " << lab.requests
              << " requests over the last four weeks. Its technologists sign on with:\n";
    for (const demo::DemoTechnologist& t : lab.technologists) {
      std::cout << "  " << t.signon_name
                << std::string(12 - std::min<size_t>(11, t.signon_name.size()), ' ') << t.full_name
                << " (" << demo::rights_text(t.rights) << ")\n";
    }
    if (args.demo_password) {
      std::cout << "and the password given with --demo-password.\n";
    } else {
      std::cout << "and the password " << password
                << " (shown only now; it is stored only as a hash).\n";
    }
  }
  if (args.bench) {
    std::cout << "The benchmark lab has " << bench.entries << " result-index entries of "
              << bench.options.year << " for " << bench.patients << " patients, "
              << bench.doctors << " doctors and " << bench.locations << " locations; "
              << bench.abnormal_results << " results are abnormal and " << bench.critical_results
              << " critical. Made in " << static_cast<long>(bench.seconds + 0.5) << " s.\n";
  }
  std::cout << "Run a station on it with: zelko --install " << made->root.string() << "\n";
  return kExitOk;
}

}  // namespace

Subcommand add_init_command(CLI::App& app) {
  auto args = std::make_shared<InitArguments>();
  CLI::App* init =
      app.add_subcommand("init", "Make a new installation in a new or empty directory");
  init->add_option("DIR", args->dir, "The installation's directory")->required();
  init->add_flag("--demo", args->demo, "Fill it with the demo lab");
  init->add_option("--demo-password", args->demo_password,
                   "Password of the demo technologists (1 to 8 characters, no blanks); "
                   "without it one is made up and shown once");
  init->add_option("--station", args->station, "The station number written to zelko.toml")
      ->check(CLI::Range(0, 9999));
  init->add_option("--name", args->name, "The laboratory's name");
  init->add_option("--bench", args->bench,
                   "Fill it with a generated lab of N result-index entries over a year, for "
                   "benchmarks (N / 20 patients, up to 300 doctors and locations)")
      ->check(CLI::Range(uint64_t{1}, bench_lab::kMaxEntries));
  init->add_option("--module", args->module,
                   "The module file to install (default: the one "
                   "built with this program)");
  init->add_option("--template", args->template_dir,
                   "The directory of files every installation starts with");
  return {init, [args] { return run_init(*args); }};
}

}  // namespace zelko::app
