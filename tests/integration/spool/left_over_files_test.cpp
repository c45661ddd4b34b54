// Files left over in TEMP by faults (a killed report's list file, a killed runner's rendered
// PDF, the report file of a failed --out) are removed once they are old and no job needs them;
// everything a job still needs, or that is not a plain file, stays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "host/spool/spool_orphans.h"
#include "tests/integration/spool/spool_fixture.h"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class LeftOverFiles : public SpoolFixture {
 public:
  fs::path temp() { return lab_.installation().temp_dir(); }

  // A file in TEMP last written that many hours ago.
  fs::path old_file(const std::string& name, int hours, size_t bytes = 10) {
    const fs::path path = temp() / name;
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    age(path, hours);
    return path;
  }
  static void age(const fs::path& path, int hours) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(hours));
  }

  std::vector<std::string> remove(int hours = 24) {
    auto removed =
        spool::remove_left_over_files(lab_.db(), temp(), static_cast<uint32_t>(hours) * 3600);
    EXPECT_TRUE(removed) << removed.message();
    std::vector<std::string> names;
    if (removed) {
      for (const spool::LeftOverFile& f : *removed) names.push_back(f.name);
    }
    return names;
  }
};

TEST_F(LeftOverFiles, OldFilesNoJobNeedsGoAndEverythingElseStays) {
  // Named by jobs, finished and queued: they stay, however old.
  const fs::path printed = queue_report(printer_, simple_report("a"));
  ASSERT_EQ(run_once().done, 1);
  const fs::path queued = queue_report(printer_, simple_report("b"));
  age(printed, 100);
  age(queued, 100);
  // A job being delivered: its rendered file stays too.
  queue_report(printer_, simple_report("c"));
  auto claimed = spool::claim_next_job(lab_.db(), "busy:1", core::clock_now(), 2);
  ASSERT_TRUE(claimed);
  const fs::path rendering = old_file(spool::delivery_file_name(3, 1, ".pdf"), 30);

  // Left over: a killed report's list file, a killed runner's PDF of a finished job.
  old_file("Z0000017.LST", 30, 3 * 1024 * 1024);
  old_file(spool::delivery_file_name(1, 1, ".pdf"), 25);
  // Too young, not plain files, or of nobody's concern.
  const fs::path young = old_file("Z0000018.LST", 23);
  fs::create_directory(temp() / "keep.d");
  fs::create_symlink("/etc/hostname", temp() / "link.LST");

  EXPECT_THAT(remove(), UnorderedElementsAre("Z0000017.LST", "SPOOL1-1.pdf"));
  for (const fs::path& kept : {queued, printed, rendering, young, temp() / "keep.d"}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
  EXPECT_TRUE(fs::is_symlink(temp() / "link.LST"));
  EXPECT_TRUE(fs::exists("/etc/hostname"));
  EXPECT_TRUE(remove().empty());
  // The installation's own age: an hour makes the young file old enough.
  EXPECT_THAT(remove(1), ElementsAre("Z0000018.LST"));
}

TEST_F(LeftOverFiles, WhatWasRemovedIsSaidWithSizeAndAge) {
  old_file("Z0000017.LST", 30, 3 * 1024 * 1024 + 300 * 1024);
  old_file("SPOOL9-2.pdf", 25, 1500);
  auto removed = spool::remove_left_over_files(lab_.db(), temp(), 24 * 3600);
  ASSERT_TRUE(removed) << removed.message();
  std::vector<std::string> said;
  for (const spool::LeftOverFile& f : *removed) said.push_back(spool::left_over_text(f));
  EXPECT_THAT(said, UnorderedElementsAre("Z0000017.LST (3.3 MB, written 30 hours ago)",
                                         "SPOOL9-2.pdf (2 KB, written 25 hours ago)"));
}

TEST_F(LeftOverFiles, ARunnerRemovesThemWhenItStartsAndSaysSo) {
  lab_.edit_settings([](core::Settings& s) { s.spool.poll_seconds = 1; });
  old_file("Z0000017.LST", 30, 100);
  spool::SpoolRunner runner(lab_.installation(), "cleaner");
  std::vector<std::string> said;
  runner.on_report([&](const std::string& line) { said.push_back(line); });
  runner.remove_left_over_files();
  EXPECT_THAT(said, ElementsAre("removed Z0000017.LST (100 bytes, written 30 hours ago) from "
                                "TEMP: no job refers to it"));
  EXPECT_FALSE(fs::exists(temp() / "Z0000017.LST"));
}

}  // namespace
}  // namespace zelko::testing
