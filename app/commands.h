// The `zelko` command line: each subcommand lives in its own file, adds itself to the parser and
// hands back what runs it once the command line has been read.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>

#include "host/db/installation.h"

namespace zelko::app {

// Exit statuses of every `zelko` command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitBadSettings = 2;  // zelko.toml cannot be read or holds a fault

using CommandRun = std::function<int()>;

struct Subcommand {
  CLI::App* parser;
  CommandRun run;
  int refused_usage = kExitFailure;  // exit status when its command line cannot be read
};

// `zelko [--install DIR] [--station N]`: the station, on the top-level parser.
CommandRun add_station_command(CLI::App& app);
// `zelko init DIR ...`
Subcommand add_init_command(CLI::App& app);
// `zelko spool run|list|retry|purge ...`
Subcommand add_spool_command(CLI::App& app);
// `zelko import hl7 ...`
Subcommand add_import_command(CLI::App& app);
// `zelko catalogue import|export|list ...`
Subcommand add_catalogue_command(CLI::App& app);
// `zelko errorlog [--since DATE] [--source NAME]`
Subcommand add_errorlog_command(CLI::App& app);
// `zelko tech add|passwd|list ...`
Subcommand add_tech_command(CLI::App& app);
// `zelko site add|list ...`
Subcommand add_site_command(CLI::App& app);
// `zelko doctor add|list ...`
Subcommand add_doctor_command(CLI::App& app);
// `zelko report --kind abnormal|critical --site NAME ...`
Subcommand add_report_command(CLI::App& app);
// `zelko db upgrade`
Subcommand add_db_command(CLI::App& app);

// The administration commands' own --install DIR.
void add_install_option(CLI::App* command, std::optional<std::string>& install);

// For administration commands: opens the installation named by the command's --install, else
// the top-level --install, else $ZELKO_INSTALL, else the current directory, and makes it
// current. On failure, prints why and returns the exit status.
std::optional<int> open_admin_installation(const std::optional<std::string>& install,
                                           const CLI::App& root, const std::string& command,
                                           const db::OpenOptions& options = {});

}  // namespace zelko::app
