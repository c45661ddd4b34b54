/*
 * Decides the permissions of an installation's files, opens data files with them, and refuses
 * files that other users can reach. installation_mode and data_file_mode give the wanted modes;
 * check_installation_modes and read_private_file compare what they find on disk through open
 * descriptors. Both gather permission problems in a Findings object, so that one message names
 * them together, while a file that cannot be opened or has the wrong type ends the check at once.
 * Contents are handed back only when no finding was recorded.
 */
#include "host/core/file_modes.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zelko::core {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateDirectory = 0750;
// The leading 2 is the setgid bit, through which new files take the directory's group. Group write
// is added here because members must be able to create files in it, which 02750 does not allow.
constexpr mode_t kSharedDataDirectory = 02770;
constexpr mode_t kSharedDirectory = 02750;
constexpr mode_t kSettingsMode = 0640;
constexpr mode_t kReadOnlyFile = 0640;
constexpr mode_t kProgramFile = 0750;

constexpr const char* kJournalSuffixes[] = {"-wal", "-shm", "-journal"};

// Expects a normalized path with forward slashes, relative to the root. Anything below DATA/TEMP
// counts, but directly in DATA only the database, its journals and the trace log do.
bool is_data_file(const std::string& relative) {
  const std::string data = std::string(kDataDir) + "/";
  const std::string temp = data + kTempDir + "/";
  // rfind from position 0 is a prefix test; the slash ending temp keeps a name such as
  // DATA/TEMPORARY from matching.
  if (relative.rfind(temp, 0) == 0) return true;
  const std::string database = data + kDatabaseFile;
  if (relative == database || relative == data + kTraceFile) return true;
  for (const char* suffix : kJournalSuffixes) {
    if (relative == database + suffix) return true;
  }
  return false;
}

// Owns one descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice, perhaps after it had been given to another file.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// What other users may do with a file, in words; empty when nothing.
std::string open_to_others(mode_t mode) {
  const bool read = mode & S_IROTH, write = mode & S_IWOTH;
  if (read && write) return "can be read and changed by other users";
  if (read) return "can be read by other users";
  if (write) return "can be changed by other users";
  // Reached only when others have neither read nor write, so a mode such as 0751 is reported as
  // well.
  if (mode & S_IXOTH) return "is open to other users";
  return "";
}

// Collects problems as ready-made sentences, each with the command that mends it. Adding one does
// not stop a check; the caller must ask for status at the end.
class Findings {
 public:
  void add(const fs::path& file, const std::string& what, mode_t mode, const std::string& mend) {
    found_.push_back(file.string() + " " + what + " (mode " + mode_text(mode) + "): '" + mend +
                     " " + file.string() + "' mends it");
  }
  void add_owner(const fs::path& file, uid_t owner, uid_t wanted) {
    found_.push_back(file.string() + " belongs to " + user_name(owner) +
                     ", not to the installation's owner " + user_name(wanted) + ": 'chown " +
                     user_name(wanted) + " " + file.string() + "' (as root) mends it");
  }
  // A file (or the directory holding it) others can reach.
  void check_private(const fs::path& file, const struct stat& st) {
    // Looks only at the bits for other users. Callers that also forbid group write test that bit
    // themselves.
    const std::string what = open_to_others(st.st_mode);
    if (!what.empty()) add(file, what, st.st_mode, "chmod o-rwx");
  }
  // A directory others could put files in, or replace the installation's.
  void check_directory(const fs::path& dir, const struct stat& st) {
    // Only write permission counts: a directory others may list or enter, such as 0755, passes,
    // and the files in it are judged by their own modes.
    if (st.st_mode & S_IWOTH) {
      add(dir, "lets other users put files in it", st.st_mode, "chmod o-rwx");
    }
  }
  // The findings, or ok.
  Status status() const {
    if (found_.empty()) return Status::ok();
    std::string text;
    for (const std::string& f : found_) text += (text.empty() ? "" : "; ") + f;
    return Status::invalid(text);
  }
  // The findings of an installation, with what mends them all.
  Status installation_status(const fs::path& root) const {
    if (found_.empty()) return Status::ok();
    return Status::invalid(status().message() +
                           ". The installation holds patient data and is not opened while other "
                           "users can reach it; 'zelko init --repair-modes " +
                           root.string() + "' sets the modes of all its files");
  }

