#include "app/out_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/terminal_secret.h"

namespace zelko::app {

Status write_out_file(const std::string& path, const std::string& text) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return Status::error(path + ": cannot be written: " + std::strerror(errno));
  const bool written = write_all(fd, text) && ::fsync(fd) == 0;
  const int saved = errno;
  if (::close(fd) != 0 || !written) {
    ::unlink(temp.c_str());
    return Status::error(path + ": cannot be written: " + std::strerror(written ? errno : saved));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int why = errno;
    ::unlink(temp.c_str());
    return Status::error(path + ": cannot be written: " + std::strerror(why));
  }
  return Status::ok();
}

}  // namespace zelko::app
