/*
 * Puts a server's database settings into a settings file in two steps. The first works on text
 * alone: it inserts the keys, then parses the result to confirm that it names the server. The
 * second reads the file, runs the first on its text and replaces the file, so a refused text
 * leaves the disk untouched. One Status runs through the writing steps: after a failure the later
 * ones are skipped and the temporary file is removed.
 */
#include "tools/dbcopy/server_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/install/settings_file.h"

namespace zelko::dbcopy {
namespace {

namespace fs = std::filesystem;

// Whether the line is the header of the [database] table (blanks and a comment allowed).
bool is_database_header(std::string_view line) {
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  line.remove_prefix(start);
  // The closing bracket is part of the match, so "[database.x]" is no header, while "  [database]
  // # main" is one.
  if (!line.starts_with("[database]")) return false;
  line.remove_prefix(std::string_view("[database]").size());
  const size_t rest = line.find_first_not_of(" \t\r");
  return rest == std::string_view::npos || line[rest] == '#';
}

Status failed(const fs::path& file, const std::string& what, int error) {
  return Status::io_error(file.string() + ": " + what + ": " + std::strerror(error));
}

// A write may take only part of the text, so the loop drops what was taken and goes on. A return
// of zero counts as an I/O error, as the loop might otherwise never end.
Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Status::io_error(std::strerror(n < 0 ? errno : EIO));
    text.remove_prefix(static_cast<size_t>(n));
  }
  return Status::ok();
}

Result<std::string> read_file(const fs::path& file, struct stat* st) {
  // A symbolic link is refused, because the later rename would replace the link and not the file
  // it points to. The fstat on this descriptor gives the mode and owner of the very file whose
  // text is read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failed(file, "cannot be read", errno);
  std::string text;
  Status s = ::fstat(fd, st) == 0 ? Status::ok() : failed(file, "cannot be examined", errno);
  char buffer[8192];
  while (s) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) s = failed(file, "cannot be read", errno);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!s) return s;
  return text;
}

}  // namespace

Result<std::string> text_on_server(std::string_view text, const core::DatabaseSettings& server,
                                   const std::string& source_name) {
  const std::string table = install::database_table_text(server);
  std::string out;
  size_t at = 0;
  bool placed = false;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(at, next - at);
    out.append(line);
    // The keys go directly below the first matching header. Placed any lower, they could fall
    // under the header of another table.
    if (!placed && is_database_header(line)) {
      if (!out.ends_with('\n')) out += '\n';
      // The keys alone: the header is the file's own.
      out += table.substr(table.find('\n') + 1);
      placed = true;
    }
    at = next;
  }
  if (!placed) {
    if (!out.empty() && !out.ends_with('\n')) out += '\n';
    out += "\n" + table;
  }
  // The insertion looks at single lines and knows nothing of the keys already there, so the parser
  // decides whether the whole text still holds together.
  auto read = core::parse_settings(out, source_name);
  if (!read) {
    return read.status().prefixed(
        "the settings cannot be pointed at the server without changing what else they say: ");
  }
  if (read->database.url != server.url || read->database.password_file != server.password_file) {
    return Status::invalid(source_name + ": its [database] table names another database already");
  }
  return out;
}

Status point_settings_at_server(const fs::path& file, const core::DatabaseSettings& server) {
  struct stat st {};
  auto text = read_file(file, &st);
  if (!text) return text.status();
  auto changed = text_on_server(*text, server, file.string());
  if (!changed) return changed.status();

  // The temporary file sits in the same directory because a rename is atomic only within one file
  // system.
  std::string temp = file.string() + ".new-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return failed(file.parent_path(), "cannot hold a new settings file", errno);
  Status s = Status::ok();
  if (::fchmod(fd, st.st_mode & 07777) != 0) s = failed(temp, "cannot be given its mode", errno);
  // Ownership is changed only where it differs, so a user rewriting a file of their own needs no
  // right to give files away.
  if (s && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
      ::fchown(fd, st.st_uid, st.st_gid) != 0) {
    s = failed(temp, "cannot be given the settings' owner", errno);
  }
  if (s) s = write_all(fd, *changed).prefixed(temp + ": ");
  // The contents must reach the disk before the rename does, or a crash could leave the settings'
  // name on an incomplete file.
  if (s && ::fsync(fd) != 0) s = failed(temp, "cannot be written to disk", errno);
  if (::close(fd) != 0 && s) s = failed(temp, "cannot be written", errno);
  if (s && ::rename(temp.c_str(), file.c_str()) != 0) s = failed(file, "cannot be replaced", errno);
  if (!s) {
    ::unlink(temp.c_str());
    return s;
  }
  // The rename itself reaches the disk with its directory.
  const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return Status::ok();
}

}  // namespace zelko::dbcopy
