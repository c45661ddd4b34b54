/*
 * Decides what kind of place a path is, then puts text there in the way that kind needs.
 * OutFile::check makes the object and fixes its kind, and write picks the route by that kind:
 * straight to descriptor 1, into an opened stream, or through replace_file. The checks only look
 * and create nothing, so write can still fail if the place changes in between, and it reports its
 * own errors.
 */
#include "app/out_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "host/core/whole_file.h"

namespace zelko::app {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int error) {
  return std::string(std::strerror(error)) + " (errno " + std::to_string(error) + ")";
}

// Where a link leads, for messages.
std::string link_target(const std::string& path) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(path, ec);
  return ec ? std::string("?") : target.string();
}

// The directory a new file is made in must be there and take it.
Status check_directory(const fs::path& file) {
  fs::path dir = file.parent_path();
  // A bare name such as report.txt has no parent path, and its directory is the current one.
  if (dir.empty()) dir = ".";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    return Status::not_found("--out: the directory " + dir.string() + " does not exist");
  }
  if (::access(dir.c_str(), W_OK) != 0) {
    return Status::invalid("--out: the directory " + dir.string() + " cannot be written to");
  }
  return Status::ok();
}

bool is_standard_output(const std::string& path) {
  return path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

}  // namespace

Result<OutFile> OutFile::check(const std::string& path) {
  if (is_standard_output(path)) return OutFile(path, path, Kind::kStandardOutput);
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) {
    // Only ENOENT means a new file can be made here. Other errors leave open whether something is
    // there, so they are refused.
    if (errno != ENOENT) {
      return Status::io_error("--out: " + path + " cannot be looked at: " + errno_text(errno));
    }
    if (Status s = check_directory(path); !s) return s;
    return OutFile(path, path, Kind::kFile);
  }
  const bool is_link = S_ISLNK(link.st_mode);
  struct stat st {};
  // lstat looked at the link itself; stat follows it, so the kind tests below judge what the link
  // leads to.
  if (::stat(path.c_str(), &st) != 0) {
    return Status::not_found("--out: " + path + " is a link to " + link_target(path) +
                             ", which does not exist");
  }
  if (S_ISDIR(st.st_mode)) {
    return Status::invalid(
        "--out: " + path +
        (is_link ? " is a link to the directory " + link_target(path) : " is a directory") +
        "; name a file in it");
  }
  // Nothing is created beside a stream, so the right to write to it is checked and its directory
  // is not.
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    if (::access(path.c_str(), W_OK) != 0) {
      return Status::invalid("--out: " + path + " cannot be written to: " + errno_text(errno));
    }
    return OutFile(path, path, Kind::kStream);
  }
  if (!S_ISREG(st.st_mode)) {
    return Status::invalid("--out: " + path +
                           " is neither a file nor a pipe or device a report can be written to");
  }
  // A link to a file: the file is replaced, and the link keeps leading to it.
  std::error_code ec;
  // rename would replace the link itself if it were given the link's path, so the resolved target
  // is kept for replacing and the given path for messages.
  const fs::path target = is_link ? fs::canonical(path, ec) : fs::path(path);
  if (ec) return Status::io_error("--out: " + path + " cannot be followed: " + ec.message());
  if (Status s = check_directory(target); !s) return s;
  return OutFile(path, target.string(), Kind::kFile);
}

Status OutFile::write(std::string_view text) const {
  switch (kind_) {
    case Kind::kStandardOutput: {
      // The descriptor is written directly, past the buffer of std::cout; text still held there
      // would otherwise come out after the report.
      std::cout.flush();
      if (const int error = core::write_fully(STDOUT_FILENO, text); error != 0) {
        return Status::io_error("standard output cannot be written to: " + errno_text(error));
      }
      return Status::ok();
    }
    case Kind::kStream: {
      // O_NOCTTY keeps a terminal opened here from becoming the controlling terminal of the
      // process.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return Status::io_error(path_ + ": cannot be opened: " + errno_text(errno));
      int error = core::write_fully(fd, text);
      // close can report a late write error. It counts only if the write went well, so the first
      // error is the one told.
      if (::close(fd) != 0 && error == 0) error = errno;
      if (error != 0) return Status::io_error(path_ + ": cannot be written: " + errno_text(error));
      return Status::ok();
    }
    case Kind::kFile:
      break;
  }
  return replace_file(text);
}

// The whole text or nothing: written beside the file, then put in its place. Readable by its
// owner only, as the report file was: it names patients.
Status OutFile::replace_file(std::string_view text) const {
  // The temporary file lies in the target's directory, because rename works only within one file
  // system. mkstemp fills in the X characters in place, so temp then holds the real name.
  std::string temp = target_ + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return Status::io_error(path_ + ": cannot be written: " + errno_text(errno));
  int error = core::write_and_sync(fd, text);
  if (::close(fd) != 0 && error == 0) error = errno;
  // The text is synced before the rename, so the target's name does not come to lead to contents
  // that have not reached the disk.
  if (error == 0 && ::rename(temp.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return Status::io_error(path_ + ": cannot be written: " + errno_text(error));
  }
  // The new name is made lasting too.
  fs::path dir = fs::path(target_).parent_path();
  if (dir.empty()) dir = ".";
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new text is already in place, so an error in this step does not change the result.
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return Status::ok();
}

Status write_out_file(const std::string& path, std::string_view text) {
  auto out = OutFile::check(path);
  if (!out) return out.status();
  return out->write(text);
}

std::string out_left_alone(const std::string& path) {
  std::error_code ec;
  if (is_standard_output(path) || !fs::is_regular_file(path, ec)) return "";
  return "--out " + path + " was not replaced; it holds what it held before";
}

}  // namespace zelko::app
