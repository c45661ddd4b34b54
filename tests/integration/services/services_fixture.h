// A bare temporary installation for the host service tests: a directory with zelko.toml and
// DATA/lab.db holding the schema and nothing else (no "Screen" site, no session, no screen),
// made current for the test and removed afterwards. Unlike the shared TestInstallation it can
// be closed, so that processes forked by a test start without an inherited connection.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "host/core/installation.h"
#include "host/db/database.h"
#include "host/db/schema.h"

namespace zelko::testing {

class TempInstallation {
 public:
  TempInstallation() {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "zelko-svc-XXXXXX");
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::create_directories(root_ / core::kDataDir / core::kTempDir);
    std::ofstream(root_ / core::kSettingsFile) << "[station]\nnumber = 1\n";
    {
      auto db = db::Database::open((root_ / core::kDataDir / core::kDatabaseFile).string(), true);
      if (!db) throw std::runtime_error(db.message());
      Status s = db::create_schema(**db);
      if (!s) throw std::runtime_error(s.message());
    }
    open();
  }
  ~TempInstallation() {
    core::set_current_installation(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempInstallation(const TempInstallation&) = delete;
  TempInstallation& operator=(const TempInstallation&) = delete;

  // Makes the installation current again from its files, as a new process would see it.
  void open() {
    core::set_current_installation(nullptr);
    auto inst = core::Installation::open(root_);
    if (!inst) throw std::runtime_error(inst.message());
    core::set_current_installation(std::move(inst.value()));
  }
  void close() { core::set_current_installation(nullptr); }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path temp_dir() const { return root_ / core::kDataDir / core::kTempDir; }
  db::Database& db() { return core::current_installation()->db(); }

 private:
  std::filesystem::path root_;
};

}  // namespace zelko::testing
