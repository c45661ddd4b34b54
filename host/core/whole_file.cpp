/*
 * Loops over the POSIX calls and hands errno back as the return value, so callers need not read
 * errno themselves.
 */
#include "host/core/whole_file.h"

#include <unistd.h>

#include <cerrno>

namespace zelko::core {

int write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal came before any byte was written, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write that takes nothing would never end.
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int write_and_sync(int fd, std::string_view bytes) {
  if (const int error = write_fully(fd, bytes); error != 0) return error;
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace zelko::core
