#include "tests/support/small_file_system.h"

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace zelko::testing {

SmallFileSystem::SmallFileSystem(const std::filesystem::path& directory, const std::string& size)
    : directory_(directory) {
  if (geteuid() != 0) {
    skip_reason_ = "skipped: needs root";
    return;
  }
  const std::string options = "size=" + size + ",mode=0700";
  if (mount("zelko-test", directory.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    skip_reason_ = std::string("skipped: needs root (mount: ") + std::strerror(errno) + ")";
    return;
  }
  mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
  if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
}

void SmallFileSystem::fill_leaving(size_t left) const {
  struct statvfs info {};
  if (statvfs(directory_.c_str(), &info) != 0) return;
  const size_t free_bytes = static_cast<size_t>(info.f_bavail) * info.f_frsize;
  if (free_bytes <= left) return;
  std::ofstream(filler(), std::ios::binary) << std::string(free_bytes - left, 'x');
}

}  // namespace zelko::testing
