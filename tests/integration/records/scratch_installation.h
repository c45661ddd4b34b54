// A throw-away installation for the record manager and core service tests: a directory with
// zelko.toml and DATA/lab.db made by create_schema, opened and made current, removed at the
// end. Password hashing is set to its cheapest so that sign-ons do not dominate test time.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/core/installation.h"
#include "host/db/database.h"
#include "host/db/schema.h"
#include "host/services/technologists.h"

namespace zelko::records_testing {

inline constexpr const char* kDefaultSettings = "[station]\nnumber = 1\n";

class ScratchInstallation {
 public:
  explicit ScratchInstallation(const std::string& settings = kDefaultSettings) {
    services::set_password_limits(services::fastest_password_limits());
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "zelko-rec-XXXXXX");
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::create_directories(root_ / core::kDataDir / core::kTempDir);
    std::filesystem::create_directories(root_ / core::kScreensDir);
    write_settings(settings);
    {
      auto db = db::Database::open(database_path(), true);
      if (!db) throw std::runtime_error(db.message());
      Status s = db::create_schema(**db);
      if (!s) throw std::runtime_error(s.message());
    }
    open();
  }
  ~ScratchInstallation() {
    core::set_current_installation(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  ScratchInstallation(const ScratchInstallation&) = delete;
  ScratchInstallation& operator=(const ScratchInstallation&) = delete;

  // Opens the installation afresh as the current one, as a restarted (or another) station.
  void open(std::optional<long> station = std::nullopt) {
    core::set_current_installation(nullptr);
    core::OpenOptions options;
    options.station_number = station;
    auto installation = core::Installation::open(root_, options);
    if (!installation) throw std::runtime_error(installation.message());
    core::set_current_installation(std::move(installation.value()));
  }

  void write_settings(const std::string& settings) {
    std::ofstream(root_ / core::kSettingsFile, std::ios::trunc) << settings;
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_dir() const { return root_ / core::kDataDir; }
  std::string database_path() const {
    return (root_ / core::kDataDir / core::kDatabaseFile).string();
  }
  db::Database& db() { return core::current_installation()->db(); }

 private:
  std::filesystem::path root_;
};

}  // namespace zelko::records_testing