 private:
  std::vector<std::string> found_;
};

// The error number comes in by value, so that building the message cannot overwrite errno before
// it is put into words.
Status cannot(const fs::path& path, const char* what, int error) {
  return Status::io_error(path.string() + ": " + what + ": " + std::strerror(error));
}

Result<std::string> read_all(int fd, const fs::path& path) {
  std::string text;
  std::array<char, 8192> chunk;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    // A signal may interrupt the read before any data arrives; that is no failure, so the read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannot(path, "cannot be read", errno);
    // Zero bytes mark the end of the file, so an empty file gives an empty string and not an
    // error.
    if (n == 0) return text;
    text.append(chunk.data(), static_cast<size_t>(n));
  }
}

}  // namespace

mode_t installation_mode(const fs::path& relative, bool directory, bool executable, bool shared) {
  // Normalizing lets the comparisons below work on plain text: "DATA/./lab.db" becomes
  // "DATA/lab.db".
  const std::string r = relative.lexically_normal().generic_string();
  if (directory) {
    const bool data = r == kDataDir || r == std::string(kDataDir) + "/" + kTempDir;
    if (!shared) return kPrivateDirectory;
    return data ? kSharedDataDirectory : kSharedDirectory;
  }
  if (r == kSettingsFile) return kSettingsMode;
  // Tested before the executable flag, so a data file never gets an execute bit, whatever the
  // caller passes.
  if (is_data_file(r)) return data_file_mode(shared);
  return executable ? kProgramFile : kReadOnlyFile;
}

mode_t data_file_mode(bool shared) { return shared ? 0660 : 0600; }

