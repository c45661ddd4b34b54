// Reading a report file back, as the viewer, the spool runner and `zelko report` all do: only a
// plain file in TEMP, no link, no more than 64 MB, every byte a character of a report, and each
// refusal said with the path.
#include "host/spool/report_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/unit/spool/report_bytes.h"

namespace zelko::spool {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory, with DATA/TEMP inside it as the installation's TEMP and dir_
// itself as a place outside it, so no test sees another's files.
class ReportLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zelko-loader-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so name has to be a writable array and is read
    // only after the call.
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    temp_ = dir_ / "DATA" / "TEMP";
    fs::create_directories(temp_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The temporary stream closes at the end of its statement, so the bytes are on disk before the
  // path is returned. That lets a call be nested in load_report_file's arguments.
  fs::path write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_, temp_;
};

TEST_F(ReportLoaderTest, AReportInTempIsReadWithItsBytesAndPages) {
  const std::string bytes =
      testing::ReportBytes().heading({"Lab"}).line("Roe, Rick").page_end().str();
  auto report = load_report_file(write(temp_ / "R1.LST", bytes), temp_, core::PrintSettings{});
  ASSERT_TRUE(report) << report.message();
  EXPECT_EQ(report->bytes, bytes);
  ASSERT_EQ(report->document.pages.size(), 1u);
  EXPECT_EQ(report->document.pages[0].lines.back(), "Roe, Rick");
  EXPECT_FALSE(report->document.incomplete);
}

TEST_F(ReportLoaderTest, WhatIsNoReportOfTempIsRefusedWithThePath) {
  const std::string good =
      testing::ReportBytes().heading({"Lab"}).line("Roe, Rick").page_end().str();
  write(temp_ / "GOOD.LST", good);
  // The link's target is a good report inside TEMP, so being a link is the only ground for
  // refusal. OUT.LST likewise holds good bytes and fails by its place alone.
  fs::create_symlink(temp_ / "GOOD.LST", temp_ / "LINK.LST");
  fs::create_directory(temp_ / "DIR.LST");
  write(dir_ / "OUT.LST", good);
  {
    // Seeking to the limit and putting one byte gives 67108864 + 1 = 67108865 bytes without
    // writing 64 MB. The block closes the stream before the file is loaded.
    std::ofstream big(temp_ / "BIG.LST", std::ios::binary);
    big.seekp(static_cast<std::streamoff>(kLargestReport));
    big.put('\x82');
  }
  write(temp_ / "TAB.LST", testing::ReportBytes().heading({"Lab"}).line("a\tb").page_end().str());
  write(temp_ / "TEXT.LST", "plain text\n");
  struct Case {
    fs::path path;
    std::string says;
  } cases[] = {
      {temp_ / "GONE.LST", "the report file does not exist"},
      {temp_ / "LINK.LST", "the report file is a symbolic link"},
      {temp_ / "DIR.LST", "this is not a report file"},
      {dir_ / "OUT.LST", "the report file lies outside the installation's " + temp_.string()},
      {temp_ / ".." / "TEMP" / ".." / "OUT.LST", "the report file lies outside the installation's"},
      {temp_ / "BIG.LST", "the report file is larger than 64 MB (67108865 bytes)"},
      {temp_ / "TAB.LST",
       "the report file is damaged: byte 9 at offset 11 (page 1, line 3) is no character of a "
       "report"},
      {temp_ / "TEXT.LST", "not a report file: its first byte is 112, not 132"},
  };
  for (const Case& c : cases) {
    auto report = load_report_file(c.path, temp_, core::PrintSettings{});
    ASSERT_FALSE(report) << c.path;
    // The path must appear as it was passed in, ".." parts included. The ".." case leads to
    // DATA/OUT.LST, which was not created, so the place is judged before existence.
    EXPECT_THAT(report.message(), ::testing::HasSubstr(c.path.string() + ": " + c.says)) << c.path;
  }
}

}  // namespace
}  // namespace zelko::spool
