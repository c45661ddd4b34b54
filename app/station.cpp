// `zelko [--install DIR] [--station N]`: a station of an installation. Opens the installation,
// builds the host session, loads the report module, takes the terminal over and runs the
// station loop (sign-on, the module, the programs it hands over to) until the user leaves.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "app/commands.h"
#include "app/module_loader.h"
#include "host/core/cp437.h"
#include "host/db/installation.h"
#include "host/programs/station_loop.h"
#include "host/screen/ncurses_backend.h"
#include "host/screen/toolkit.h"
#include "host/services/error_log.h"
#include "host/services/host_session.h"
#include "host/services/messages.h"
#include "host/spool/spool_alerts.h"

namespace zelko::app {
namespace {

namespace fs = std::filesystem;

struct StationArguments {
  std::optional<std::string> install;
  std::optional<long> station;
};

fs::path installation_dir(const StationArguments& args) {
  if (args.install) return *args.install;
  if (const char* env = std::getenv("ZELKO_INSTALL"); env && *env) return env;
  std::error_code ec;
  return fs::current_path(ec);
}

int fail(const std::string& message, int status = kExitFailure) {
  std::cerr << "zelko: " << message << "\n";
  return status;
}

// The module could not start: the error-log entries of this run say why, once the terminal is
// the user's again.
void report_start_failure(int64_t errors_before) {
  std::cerr << "zelko: the report module could not start";
  bool any = false;
  for (const services::ErrorLogEntry& e : services::errors_since(errors_before, 100)) {
    if (!any) std::cerr << "; the error log says:";
    any = true;
    char code[16];
    std::snprintf(code, sizeof code, "%08X", e.code);
    std::cerr << "\n  error " << code << " from " << core::cp437_to_utf8(e.source) << ": "
              << core::cp437_to_utf8(e.text);
  }
  std::cerr << "\n";
}

int run_station(const StationArguments& args) {
  const fs::path dir = installation_dir(args);
  std::error_code ec;
  if (!fs::exists(dir / core::kSettingsFile, ec)) {
    return fail(dir.string() + " is not a Zelko installation (it has no " + core::kSettingsFile +
                "): name one with --install DIR or $ZELKO_INSTALL, or "
                "make one with 'zelko init DIR'");
  }
  if (auto settings = core::load_settings(dir / core::kSettingsFile); !settings) {
    return fail(settings.message(), kExitBadSettings);
  }
  db::OpenOptions open_options;
  open_options.station_number = args.station;
  auto opened = db::Installation::open(dir, open_options);
  if (!opened) return fail(opened.message());
  db::set_current_installation(std::move(opened.value()));
  db::Installation& inst = *db::current_installation();

  const fs::path messages_file = inst.data_dir() / core::kMessagesFile;
  if (auto messages = services::MessageTexts::load(messages_file); !messages) {
    return fail(messages.message(), kExitBadSettings);
  }
  auto session = services::HostSession::create();
  if (!session) return fail(session.message());
  // Whoever sits at a station hears of reports the spool could not deliver.
  spool::watch_undelivered_reports(true);

  auto module = LoadedModule::load(inst.module_dir() / inst.settings().module.file);
  if (!module) return fail(module.message());

  auto backend = screen::NcursesBackend::open();
  if (!backend) return fail(backend.message());
  screen::set_backend(std::move(backend.value()));

  const int64_t errors_before = services::newest_error_id();
  const programs::StationEnd end = programs::run_station(**session, (*module)->appstart());

  // The terminal is the user's again before anything is said.
  screen::reset();
  screen::set_backend(nullptr);
  if (end == programs::StationEnd::kModuleFailed) report_start_failure(errors_before);
  session->reset();
  db::set_current_installation(nullptr);
  return end == programs::StationEnd::kModuleFailed ? kExitFailure : kExitOk;
}

}  // namespace

CommandRun add_station_command(CLI::App& app) {
  auto args = std::make_shared<StationArguments>();
  app.add_option("--install", args->install,
                 "The installation's directory (default: $ZELKO_INSTALL, else the current "
                 "directory)");
  app.add_option("--station", args->station, "This station's number, in place of zelko.toml's")
      ->check(CLI::Range(0, 9999));
  return [args] { return run_station(*args); };
}

}  // namespace zelko::app
