// A small file system mounted on a directory while it lives (a tmpfs of the size given), for
// tests of a disk that fills up. Mounting needs root: elsewhere, and where the system refuses,
// mounted() is false and skip_reason() says why, for GTEST_SKIP.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace zelko::testing {

class SmallFileSystem {
 public:
  // kHidden: the directory's files are out of sight until it is unmounted (a TEMP that fills
  // up). kKept: they are copied in, with their modes (DATA with its database, for a database that
  // fills up); whatever had them open must open them again.
  enum class Contents { kHidden, kKept };
  SmallFileSystem(const std::filesystem::path& directory, const std::string& size,
                  Contents contents = Contents::kHidden);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& skip_reason() const { return skip_reason_; }

  // Takes all but about `left` bytes of it with a file of its own, filler().
  void fill_leaving(size_t left) const;
  std::filesystem::path filler() const { return directory_ / "filler.bin"; }

 private:
  std::filesystem::path directory_;
  bool mounted_ = false;
  std::string skip_reason_;
};

}  // namespace zelko::testing
