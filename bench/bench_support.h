// What the benchmarks share: an installation with the schema and nothing else, current for as
// long as it lives and removed afterwards, for a benchmark to fill. A failure throws: a
// benchmark without its data measures nothing.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "host/db/installation.h"
#include "host/db/schema.h"
#include "host/services/catalogue.h"

namespace zelko::bench {

// A new directory under the system's temporary directory, its name beginning with prefix.
inline std::filesystem::path make_temp_dir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

class EmptyInstallation {
 public:
  // At root, which is made when it does not exist yet.
  explicit EmptyInstallation(std::filesystem::path root = make_temp_dir("zelko-bench"))
      : root_(std::move(root)) {
    // An installation opens only when other users cannot reach it: the benchmarks make theirs
    // as private as `zelko init` does.
    ::umask(077);
    std::filesystem::create_directories(root_ / "DATA" / "TEMP");
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all);
    std::ofstream(root_ / "zelko.toml") << "[station]\nnumber = 1\n";
    {
      auto db = db::Database::open((root_ / "DATA" / "lab.db").string(), true);
      if (!db || !db::create_schema(**db)) throw std::runtime_error("no database");
    }
    auto inst = db::Installation::open(root_);
    if (!inst) throw std::runtime_error(inst.message());
    db::set_current_installation(std::move(inst.value()));
  }
  ~EmptyInstallation() {
    db::set_current_installation(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  EmptyInstallation(const EmptyInstallation&) = delete;
  EmptyInstallation& operator=(const EmptyInstallation&) = delete;

  // Adds the batch to the catalogue.
  void add_to_catalogue(const services::CatalogueBatch& batch) {
    if (!services::add_to_catalogue(batch)) throw std::runtime_error("no catalogue");
  }

 private:
  std::filesystem::path root_;
};

}  // namespace zelko::bench
