// Builds a new installation: the tree of directories and files a station needs, the database
// with every table, the display site "Screen" every installation has, and optionally a lab's
// data. Used by `zelko init` and by the tests' temporary installations, so both get the same.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/db/installation.h"

namespace zelko::install {

inline constexpr const char* kFaxDriverFile = "FAXLNK_.DLL";

struct InitOptions {
  std::filesystem::path dir;           // the new installation; must not exist or be empty
  std::filesystem::path template_dir;  // copied into the installation first
  std::optional<std::filesystem::path> module_file;  // the built module; none: not copied
  std::optional<long> station_number;                // station.number in zelko.toml
  std::string lab_name = "Laboratory";
  std::string heading_name;  // the page heading's station name; empty: the lab's name, cut
  // rephead.dat's lines; none: the lab's name alone.
  std::optional<std::vector<std::string>> heading_lines;
  // The group the installation is shared with (stations run by several accounts); none:
  // private to the account that makes it.
  std::optional<gid_t> group;
  // The PostgreSQL database that holds the installation's data (an empty one, which gets the
  // tables); no URL: DATA/lab.db.
  core::DatabaseSettings database;
  // Fills the new installation (demo lab, benchmark lab) while it is the current one.
  std::function<Status(db::Installation&)> populate;
};

struct InitResult {
  std::filesystem::path root;  // absolute
  uint32_t display_site = 0;   // unique id of "Screen"
};

// Makes the installation in a temporary sibling directory, private to its owner until it is
// whole, gives every file its mode (installation_modes.h) and renames it into place, so that a
// failure at any step leaves nothing behind (on a server, the tables it made are dropped again).
// Leaves no installation current.
Result<InitResult> create_installation(const InitOptions& options);

// The settings a new installation's zelko.toml holds for these options.
core::Settings initial_settings(const InitOptions& options);

// Stores a site id under an information-store key in the form the module reads ("%lX").
Status store_site_setting(const std::string& key, uint32_t unique_id);

// For a lab filled to try the report on: the report's stored parameters cleared and the
// display site its destination and default, so that it opens on the screen.
Status report_to_display_site();

}  // namespace zelko::install
