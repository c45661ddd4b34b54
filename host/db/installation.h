// The installation this process serves: its directory tree, its settings and its database.
// Every host service works on the current installation, set once by the station, an admin
// command or a test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/core/file_modes.h"
#include "host/core/settings.h"
#include "host/core/status.h"
#include "host/db/database.h"

namespace zelko::db {

struct OpenOptions {
  std::optional<long> station_number;  // overrides the settings' station number
  // Opens the database whatever version its tables have, for `zelko db upgrade`; otherwise a
  // database of another version is refused (an older SQLite file is brought up to date).
  bool any_schema_version = false;
};

// Where the installation's database is: DATA/lab.db, or the server its settings name (whose
// URL and password file are checked here).
Result<Location> database_location(const std::filesystem::path& root,
                                   const core::Settings& settings);

class Installation {
 public:
  // Reads zelko.toml, opens its database (DATA/lab.db or the server it names) and checks its
  // version. Refuses an installation whose settings or patient data other users could reach
  // (check_installation_modes).
  static Result<std::unique_ptr<Installation>> open(const std::filesystem::path& dir,
                                                    const OpenOptions& options = {});
  // Whether the directory already holds an installation.
  static bool exists_at(const std::filesystem::path& dir);

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_dir() const { return root_ / core::kDataDir; }
  std::filesystem::path temp_dir() const { return data_dir() / core::kTempDir; }
  std::filesystem::path screens_dir() const { return root_ / core::kScreensDir; }
  std::filesystem::path module_dir() const;

  // Texts ending in '/', valid for the installation's lifetime.
  const char* root_text() const { return root_text_.c_str(); }
  const char* data_text() const { return data_text_.c_str(); }
  const char* screens_text() const { return screens_text_.c_str(); }

  const core::Settings& settings() const { return settings_; }
  core::Settings& mutable_settings() { return settings_; }
  long station_number() const { return settings_.station.number; }
  Database& db() { return *db_; }

  // Whether the installation is shared with a group (its data directory is setgid).
  bool shared() const { return shared_; }
  // The mode of the files made in DATA: 0600, or 0660 when shared.
  mode_t data_file_mode() const;
  // Gives a file in DATA the data files' mode, so that the other accounts of a shared
  // installation (a spool runner) may read it. Never follows a link.
  Status share_data_file(const std::filesystem::path& file) const;

 private:
  Installation() = default;
  std::filesystem::path root_;
  std::string root_text_, data_text_, screens_text_;
  core::Settings settings_;
  std::unique_ptr<Database> db_;
  bool shared_ = false;
};

// The installation host services use; null when none is open.
Installation* current_installation();
// The station's colours from the current installation's settings, else the defaults.
const core::Colours& station_colours();
// Replaces (and closes) the current installation; null closes it.
void set_current_installation(std::unique_ptr<Installation> installation);
// Changes whenever the current installation is replaced, so that services holding state of
// the old one (cursors, caches, handles) drop it before their next use.
uint64_t installation_generation();

}  // namespace zelko::db
