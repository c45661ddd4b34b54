// Where the administration commands find their installation.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/commands.h"
#include "host/core/settings.h"
#include "host/db/installation.h"

namespace zelko::app {

// Gives a subcommand its --install option, and later turns the parsed value into an open
// installation that becomes the process's current one. The directory is settled first, then its
// settings file is read if there is one, and only then is the installation opened, so a faulty
// settings file is reported with its own exit status. An empty result means success; a number is
// the status to exit with.
void add_install_option(CLI::App* command, std::optional<std::string>& install) {
  command->add_option("--install", install,
                      "The installation's directory (default: $ZELKO_INSTALL, else the current "
                      "directory)");
}

std::optional<int> open_admin_installation(const std::optional<std::string>& install,
                                           const CLI::App& root, const std::string& command,
                                           const db::OpenOptions& options) {
  std::string dir = ".";
  const CLI::Option* top = root.get_option_no_throw("--install");
  if (install) {
    dir = *install;
  } else if (top && top->count() > 0) {
    dir = top->as<std::string>();
  } else if (const char* env = std::getenv("ZELKO_INSTALL"); env && *env) {
    // A variable that is set but empty counts as unset, so dir stays ".".
    dir = env;
  }
  const std::filesystem::path settings = std::filesystem::path(dir) / core::kSettingsFile;
  std::error_code ec;
  // With the error_code form a failed lookup gives false instead of throwing; the open below then
  // decides.
  if (std::filesystem::exists(settings, ec)) {
    auto read = core::load_settings(settings);
    if (!read) {
      std::cerr << "zelko " << command << ": " << read.message() << "\n";
      return kExitBadSettings;
    }
  }
  auto inst = db::Installation::open(dir, options);
  if (!inst) {
    std::cerr << "zelko " << command << ": " << inst.message();
    // Only where there is no installation to refuse may the wrong one have been named.
    if (!db::Installation::exists_at(dir)) {
      std::cerr << " (name the installation with --install DIR or $ZELKO_INSTALL)";
    }
    std::cerr << "\n";
    return kExitFailure;
  }
  db::set_current_installation(std::move(inst.value()));
  return std::nullopt;
}

}  // namespace zelko::app
