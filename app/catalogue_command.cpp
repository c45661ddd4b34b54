// `zelko catalogue import [--install DIR] FILE`: a procedure catalogue from a TOML or CSV file,
// all of it or nothing.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/commands.h"
#include "host/core/installation.h"
#include "tools/catalogue/catalogue_file.h"
#include "tools/catalogue/catalogue_import.h"

namespace zelko::app {
namespace {

struct CatalogueArguments {
  std::optional<std::string> install;
  std::string file;
};

int run_catalogue_import(const CatalogueArguments& args, const CLI::App& root) {
  // The file is read and checked before the installation is touched.
  auto file = catalogue::read_catalogue_file(args.file);
  if (!file) {
    std::cerr << "zelko catalogue import: " << file.message() << "\n";
    return kExitFailure;
  }
  if (auto failed = open_admin_installation(args.install, root, "catalogue import")) {
    return *failed;
  }
  auto summary = catalogue::import_catalogue(*file);
  core::set_current_installation(nullptr);
  if (!summary) {
    std::cerr << "zelko catalogue import: " << summary.message()
              << "\nNothing was added to the catalogue.\n";
    return kExitFailure;
  }
  std::cout << "Procedures added:      " << summary->procedures_added << " (with "
            << summary->ranges_added << " reference ranges, " << summary->panels_added
            << " panels)\n"
            << "Procedures unchanged:  " << summary->procedures_unchanged << "\n"
            << "Answers added:         " << summary->answers_added << "\n"
            << "Answers unchanged:     " << summary->answers_unchanged << "\n";
  return kExitOk;
}

}  // namespace

Subcommand add_catalogue_command(CLI::App& app) {
  CLI::App* catalogue = app.add_subcommand("catalogue", "The procedure catalogue");
  catalogue->require_subcommand(1);
  auto args = std::make_shared<CatalogueArguments>();
  CLI::App* import = catalogue->add_subcommand(
      "import",
      "Add the procedures, ranges, panels and coded answers of a .toml or .csv file\n"
      "(tools/catalogue/README.md) to the catalogue: all of them or, on any fault, none.\n"
      "Items already in the catalogue exactly as described are left as they are.");
  add_install_option(import, args->install);
  import->add_option("FILE", args->file, "The catalogue file (.toml or .csv)")->required();
  const CLI::App* root = &app;
  return {catalogue, [args, root] { return run_catalogue_import(*args, *root); }};
}

}  // namespace zelko::app
