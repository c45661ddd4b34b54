// A report that could not be written whole is never queued or shown: message 6, an error-log
// entry with the system's error number and the file, the file deleted. In-process, on a TEMP
// that is a small file system of its own (root only); unwritten_batch_report_test.cpp runs
// `zelko report` on a full disk and under a file size limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "tests/integration/report/potassium_lab.h"
#include "tests/support/small_file_system.h"

namespace zelko::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The error-log code of a report file that failed with the system error number.
constexpr uint32_t ReportFileCode(int error) {
  return (100000000u + static_cast<uint32_t>(error)) | 0x80000000u;
}

class UnwrittenReportTest : public PotassiumLabTest {
 protected:
  void SetUp() override {
    PotassiumLabTest::SetUp();
    Site("Ward printer");
    // Results of 300 entries: each patient prints about 23 KB, five of them fill 64 KB.
    for (uint32_t p = 1; p <= 5; ++p) {
      LabResult result{.number = 100 + p, .date = fixed_day() + p};
      for (int i = 0; i < 300; ++i) result.entries.push_back({101, 6.2f, 0x0080});
      AddCase({.number = p, .id = "P" + std::to_string(p), .last = "LONG"},
              {.patient = p, .result = result.number, .lab_number = "L"}, result);
    }
    temp_ = std::make_unique<SmallFileSystem>(TempDir(), "64k");
  }
  void TearDown() override { temp_.reset(); }

  void ExpectNotWritten(const Outcome& out, int error) {
    EXPECT_THAT(out.screen, HasSubstr(Message(6)));
    EXPECT_TRUE(out.files.empty()) << "the file is deleted";
    EXPECT_TRUE(out.jobs.empty()) << "never queued";
    EXPECT_FALSE(out.shown.has_value()) << "never shown";
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(out.errors[0].code, ReportFileCode(error));
    EXPECT_THAT(out.errors[0].text,
                StartsWith("report file not written whole: " + TempDir().string() + "/"));
  }

  std::unique_ptr<SmallFileSystem> temp_;
};

TEST_F(UnwrittenReportTest, AFullTempIsNeverQueuedOrShown) {
  if (!temp_->mounted()) GTEST_SKIP() << temp_->skip_reason();
  ExpectNotWritten(Run({.site = "Ward printer"}), ENOSPC);
  Check(lab().db().exec("DELETE FROM error_log"));
  ExpectNotWritten(Run({.site = "Screen"}), ENOSPC);
}

}  // namespace
}  // namespace zelko::testing
