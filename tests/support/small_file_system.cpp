/*
 * Mounts a tmpfs over an existing directory and detaches it on destruction, which brings the
 * covered files back into view. The constructor ends mounted, returns early with a skip reason
 * when the process is not root or the mount is refused, or gives up through setup_failure. For
 * kKept the files travel through a sibling ".kept" copy, because the mount hides the originals
 * from their own paths.
 */
#include "tests/support/small_file_system.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tests/support/setup_failure.h"

namespace zelko::testing {

namespace fs = std::filesystem;

SmallFileSystem::SmallFileSystem(const fs::path& directory, const std::string& size,
                                 Contents contents)
    : directory_(directory) {
  if (geteuid() != 0) {
    skip_reason_ = "skipped: needs root";
    return;
  }
  // Taken before mounting: afterwards stat would describe the tmpfs root, which is to get this
  // mode and owner.
  struct stat before {};
  if (::stat(directory.c_str(), &before) != 0) setup_failure(directory.string() + " is not there");
  const fs::path kept = directory.string() + ".kept";
  if (contents == Contents::kKept) {
    std::error_code ec;
    fs::copy(directory, kept, fs::copy_options::recursive, ec);
    if (ec) setup_failure("cannot copy " + directory.string() + ": " + ec.message());
  }
  const std::string options = "size=" + size + ",mode=0700";
  if (mount("zelko-test", directory.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    skip_reason_ = std::string("skipped: needs root (mount: ") + std::strerror(errno) + ")";
    fs::remove_all(kept);
    return;
  }
  mounted_ = true;
  if (::chmod(directory.c_str(), before.st_mode & 07777) != 0 ||
      ::chown(directory.c_str(), before.st_uid, before.st_gid) != 0) {
    setup_failure("cannot give " + directory.string() + " its modes again");
  }
  if (contents == Contents::kKept) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kept)) {
      // A database's shared memory is made anew by the next connection to it.
      if (entry.path().string().ends_with("-shm")) continue;
      fs::copy(entry.path(), directory / entry.path().filename(), fs::copy_options::recursive, ec);
      if (ec) setup_failure("cannot copy into " + directory.string() + ": " + ec.message());
    }
    fs::remove_all(kept);
  }
}

SmallFileSystem::~SmallFileSystem() {
  // A lazy detach succeeds even while files on the mount are still open.
  if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
}

void SmallFileSystem::fill_leaving(size_t left) const {
  struct statvfs info {};
  if (statvfs(directory_.c_str(), &info) != 0) return;
  // f_bavail counts blocks of f_frsize bytes. With 1048576 bytes free and left = 4096, the filler
  // gets 1044480.
  const size_t free_bytes = static_cast<size_t>(info.f_bavail) * info.f_frsize;
  if (free_bytes <= left) return;
  std::ofstream(filler(), std::ios::binary) << std::string(free_bytes - left, 'x');
}

}  // namespace zelko::testing
