/*
 * Opens an installation directory and holds the one the process works on. Installation::open goes
 * through the directory, file modes, settings, database location and schema version in turn, and
 * makes the object only once they have all passed. set_current_installation then puts it in a
 * single slot that current_installation and station_colours read, and raises a generation number
 * by which others notice the change.
 */
#include "host/db/installation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/core/file_modes.h"
#include "host/db/schema.h"
#include "host/db/server_location.h"

namespace zelko::db {
namespace {
std::unique_ptr<Installation>& current_slot() {
  static std::unique_ptr<Installation> slot;
  return slot;
}

// "/srv/lab" becomes "/srv/lab/"; a text already ending in a slash is kept, and an empty one
// becomes "/".
std::string with_slash(const std::filesystem::path& p) {
  std::string s = p.string();
  if (s.empty() || s.back() != '/') s.push_back('/');
  return s;
}
}  // namespace

Result<Location> database_location(const std::filesystem::path& root,
                                   const core::Settings& settings) {
  if (settings.database.url.empty()) {
    return Location::sqlite_file((root / core::kDataDir / core::kDatabaseFile).string());
  }
  auto location = server_location(settings.database.url, settings.database.password_file);
  if (!location) {
    return location.status().prefixed((root / core::kSettingsFile).string() + ": ");
  }
  return location;
}

// Either file is enough, so a directory holding only the database counts too, though open would
// refuse it. A lookup that fails counts as absent.
bool Installation::exists_at(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::exists(dir / core::kSettingsFile, ec) ||
         std::filesystem::exists(dir / core::kDataDir / core::kDatabaseFile, ec);
}

Result<std::unique_ptr<Installation>> Installation::open(const std::filesystem::path& dir,
                                                         const OpenOptions& options) {
  std::error_code ec;
  std::filesystem::path root = std::filesystem::absolute(dir, ec).lexically_normal();
  if (ec) return Status::io_error(dir.string() + ": " + ec.message());
  // A path given as "lab/" normalises to one with no last name; its parent is the same directory
  // without the slash.
  if (!root.has_filename()) root = root.parent_path();
  if (!std::filesystem::is_directory(root, ec)) {
    return Status::not_found(root.string() + ": no such installation directory");
  }
  if (!std::filesystem::exists(root / core::kSettingsFile, ec)) {
    return Status::not_found(root.string() + ": not an installation (no " + core::kSettingsFile +
                             "; make one with 'zelko init')");
  }
  auto checked = core::check_installation_modes(root);
  if (!checked) return checked.status();
  // Parses the text that the mode check handed back, so the file is not read a second time here.
  auto settings =
      core::parse_settings(checked->settings_text, (root / core::kSettingsFile).string());
  if (!settings) return settings.status();

  auto location = database_location(root, *settings);
  if (!location) return location.status();
  // Only SQLite has a file to look for; a missing one is reported before Database::open is called.
  if (location->backend == Backend::kSqlite && !checked->database_file) {
    return Status::not_found(location->path + ": the installation has no database");
  }
  auto db = Database::open(*location, false);
  if (!db) return db.status();
  if (!options.any_schema_version) {
    if (Status s = check_schema(**db); !s) return s;
  }

  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<Installation> inst(new Installation());
  inst->root_ = root;
  inst->root_text_ = with_slash(root);
  inst->data_text_ = with_slash(root / core::kDataDir);
  inst->screens_text_ = with_slash(root / core::kScreensDir);
  inst->settings_ = std::move(settings.value());
  // Must follow the move above, which would overwrite the override.
  if (options.station_number) inst->settings_.station.number = *options.station_number;
  inst->db_ = std::move(db.value());
  inst->shared_ = checked->shared;
  return inst;
}

mode_t Installation::data_file_mode() const { return core::data_file_mode(shared_); }

// Checks and changes the mode through one descriptor, so both act on the same file even if the
// name is replaced meanwhile. O_NONBLOCK keeps the open from waiting on a FIFO.
Status Installation::share_data_file(const std::filesystem::path& file) const {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Status::io_error(file.string() + ": " + std::strerror(errno));
  struct stat st {};
  Status result = Status::ok();
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result = Status::invalid(file.string() + " is not a plain file");
  } else if ((st.st_mode & 07777) != data_file_mode() && ::fchmod(fd, data_file_mode()) != 0) {
    result = Status::io_error(file.string() + ": cannot set its mode to " +
                              core::mode_text(data_file_mode()) + ": " + std::strerror(errno));
  }
  ::close(fd);
  return result;
}

std::filesystem::path Installation::module_dir() const {
  return root_ / settings_.module.group / settings_.module.application;
}

Installation* current_installation() { return current_slot().get(); }

const core::Colours& station_colours() {
  // Static, so the returned reference stays valid; one into an installation lasts only until that
  // installation is replaced.
  static const core::Colours defaults;
  const Installation* inst = current_installation();
  return inst ? inst->settings().station.colours : defaults;
}

namespace {
uint64_t generation = 1;
}

void set_current_installation(std::unique_ptr<Installation> installation) {
  // Raised before the assignment destroys the old installation, so code run by that destruction
  // already sees the new number.
  ++generation;
  current_slot() = std::move(installation);
}

uint64_t installation_generation() { return generation; }

}  // namespace zelko::db
