// `zelko db upgrade`: brings the installation's database up to the tables of this program, in
// one transaction. A server's database waits for it (its stations refuse an older one); an
// SQLite file is brought up to date when it is opened as well.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/commands.h"
#include "host/db/schema.h"

namespace zelko::app {
namespace {

struct DbArguments {
  std::optional<std::string> install;
};

int run_upgrade(const DbArguments& args, const CLI::App& root) {
  db::OpenOptions options;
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
  if (upgraded->from == upgraded->to) {
    std::cout << "The database " << db.name() << " is at version " << upgraded->to << " already.\n";
  } else {
    std::cout << "The database " << db.name() << " was brought from version " << upgraded->from
              << " to version " << upgraded->to << ".\n";
  }
  return kExitOk;
}

}  // namespace

Subcommand add_db_command(CLI::App& app) {
  auto args = std::make_shared<DbArguments>();
  CLI::App* db = app.add_subcommand("db", "The installation's database");
  db->require_subcommand(1);
  CLI::App* upgrade = db->add_subcommand(
      "upgrade",
      "Bring the database's tables up to this program's version, in one transaction (stop the "
      "stations of the older program first)");
  add_install_option(upgrade, args->install);
  const CLI::App* root = &app;
  return {db, [args, upgrade, root]() -> int {
            if (upgrade->parsed()) return run_upgrade(*args, *root);
            return kExitFailure;
          }};
}

}  // namespace zelko::app
