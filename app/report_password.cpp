/*
 * Obtains a password from one of two sources and returns it as an owned Secret, or a Status saying
 * why there is none. One function prompts on the terminal; the other checks a file's type and
 * mode, reads it into a fixed stack buffer and lets the Secret take the first line. Both close
 * their descriptor before judging the result.
 */
#include "app/report_password.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zelko::app {
namespace {

// What is read of a password file: a password and its line end, with room to spare so that a
// longer line is seen to be too long rather than cut.
constexpr size_t kFileReadMax = 4096;

}  // namespace

Result<std::unique_ptr<Secret>> password_from_terminal(const std::string& prompt) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return Status::invalid(
        "the password is asked at the terminal, and this process has none; give it in a file "
        "only you may read with --password-file FILE");
  }
  auto password = std::make_unique<Secret>();
  // The length is asked about only once the prompt has succeeded, and an overlong entry is
  // refused, not shortened.
  const bool got = ask_secret(fd, fd, prompt, password.get()) && !password->too_long();
  ::close(fd);
  if (!got) return Status::invalid("no password was typed, or it is too long");
  return password;
}

Result<std::unique_ptr<Secret>> password_from_file(const std::string& path) {
  // Non-blocking, so that a FIFO named by mistake is refused rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return Status::io_error("--password-file: " + path +
                            " cannot be opened: " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::invalid("--password-file: " + path + " is not a regular file");
  }
  // Any permission bit for group or others refuses the file: mode 640 leaves 040 after the mask,
  // while 600 leaves 0.
  if ((st.st_mode & 077) != 0) {
    ::close(fd);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    return Status::invalid("--password-file: " + path + " has mode " + mode +
                           ", which lets others at it; only its owner may read it (chmod 600 " +
                           path + ")");
  }
  std::array<char, kFileReadMax> bytes{};
  size_t length = 0;
  bool failed = false;
  // A read may return fewer bytes than asked, so they are gathered until end of file, an error or
  // a full buffer.
  while (length < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + length, bytes.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    length += static_cast<size_t>(n);
  }
  ::close(fd);
  auto password = std::make_unique<Secret>();
  const bool fits = password->take_line(std::string_view(bytes.data(), length));
  // Wiped ahead of the refusals below, so that no return leaves the password in this buffer;
  // unlike a plain memset, explicit_bzero is not optimised away.
  explicit_bzero(bytes.data(), bytes.size());
  if (failed) return Status::io_error("--password-file: " + path + " cannot be read");
  if (!fits) return Status::invalid("--password-file: the first line of " + path + " is too long");
  if (password->text().empty()) {
    return Status::invalid("--password-file: " + path + " holds no password on its first line");
  }
  return password;
}

}  // namespace zelko::app
