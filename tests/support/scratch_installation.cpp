/*
 * Builds a complete installation in a temporary directory and makes it the process's current one,
 * which the host's APIs then work on. The order matters: directories and settings come first, then
 * the database schema, then the file modes, and only then is it opened. Tests may close and reopen
 * it, and destruction releases it before removing the directory. A setup step that fails throws
 * with its reason.
 */
#include "tests/support/scratch_installation.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "host/db/installation.h"
#include "host/db/schema.h"
#include "host/services/technologists.h"
#include "tools/install/installation_modes.h"

namespace zelko::testing {

ScratchInstallation::ScratchInstallation(const std::string& settings) {
  // Sign-ons must not dominate test time.
  services::set_password_limits(services::fastest_password_limits());
  std::string pattern = (std::filesystem::path(::testing::TempDir()) / "zelko-scratch-XXXXXX");
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  std::filesystem::create_directories(root_ / core::kDataDir / core::kTempDir);
  std::filesystem::create_directories(root_ / core::kScreensDir);
  write_settings(settings);
  {
    auto settings = core::load_settings(root_ / core::kSettingsFile);
    if (!settings) throw std::runtime_error(settings.message());
    auto location = db::database_location(root_, *settings);
    if (!location) throw std::runtime_error(location.message());
    // This handle serves only to create the schema and is gone at the end of the block, before
    // open() makes the installation's own.
    auto db = db::Database::open(*location, true);
    if (!db) throw std::runtime_error(db.message());
    Status s = db::create_schema(**db);
    if (!s) throw std::runtime_error(s.message());
  }
  // Private, as `zelko init` makes them, or opening it is refused.
  auto modes = install::set_installation_modes(root_, std::nullopt);
  if (!modes || !modes->failed.empty()) throw std::runtime_error("cannot set the modes");
  open();
}

ScratchInstallation::~ScratchInstallation() {
  // Released first, so that the installation is no longer in use when its files are removed.
  db::set_current_installation(nullptr);
  services::set_password_limits(services::interactive_password_limits());
  std::error_code ec;
  // With an error code the removal does not throw on a file system error, which must not leave a
  // destructor.
  std::filesystem::remove_all(root_, ec);
}

void ScratchInstallation::open(std::optional<long> station) {
  // The old installation is let go before the new one opens, so the two never overlap. If opening
  // fails, no installation is current.
  db::set_current_installation(nullptr);
  db::OpenOptions options;
  options.station_number = station;
  auto installation = db::Installation::open(root_, options);
  if (!installation) throw std::runtime_error(installation.message());
  db::set_current_installation(std::move(installation.value()));
}

void ScratchInstallation::close() { db::set_current_installation(nullptr); }

void ScratchInstallation::write_settings(const std::string& settings) {
  // Replaces the whole file. The database section goes last, so that the caller's keys do not fall
  // under its heading, and is left out when there is no URL.
  std::ofstream out(root_ / core::kSettingsFile, std::ios::trunc);
  out << settings;
  if (!database_.settings().url.empty()) {
    out << "\n[database]\nurl = \"" << database_.settings().url << "\"\n";
  }
}

std::filesystem::path ScratchInstallation::data_dir() const { return root_ / core::kDataDir; }

std::filesystem::path ScratchInstallation::temp_dir() const { return data_dir() / core::kTempDir; }

// Needs a current installation, so it must not be called between close() and the next open().
db::Database& ScratchInstallation::db() { return db::current_installation()->db(); }

}  // namespace zelko::testing
