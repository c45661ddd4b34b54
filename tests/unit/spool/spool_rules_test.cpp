// The runner's small rules: the wait between tries, and which files it may read or delete.
#include <gtest/gtest.h>

#include <vector>

#include "host/spool/spool_queue.h"
#include "host/spool/spool_runner.h"

namespace {

using zelko::spool::lies_in_directory;
using zelko::spool::retry_wait;

TEST(RetryWait, DoublesFromTheFirstWaitUpToADay) {
  struct Case {
    int attempts, retry_seconds;
    uint32_t wait;
  };
  // The wait is the first wait doubled once for each attempt after the first: 5 attempts from 60
  // give 60 * 16 = 960. It stops at 86400 seconds, even for 100 attempts, where the doubled value
  // would fit no integer type. With 0 attempts the first wait stands as it is.
  const std::vector<Case> cases = {
      {1, 60, 60},     {2, 60, 120},       {3, 60, 240},      {5, 60, 960},
      {20, 60, 86400}, {100, 3600, 86400}, {1, 86400, 86400}, {0, 30, 30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(retry_wait(c.attempts, c.retry_seconds), c.wait)
        << c.attempts << " attempts, first wait " << c.retry_seconds;
  }
}

TEST(LiesInDirectory, OnlyFilesDirectlyInsideCount) {
  struct Case {
    const char* file;
    bool inside;
  };
  // "." and ".." are resolved before comparing, so a path may leave TEMP and come back. A
  // subdirectory's file, the directory itself and a relative path don't count.
  const std::vector<Case> cases = {
      {"/lab/DATA/TEMP/A1.LST", true},
      {"/lab/DATA/TEMP/./A1.LST", true},
      {"/lab/DATA/TEMP/../zelko.toml", false},
      {"/lab/DATA/TEMP/../TEMP/A1.LST", true},
      {"/lab/DATA/TEMP/sub/A1.LST", false},
      {"/lab/DATA/TEMP", false},
      {"/lab/DATA/TEMP/", false},
      {"DATA/TEMP/A1.LST", false},
      {"/etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lies_in_directory(c.file, "/lab/DATA/TEMP"), c.inside) << c.file;
    EXPECT_EQ(lies_in_directory(c.file, "/lab/DATA/TEMP/"), c.inside) << c.file << " (slash)";
  }
}

}  // namespace
