// Sets the owner's, group's and others' rights on every file and directory of an installation
// (core::installation_mode), for `zelko init` and `zelko init --repair-modes`. Links are never
// followed and are left as they are, as are special files.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/core/status.h"

namespace zelko::install {

struct ModesOutcome {
  std::vector<std::string> changed;  // "PATH: mode 0644 to 0600", "PATH: group to lab"
  std::vector<std::string> left;     // links and special files, left as they are
  std::vector<std::string> failed;   // what could not be set, and why
};

// The group an installation is shared with: the named one, or none.
Result<gid_t> group_named(const std::string& name);
// The group an existing installation is shared with: the group of its data directory when
// that is setgid, else none.
std::optional<gid_t> shared_group_of(const std::filesystem::path& root);

// Walks the installation from its root, giving every directory and file its mode and, when
// shared, the group; zelko.toml is also given to the owner of the root. Goes on past a file it
// cannot change and lists it in failed. Fails only when the root cannot be opened.
Result<ModesOutcome> set_installation_modes(const std::filesystem::path& root,
                                            std::optional<gid_t> group);

}  // namespace zelko::install
