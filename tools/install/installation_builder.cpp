/*
 * Builds an installation in a hidden sibling directory and renames it into place as the last step
 * that can fail. Along the way create_installation checks the target, writes the files, makes the
 * database, sets the modes, then opens the result as the current installation to store its first
 * settings. A BuildDirectory object watches over the whole run: each early return goes through its
 * destructor, which undoes what it has been told about. The order of steps therefore matters,
 * since opened, made_tables and keep must each be called right after the step they record.
 */
#include "tools/install/installation_builder.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "host/db/schema.h"
#include "host/db/server_location.h"
#include "host/services/sites.h"
#include "platform/info_store.h"
#include "tools/install/flag_letters.h"
#include "tools/install/installation_modes.h"
#include "tools/install/report_heading.h"
#include "tools/install/settings_file.h"
#include "tools/install/template_tree.h"

namespace zelko::install {

namespace fs = std::filesystem;

namespace {

// Drops the tables a failed build made on the server; the file of an SQLite database goes with
// the build directory.
void drop_database_tables(const db::Location& location) {
  // Nothing to do for SQLite. On a server this is clean-up after another error, so a failure to
  // connect or to drop is ignored and the first error stays the one reported.
  if (location.backend == db::Backend::kSqlite) return;
  if (auto db = db::Database::open(location, false)) (void)db::drop_schema(**db);
}

// Removes the half-made tree unless the build got through, and never leaves the half-made
// installation current.
class BuildDirectory {
 public:
  // Takes over a directory that already exists; from here on it is deleted unless keep is called.
  explicit BuildDirectory(fs::path path) : path_(std::move(path)) {}
  ~BuildDirectory() {
    // The current installation is closed first, while its files and tables still exist.
    // opened_here_ keeps a failure before that point from closing an installation that the caller
    // had made current.
    if (db::current_installation() && opened_here_) db::set_current_installation(nullptr);
    if (!kept_) {
      if (database_) drop_database_tables(*database_);
      std::error_code ec;
      fs::remove_all(path_, ec);
    }
  }
  const fs::path& path() const { return path_; }
  void opened() { opened_here_ = true; }
  void made_tables(const db::Location& location) { database_ = location; }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  std::optional<db::Location> database_;
  bool opened_here_ = false;
  bool kept_ = false;
};

// Lets through a path that does not exist or an empty directory. The parent must be there already:
// for /srv/lab, /srv has to exist, because the build directory is made in it.
Status check_target(const fs::path& dir) {
  std::error_code ec;
  if (db::Installation::exists_at(dir)) {
    return Status::conflict(dir.string() +
                            " already holds an installation; choose a new directory");
  }
  if (fs::exists(dir, ec)) {
    if (!fs::is_directory(dir, ec)) return Status::invalid(dir.string() + " is not a directory");
    if (!fs::is_empty(dir, ec)) {
      return Status::invalid(dir.string() +
                             " is not empty; an installation is made in a new or empty directory");
    }
  }
  const fs::path parent = dir.parent_path();
  if (!fs::is_directory(parent, ec)) {
    return Status::not_found(parent.string() + ": no such directory to make the installation in");
  }
  return Status::ok();
}

Result<fs::path> make_build_directory(const fs::path& dir) {
  // For /srv/lab the pattern is /srv/.lab.init-XXXXXX. Being beside the target keeps both in one
  // parent directory, which the final rename relies on. mkdtemp writes the chosen name over the
  // X's, so the pattern has to be a writable string.
  std::string pattern = (dir.parent_path() / ("." + dir.filename().string() + ".init-XXXXXX"));
  if (!mkdtemp(pattern.data())) {
    return Status::io_error(dir.parent_path().string() +
                            ": cannot make a directory to build the installation in");
  }
  // mkdtemp keeps the directory to its owner while it is built; set_modes opens it up.
  return fs::path(pattern);
}

// A directory that is already there, for instance from the template, is no error.
Status make_directory(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Status::io_error(dir.string() + ": " + ec.message());
  return Status::ok();
}

Status write_text_file(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing before the test flushes the buffer, so that a full disk shows in the stream's state
  // and is reported.
  out.close();
  if (!out) return Status::io_error(file.string() + ": cannot be written");
  return Status::ok();
}

Status create_database(const db::Location& location) {
  auto db = db::Database::open(location, true);
  if (!db) return db.status();
  return db::create_schema(**db);
}

Status set_modes(const fs::path& root, std::optional<gid_t> group) {
  auto outcome = set_installation_modes(root, group);
  if (!outcome) return outcome.status();
  // set_installation_modes succeeds even when single files could not be changed. Here one such
  // file is enough to fail the build, and the first one is reported.
  if (!outcome->failed.empty()) return Status::io_error(outcome->failed.front());
  return Status::ok();
}

Status copy_module(const fs::path& from, const fs::path& module_dir, const std::string& name) {
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) {
    return Status::not_found(from.string() + ": no such module file");
  }
  if (Status s = make_directory(module_dir); !s) return s;
  // The copy takes the name given in the settings, whatever the built file is called, and replaces
  // a file of that name brought in by the template.
  fs::copy_file(from, module_dir / name, fs::copy_options::overwrite_existing, ec);
  if (ec) return Status::io_error((module_dir / name).string() + ": " + ec.message());
  return Status::ok();
}

}  // namespace

core::Settings initial_settings(const InitOptions& options) {
  core::Settings settings;
  settings.lab_name = options.lab_name;
  settings.station.heading_name =
      options.heading_name.empty() ? options.lab_name.substr(0, 20) : options.heading_name;
  if (options.station_number) settings.station.number = *options.station_number;
  settings.database = options.database;
  return settings;
}

