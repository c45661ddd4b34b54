/*
 * Brings the group, owner and mode of an installation's tree in line with core::installation_mode.
 * set_installation_modes opens the root, and its Walker goes down from there by open descriptors,
 * each entry opened relative to its directory, so that a path swapped during the walk cannot lead
 * it elsewhere. For each entry, fix sets the group, then the owner, then the mode, since the first
 * two can undo the third. Trouble with one entry is noted in the outcome and the walk goes on.
 */
#include "tools/install/installation_modes.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "host/core/file_modes.h"
#include "host/db/installation.h"

namespace zelko::install {

namespace fs = std::filesystem;

namespace {

using core::group_name;
using core::user_name;

// Holds the state of one walk: the root for messages, the wanted owner and group, and the outcome
// that fix and walk add to. It borrows the descriptors it is given; the caller closes them.
class Walker {
 public:
  Walker(fs::path root, uid_t owner, std::optional<gid_t> group)
      : root_(std::move(root)), owner_(owner), group_(group) {}

  // Gives the open file or directory its group, owner and mode.
  void fix(int fd, const fs::path& relative, bool directory) {
    // The root is passed as ".", which is shown as the root's own path.
    const std::string shown = (relative == "." ? root_ : root_ / relative).string();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(shown, "cannot be examined");
    if (group_ && st.st_gid != *group_) {
      // An id of -1 tells fchown to leave that one unchanged, so the group changes here and the
      // owner does not.
      if (::fchown(fd, static_cast<uid_t>(-1), *group_) != 0) {
        return fail(shown, "cannot be given to the group " + group_name(*group_) +
                               " (only root and the group's members may)");
      }
      out_.changed.push_back(shown + ": group " + group_name(st.st_gid) + " to " +
                             group_name(*group_));
    }
    // The path is relative to the root, so only the settings file at the top matches, not a file
    // of that name further down.
    if (relative == core::kSettingsFile && st.st_uid != owner_) {
      if (::fchown(fd, owner_, static_cast<gid_t>(-1)) != 0) {
        return fail(shown, "belongs to " + user_name(st.st_uid) +
                               " and cannot be given to the installation's owner " +
                               user_name(owner_));
      }
      out_.changed.push_back(shown + ": owner " + user_name(st.st_uid) + " to " +
                             user_name(owner_));
    }
    // A change of owner or group clears the setgid bit: the mode is read again.
    if (::fstat(fd, &st) != 0) return fail(shown, "cannot be examined");
    // The owner's execute bit is handed on, so that the mode can differ for files that can be run.
    const mode_t wanted =
        core::installation_mode(relative, directory, st.st_mode & S_IXUSR, group_.has_value());
    // 07777 keeps the permission bits with setuid, setgid and sticky, and drops the file type,
    // which fchmod does not take.
    const mode_t before = st.st_mode & 07777;
    if (before == wanted) return;
    if (::fchmod(fd, wanted) != 0 || ::fstat(fd, &st) != 0) {
      return fail(shown, "cannot be given the mode " + core::mode_text(wanted));
    }
    // fchmod can succeed and still drop the setgid bit, when the caller is not root and not in the
    // file's group. The mode is read back to notice that. No call failed, so the message is added
    // without errno.
    if ((st.st_mode & 07777) != wanted) {
      out_.failed.push_back(shown + ": mode " + core::mode_text(st.st_mode) + " in place of " +
                            core::mode_text(wanted));
      return;
    }
    out_.changed.push_back(shown + ": mode " + core::mode_text(before) + " to " +
                           core::mode_text(wanted));
  }

  // Every entry of the open directory, in name order; directories are entered.
  void walk(int dir_fd, const fs::path& relative) {
    // The names are collected before any entry is touched, so changes made on the way do not
    // disturb the listing.
    for (const std::string& name : names_in(dir_fd, relative)) {
      const fs::path entry = relative == "." ? fs::path(name) : relative / name;
      const std::string shown = (root_ / entry).string();
      struct stat st {};
      // Looks at the entry itself and not at a link's target, so that links and special files are
      // sorted out before anything is opened.
      if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        fail(shown, "cannot be examined");
        continue;
      }
      if (S_ISLNK(st.st_mode)) {
        out_.left.push_back(shown + ": a link, left as it is");
        continue;
      }
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        out_.left.push_back(shown + ": not a plain file, left as it is");
        continue;
      }
      const bool directory = S_ISDIR(st.st_mode);
      // Guards for an entry swapped after the look above: O_NOFOLLOW refuses a link, O_NONBLOCK
      // keeps a pipe from holding up the open, and O_NOCTTY keeps a terminal from becoming the
      // controlling one.
      const int flags = directory ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC
                                  : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
      const int fd = ::openat(dir_fd, name.c_str(), flags);
      if (fd < 0) {
        fail(shown, "cannot be opened");
        continue;
      }
      struct stat opened {};
      // Put in place of what was looked at: left alone.
      if (::fstat(fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) {
        out_.left.push_back(shown + ": changed while it was looked at, left as it is");
      } else {
        fix(fd, entry, directory);
        if (directory) walk(fd, entry);
      }
      ::close(fd);
    }
  }

  // Moves the outcome out, so it is called once, after the walk.
  ModesOutcome take() { return std::move(out_); }

 private:
  // Adds the text of errno, so it is meant for use directly after a failed system call.
  void fail(const std::string& shown, const std::string& what) {
    out_.failed.push_back(shown + ": " + what + ": " + std::strerror(errno));
  }

  std::vector<std::string> names_in(int dir_fd, const fs::path& relative) {
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, and walk still needs dir_fd for its entries,
    // hence the copy. Both share one read position, so a second listing through dir_fd would start
    // at the end.
    const int copy = ::dup(dir_fd);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
      if (copy >= 0) ::close(copy);
      fail((root_ / relative).string(), "cannot be listed");
      return names;
    }
    while (const struct dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  uid_t owner_;
  std::optional<gid_t> group_;
  ModesOutcome out_;
};

}  // namespace

Result<gid_t> group_named(const std::string& name) {
  std::array<char, 4096> buffer{};
  struct group entry {};
  struct group* found = nullptr;
  // getgrnam_r returns its error number and does not rely on errno. An unknown name is no error:
  // it returns 0 and leaves found null.
  const int error = getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0) {
    return Status::io_error("--group " + name +
                            ": the groups cannot be read: " + std::strerror(error));
  }
  if (!found) return Status::not_found("--group " + name + ": no such group on this machine");
  return found->gr_gid;
}

// A data directory with mode 2770 gives its group, one with 0700 gives none. A missing data
// directory, or a link in its place, also counts as not shared.
std::optional<gid_t> shared_group_of(const fs::path& root) {
  struct stat st {};
  if (::lstat((root / core::kDataDir).c_str(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode) || !(st.st_mode & S_ISGID)) return std::nullopt;
  return st.st_gid;
}

Result<ModesOutcome> set_installation_modes(const fs::path& root, std::optional<gid_t> group) {
  // The root is the one named: a link there is followed, none below it.
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return Status::io_error(root.string() + ": cannot be opened: " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved because close may change errno.
    const int error = errno;
    ::close(fd);
    return Status::io_error(root.string() + ": cannot be examined: " + std::strerror(error));
  }
  // The root's owner is taken as the installation's owner, to whom the settings file is given.
  Walker walker(root, st.st_uid, group);
  walker.fix(fd, ".", true);
  walker.walk(fd, ".");
  ::close(fd);
  // Entries that could not be changed are in the outcome's failed list, so a caller must look
  // there even on success.
  return walker.take();
}

}  // namespace zelko::install
