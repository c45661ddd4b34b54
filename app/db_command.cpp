// `zelko db upgrade`: brings the installation's database up to the tables of this program, in
// one transaction. A server's database waits for it (its stations refuse an older one); an
// SQLite file is brought up to date when it is opened as well.
// `zelko db copy --to URL`: moves an installation's data from its SQLite file to an empty
// PostgreSQL database, then points the installation at it.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/commands.h"
#include "host/db/schema.h"
#include "host/db/server_location.h"
#include "tools/dbcopy/database_copy.h"
#include "tools/dbcopy/server_settings.h"

namespace zelko::app {
namespace {

// Upgrades the tables of an installation's database, or moves an SQLite installation to a
// PostgreSQL server. Both commands open the installation at whatever schema version it has. The
// copy runs in a fixed order: check the server's address, open the source, open the target, copy,
// and last of all change the settings file, so that a copy that fails leaves the installation on
// its SQLite file.
struct DbArguments {
  std::optional<std::string> install;
  std::string to;
  std::optional<std::string> password_file;
};

int run_upgrade(const DbArguments& args, const CLI::App& root) {
  db::OpenOptions options;
  // Lets an older database be opened as it is, so that upgrade_schema does the work and can tell
  // which version it started from.
  options.any_schema_version = true;
  if (auto failed = open_admin_installation(args.install, root, "db upgrade", options)) {
    return *failed;
  }
  db::Database& db = db::current_installation()->db();
  auto upgraded = db::upgrade_schema(db);
  if (!upgraded) {
    std::cerr << "zelko db upgrade: " << upgraded.message() << "; nothing was changed.\n";
    return kExitFailure;
  }
  // Equal versions mean there was nothing to do. That counts as success, so the command can be run
  // again without harm to a script that checks its status.
  if (upgraded->from == upgraded->to) {
    std::cout << "The database " << db.name() << " is at version " << upgraded->to << " already.\n";
  } else {
    std::cout << "The database " << db.name() << " was brought from version " << upgraded->from
              << " to version " << upgraded->to << ".\n";
  }
  return kExitOk;
}

// Prints a line for each table and then the totals. It is called after copy_database has
// succeeded, which is what its closing sentence about agreeing checksums rests on.
void print_copied(const dbcopy::CopyOutcome& outcome) {
  int64_t rows = 0;
  for (const dbcopy::CopiedTable& t : outcome.tables) {
    // The precision in %.16s cuts the checksum to its first 16 characters. The row count is cast
    // because int64_t need not be the long long that %lld expects.
    std::printf("  %-22s %10lld rows  checksum %.16s\n", t.name.c_str(),
                static_cast<long long>(t.rows), t.digest.c_str());
    rows += t.rows;
  }
  std::printf(
      "%zu tables, %lld rows, copied in %.2f s; the row counts and checksums of every "
      "table agree on both sides.\n",
      outcome.tables.size(), static_cast<long long>(rows), outcome.seconds);
}

int run_copy(const DbArguments& args, const CLI::App& root) {
  // For failures up to and including the copy itself. Once the copy has succeeded its "nothing was
  // copied" would be untrue, so the settings failure further down prints its own text.
  const auto refused = [](const std::string& why) {
    std::cerr << "zelko db copy: " << why << "; nothing was copied.\n";
    return kExitFailure;
  };
  core::DatabaseSettings server;
  server.url = args.to;
  if (args.password_file) {
    std::error_code ec;
    // Made absolute because the path is written into the settings file, where a relative one would
    // depend on the directory a later command is started from.
    server.password_file = std::filesystem::absolute(*args.password_file, ec).string();
  }
  // A bad address is refused here, before the installation is opened.
  auto location = db::server_location(server.url, server.password_file);
  if (!location) return refused(location.message());
  db::OpenOptions options;
  options.any_schema_version = true;  // the copy names the upgrade rather than making it
  if (auto failed = open_admin_installation(args.install, root, "db copy", options)) {
    return *failed;
  }
  db::Installation& installation = *db::current_installation();
  // The source has to be an SQLite file; an installation that is on a server already is turned
  // away before the target is opened.
  if (installation.db().backend() != db::Backend::kSqlite) {
    return refused("the installation's data is on a server already (" + installation.db().name() +
                   ")");
  }
  auto target = db::Database::open(*location, false);
  if (!target) return refused(target.message());
  auto copied = dbcopy::copy_database(installation.db(), **target);
  if (!copied) return refused(copied.message());
  print_copied(*copied);

  const std::filesystem::path settings =
      std::filesystem::absolute(installation.root()) / core::kSettingsFile;
  // Copied into a string of its own, since the closing message prints it after the installation
  // has been released.
  const std::string lab_db = installation.db().location().path;
  // By now the data is on the server. If the settings cannot be changed, the user is given the
  // lines to add by hand, and the status is still a failure because the installation has not been
  // switched over.
  if (Status s = dbcopy::point_settings_at_server(settings, server); !s) {
    std::cerr << "zelko db copy: the data is on the server, but " << s.message() << ". Add to "
              << settings.string() << ":\n[database]\nurl = \"" << server.url << "\"\n";
    // Shown only if --password-file was given, so that the lines to add match what the command
    // would have written.
    if (!server.password_file.empty()) {
      std::cerr << "password_file = \"" << server.password_file << "\"\n";
    }
    return kExitFailure;
  }
  // The file stays locked to this process until it closes, which is now.
  db::set_current_installation(nullptr);
  std::cout << "The installation now keeps its data in " << server.url << ". " << lab_db
            << " is left as it was and is no longer used: keep it as the copy's backup.\n";
  return kExitOk;
}

}  // namespace

// Declares both subcommands over one shared DbArguments. The parser fills it after this function
// has returned, and the returned callable keeps it alive; app must outlive that callable, which
// holds a plain pointer to it.
Subcommand add_db_command(CLI::App& app) {
  auto args = std::make_shared<DbArguments>();
  CLI::App* db = app.add_subcommand("db", "The installation's database");
  db->require_subcommand(1);
  CLI::App* upgrade = db->add_subcommand(
      "upgrade",
      "Bring the database's tables up to this program's version, in one transaction (stop the "
      "stations of the older program first)");
  add_install_option(upgrade, args->install);
  CLI::App* copy = db->add_subcommand(
      "copy",
      "Copy the installation's SQLite database into an empty PostgreSQL database, in one "
      "transaction checked table by table, then keep the installation's data there (stop its "
      "stations, imports, listeners and spool runners first)");
  add_install_option(copy, args->install);
  copy->add_option("--to", args->to,
                   "The PostgreSQL database, empty, that the data moves to "
                   "(postgresql://HOST/DATABASE, without a password)")
      ->required();
  copy->add_option("--password-file", args->password_file,
                   "The file the database's password is read from (libpq's format, mode 0600); "
                   "default: PGPASSFILE, else ~/.pgpass");
  const CLI::App* root = &app;
  // One subcommand is required by the parser, so after a successful parse one of the two tests
  // holds and the last return merely completes the function.
  return {db, [args, upgrade, copy, root]() -> int {
            if (upgrade->parsed()) return run_upgrade(*args, *root);
            if (copy->parsed()) return run_copy(*args, *root);
            return kExitFailure;
          }};
}

}  // namespace zelko::app