Status store_site_setting(const std::string& key, uint32_t unique_id) {
  // A 32-bit id needs at most 8 hex digits and the ending zero; 255 is stored as "FF". The cast
  // makes the argument fit the "l" in the format.
  char value[16];
  std::snprintf(value, sizeof value, "%lX", static_cast<unsigned long>(unique_id));
  if (info_put(key.c_str(), value) != 0) return Status::io_error("cannot store the setting " + key);
  return Status::ok();
}

// Works on the current installation, so one must be set, as it is while populate runs. The site is
// looked up before anything is stored, so a missing display site changes no setting.
Status report_to_display_site() {
  auto screen = services::find_site(services::kDisplaySiteName);
  if (screen.is_not_found()) return Status::not_found("the installation has no display site");
  if (!screen) return screen.status();
  const uint32_t screen_id = screen->unique;
  if (info_put("abnormal:parms", "0") != 0) {
    return Status::io_error("cannot store the setting abnormal:parms");
  }
  if (Status s = store_site_setting("abnormal_report", screen_id); !s) return s;
  return store_site_setting("default_site:", screen_id);
}

Result<InitResult> create_installation(const InitOptions& options) {
  std::error_code ec;
  fs::path dir = fs::absolute(options.dir, ec).lexically_normal();
  // An empty path is tested by itself, so the answer does not depend on what fs::absolute makes of
  // it.
  if (ec || options.dir.empty()) return Status::invalid("no installation directory given");
  // A path typed with a slash at its end, such as "/srv/lab/", has no file name; its parent path
  // is "/srv/lab", which gives the build directory and the rename a name to work with.
  if (!dir.has_filename()) dir = dir.parent_path();
  if (Status s = check_target(dir); !s) return s;
  if (!options.database.url.empty()) {
    // Only the check matters here, the result is not used: a faulty URL or password file is
    // reported before any directory is made.
    auto server = db::server_location(options.database.url, options.database.password_file);
    if (!server) return server.status();
  }

  auto made = make_build_directory(dir);
  if (!made) return made.status();
  BuildDirectory build(*made);
  const fs::path& root = build.path();

  const core::Settings settings = initial_settings(options);
  const std::string settings_text = settings_file_text(settings);
  // The text is parsed back before it is written, so that options the parser refuses, such as a
  // value out of range, stop the build here and not at the first start of a station.
  if (auto check = core::parse_settings(settings_text, core::kSettingsFile); !check) {
    return check.status().prefixed("the settings made for the new installation do not read back: ");
  }
  // The template goes in first, so that the files written below replace any of the same name it
  // holds.
  if (Status s = copy_template(options.template_dir, root); !s) return s;
  if (Status s = write_text_file(root / core::kSettingsFile, settings_text); !s) return s;
  const fs::path data = root / core::kDataDir;
  if (Status s = make_directory(data / core::kTempDir); !s) return s;
  if (Status s = make_directory(root / core::kScreensDir); !s) return s;
  if (Status s = make_directory(root / "SITES" / "USER"); !s) return s;
  if (Status s = make_directory(root / "DLLS" / "CONNECT"); !s) return s;
  if (Status s = write_text_file(root / "DLLS" / "CONNECT" / kFaxDriverFile,
                                 "FAX connection driver: its presence lets users create FAX "
                                 "sites from a typed number.\n");
      !s) {
    return s;
  }
  // An empty list of lines is not the same as none: it gives a heading of zero lines, while none
  // gives the lab's name.
  const std::vector<std::string> heading =
      options.heading_lines ? *options.heading_lines : std::vector<std::string>{options.lab_name};
  if (Status s = write_report_heading(data / kHeadingFile, heading); !s) return s;
  const fs::path module_dir = root / settings.module.group / settings.module.application;
  if (Status s = make_directory(module_dir); !s) return s;
  if (options.module_file) {
    if (Status s = copy_module(*options.module_file, module_dir, settings.module.file); !s) {
      return s;
    }
  }
  auto location = db::database_location(root, settings);
  if (!location) return location.status();
  if (Status s = create_database(*location); !s) return s;
  // Recorded only once the tables stand; from here on a failure also drops them from a server
  // database.
  build.made_tables(*location);
  if (Status s = set_modes(root, options.group); !s) return s;

  auto opened = db::Installation::open(root);
  if (!opened) return opened.status();
  // The calls below, ensure_display_site and info_put, take no installation argument and work on
  // the current one, so it has to be set before them.
  db::set_current_installation(std::move(opened.value()));
  build.opened();
  db::Installation& inst = *db::current_installation();

  InitResult result;
  auto site = services::ensure_display_site();
  if (!site) return site.status().prefixed("cannot make the display site: ");
  result.display_site = *site;
  if (Status s = store_site_setting("default_screen:", *site); !s) return s;
  if (info_put("AbFlagText", default_flag_letter_text().c_str()) != 0) {
    return Status::io_error("cannot store the flag letters (AbFlagText)");
  }
  // Runs after the display site and the flag letters are stored, so the filling code finds both.
  // Without a function to call, the installation stays bare.
  if (options.populate) {
    if (Status s = options.populate(inst); !s) return s;
  }
  // Closed before the last pass over the modes and the rename; inst must not be used beyond this
  // line.
  db::set_current_installation(nullptr);
  // Again, for what filling it made.
  if (Status s = set_modes(root, options.group); !s) return s;

  // An empty target directory is replaced by the rename. If something was put in it since
  // check_target, the rename fails and the build directory is removed.
  fs::rename(root, dir, ec);
  if (ec)
    return Status::io_error(dir.string() +
                            ": cannot put the installation in place: " + ec.message());
  // After the rename the tree belongs to the caller; without this call the destructor would still
  // drop the tables of a server database.
  build.keep();
  result.root = dir;
  return result;
}

}  // namespace zelko::install
