// The `zelko` command: the station and the administration subcommands. Only the dispatch lives
// here; each command is in a file of its own.
#include <vector>

#include "app/commands.h"

int main(int argc, char** argv) {
  using namespace zelko::app;
  CLI::App app{
      "Zelko, the abnormal and critical results report.\n"
      "Without a subcommand, runs a station on the installation (--install DIR, else\n"
      "$ZELKO_INSTALL, else the current directory).\n"
      "Exit status: 0 done, 1 failure, 2 the installation's zelko.toml is unreadable or wrong.",
      "zelko"};
  app.set_version_flag("--version", "zelko " ZELKO_VERSION);
  CommandRun station = add_station_command(app);
  // Every command must be registered before parsing. The list also keeps their callbacks, and with
  // them the arguments the parser writes into.
  const std::vector<Subcommand> subcommands = {
      add_init_command(app),
      add_spool_command(app),
      add_import_command(app),
      add_catalogue_command(app),
      add_tech_command(app),
      add_site_command(app),
      add_doctor_command(app),
      add_report_command(app),
      add_errorlog_command(app),
      add_db_command(app),
  };
  // None is allowed, which means the station; two are a usage error, so the loops below find at
  // most one command to act for.
  app.require_subcommand(0, 1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Called for the message it prints; the exit status comes from the command whose arguments
    // were wrong, else it is 1.
    app.exit(e);
    for (const Subcommand& sub : subcommands) {
      if (sub.parser->parsed()) return sub.refused_usage;
    }
    return kExitFailure;
  }
  for (const Subcommand& sub : subcommands) {
    if (sub.parser->parsed()) return sub.run();
  }
  return station();
}