std::string user_name(uid_t uid) {
  std::array<char, 4096> buffer{};
  struct passwd entry {};
  struct passwd* found = nullptr;
  // getpwuid_r also returns 0 when there is no such user and then leaves found null, so both are
  // tested before the name is used.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::string group_name(gid_t gid) {
  std::array<char, 4096> buffer{};
  struct group entry {};
  struct group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

std::string mode_text(mode_t mode) {
  char text[8];
  // The mask drops the file type bits of st_mode: 0100644 prints as "0644".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

int open_data_file(const fs::path& file, int flags, mode_t mode) {
  // The creation flags are taken out of the caller's so that the second open below can only open
  // what exists. O_NOFOLLOW makes it fail on a link instead of writing to the link's target.
  const int base = (flags & ~(O_CREAT | O_EXCL)) | O_NOFOLLOW | O_CLOEXEC;
  // Made here, or opened as it is: a file someone else made is not ours to change the mode of.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // O_EXCL succeeds only if this call made the file, which is what allows the fchmod below. That
    // call is needed because open applies the umask to the mode.
    const int fd = ::open(file.c_str(), base | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      (void)::fchmod(fd, mode);
      return fd;
    }
    if (errno != EEXIST) return -1;
    const int existing = ::open(file.c_str(), base);
    // ENOENT means the file was removed between the two opens, so creation is tried once more. Any
    // other failure returns -1 with errno as open left it.
    if (existing >= 0 || errno != ENOENT) return existing;
  }
  return -1;
}

Result<std::string> read_private_file(const fs::path& file) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a named pipe; the type test
  // below then refuses it.
  Fd fd(::open(file.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) return cannot(file, "cannot be read", errno);
  struct stat st {};
  // Examining the descriptor and not the path ties the checks to the very file that is read, even
  // if the name is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return cannot(file, "cannot be examined", errno);
  if (!S_ISREG(st.st_mode)) return Status::invalid(file.string() + ": is not a plain file");
  Findings findings;
  findings.check_private(file, st);
  if (st.st_mode & S_IWGRP) {
    findings.add(file, "can be changed by its group", st.st_mode, "chmod g-w");
  }
  if (Status s = findings.status(); !s) return s;
  return read_all(fd.get(), file);
}

// The directories are checked on the descriptors they were opened as, and the files beside
// them are looked at through those: with neither directory writable by others, nobody but the
// installation's own accounts can put another file in place between this check and the open.
// The database and its journals are only looked at (fstatat), never opened here: closing a
// descriptor of a database this process has open elsewhere would drop its locks.
Result<CheckedInstallation> check_installation_modes(const fs::path& root) {
  Findings findings;
  Fd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd.ok()) return cannot(root, "cannot be opened", errno);
  struct stat root_st {};
  if (::fstat(root_fd.get(), &root_st) != 0) return cannot(root, "cannot be examined", errno);
  findings.check_directory(root, root_st);

  CheckedInstallation checked;
  const fs::path settings = root / kSettingsFile;
  {
    // Opened relative to the root descriptor, so the settings come from the directory just
    // examined even if the root path is renamed.
    Fd fd(::openat(root_fd.get(), kSettingsFile, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok()) return cannot(settings, "cannot be read", errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return cannot(settings, "cannot be examined", errno);
    // As load_settings says it.
    if (S_ISDIR(st.st_mode)) {
      return Status::invalid(settings.string() + ": is a directory, not a settings file");
    }
    if (!S_ISREG(st.st_mode)) return Status::invalid(settings.string() + ": is not a plain file");
    findings.check_private(settings, st);
    if (st.st_mode & S_IWGRP) {
      findings.add(settings, "can be changed by its group", st.st_mode, "chmod g-w");
    }
    // The owner of the root directory counts as the installation's owner; root is accepted too.
    if (st.st_uid != root_st.st_uid && st.st_uid != 0) {
      findings.add_owner(settings, st.st_uid, root_st.st_uid);
    }
    // Read through the checked descriptor. The text reaches the caller only if the findings are
    // still empty at the end.
    auto text = read_all(fd.get(), settings);
    if (!text) return text.status();
    checked.settings_text = std::move(*text);
  }

  const fs::path data = root / kDataDir;
  const fs::path database = data / kDatabaseFile;
  Fd data_fd(::openat(root_fd.get(), kDataDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!data_fd.ok()) {
    // A missing DATA directory is an error, unlike a missing database file inside it, which is
    // reported through database_file.
    if (errno == ENOENT)
      return Status::not_found(database.string() + ": the installation has no database");
    return cannot(data, "cannot be opened", errno);
  }
  struct stat data_st {};
  if (::fstat(data_fd.get(), &data_st) != 0) return cannot(data, "cannot be examined", errno);
  findings.check_directory(data, data_st);
  // The setgid bit on DATA is the mark of a shared installation: 02770 & 02000 is nonzero, 0750 &
  // 02000 is zero.
  checked.shared = data_st.st_mode & S_ISGID;

  struct stat st {};
  // A missing TEMP is no error; there is then nothing to check.
  if (::fstatat(data_fd.get(), kTempDir, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    findings.check_directory(data / kTempDir, st);
  }
  if (::fstatat(data_fd.get(), kDatabaseFile, &st, 0) != 0) {
    if (errno != ENOENT) return cannot(database, "cannot be examined", errno);
    // Without a database file the check can still succeed, but findings on the settings and
    // directories must refuse the installation here as well.
    if (Status s = findings.installation_status(root); !s) return s;
    return checked;
  }
  if (!S_ISREG(st.st_mode)) return Status::invalid(database.string() + " is not a database file");
  checked.database_file = true;
  findings.check_private(database, st);
  for (const char* suffix : kJournalSuffixes) {
    const std::string journal = std::string(kDatabaseFile) + suffix;
    // Journals come and go with use, so one that cannot be found is passed over.
    if (::fstatat(data_fd.get(), journal.c_str(), &st, 0) == 0) {
      findings.check_private(data / journal, st);
    }
  }
  if (Status s = findings.installation_status(root); !s) return s;
  return checked;
}

}  // namespace zelko::core
