// Who may read an installation's files. An installation is private to its owner, or shared with
// one group (for stations run by several accounts): its data directories are then setgid, so
// that every file made in them keeps the group. The modes below hold whatever the umask;
// `zelko init` sets them, `zelko init --repair-modes` sets them again, and opening an
// installation refuses one whose patient data or settings others could reach.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "host/core/status.h"

namespace zelko::core {

// File and directory names inside an installation.
inline constexpr const char* kSettingsFile = "zelko.toml";
inline constexpr const char* kDataDir = "DATA";
inline constexpr const char* kDatabaseFile = "lab.db";
inline constexpr const char* kTempDir = "TEMP";
inline constexpr const char* kScreensDir = "SCREENS";
inline constexpr const char* kMessagesFile = "messages.toml";
inline constexpr const char* kTraceFile = "trace.log";

// The mode an installation's file or directory should have, by its path relative to the
// installation's root: the data directories (DATA, DATA/TEMP) 0750, or 02770 when shared; the
// other directories 0750 or 02750; the database, its journals, the trace log and the report
// files 0600 or 0660; zelko.toml 0640; any other file 0640, or 0750 when its owner may run it.
mode_t installation_mode(const std::filesystem::path& relative, bool directory, bool executable,
                         bool shared);
// The mode of the data files (database, journals, logs, report files): 0600, or 0660 shared.
mode_t data_file_mode(bool shared);

// A mode as chmod writes it: "0644", "2770".
std::string mode_text(mode_t mode);
// The names of a user and a group, or their numbers when the machine has no name for them.
std::string user_name(uid_t uid);
std::string group_name(gid_t gid);

// Opens (creating when missing) a data file for writing, never through a link. A file made
// here gets the mode, whatever the umask. -1 with errno on failure.
int open_data_file(const std::filesystem::path& file, int flags, mode_t mode);

// Reads a file that holds a secret, or what vouches for one (a TLS key, a certificate), after
// checking on the file opened that it is a plain file other users can neither read nor change
// and its group cannot change: 0600 or 0640. The message says what is wrong and the chmod that
// mends it.
Result<std::string> read_private_file(const std::filesystem::path& file);

// Checks the installation at root before it is opened: zelko.toml, the database and its
// journals must not be open to other users, zelko.toml must belong to the installation's owner
// (or root) and not be writable by its group, and the directories holding them must not be
// writable by others. Fills the settings text, read from the file that was checked, and
// whether the installation is shared with a group, and whether DATA holds the database file
// (an installation whose data is on a server has none). The message names every file found
// open and the chmod that mends it.
struct CheckedInstallation {
  std::string settings_text;
  bool shared = false;
  bool database_file = false;
};
Result<CheckedInstallation> check_installation_modes(const std::filesystem::path& root);

}  // namespace zelko::core
