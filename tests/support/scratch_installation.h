// A bare temporary installation for the record manager and host service tests: a directory with
// zelko.toml and DATA/lab.db holding the schema and nothing else (no "Screen" site, no session,
// no screen), made current for the test and removed afterwards, with the cheapest password
// hashes. Unlike TestInstallation it can be closed, so that processes forked by a test start
// without an inherited connection.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "host/db/database.h"
#include "host/db/installation.h"
#include "tests/support/test_database.h"

namespace zelko::testing {

inline constexpr const char* kScratchSettings = "[station]\nnumber = 1\n";

class ScratchInstallation {
 public:
  explicit ScratchInstallation(const std::string& settings = kScratchSettings);
  ~ScratchInstallation();
  ScratchInstallation(const ScratchInstallation&) = delete;
  ScratchInstallation& operator=(const ScratchInstallation&) = delete;

  // Opens the installation afresh as the current one, as a restarted (or another) station would;
  // a station number overrides the settings'.
  void open(std::optional<long> station = std::nullopt);
  // No installation is current any more.
  void close();

  // Writes zelko.toml: the settings given, and the database of the test server when there is
  // one.
  void write_settings(const std::string& settings);

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_dir() const;
  std::filesystem::path temp_dir() const;
  db::Database& db();  // the current installation's

 private:
  TestDatabase database_;  // dropped after the installation is closed
  std::filesystem::path root_;
};

}  // namespace zelko::testing
