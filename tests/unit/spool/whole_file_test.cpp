// Writing a file whole: a write that fails for want of room is said with its errno, not taken
// for done.
#include "host/core/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

using zelko::core::write_and_sync;
using zelko::core::write_fully;

TEST(WholeFile, AFullDeviceIsAnError) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write_fully(fd, std::string(100000, 'x')), ENOSPC);
  ::close(fd);
}

TEST(WholeFile, EveryByteIsWrittenAndSynced) {
  char name[] = "/tmp/zelko-whole-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string text(300000, 'r');
  EXPECT_EQ(write_and_sync(fd, text), 0);
  EXPECT_EQ(::lseek(fd, 0, SEEK_END), static_cast<off_t>(text.size()));
  ::close(fd);
  ::unlink(name);
  // A descriptor that is not open is an error, not a success.
  EXPECT_EQ(write_and_sync(fd, "x"), EBADF);
}

}  // namespace
