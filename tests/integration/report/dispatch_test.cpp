// Handing a finished report to its site: the text display's file-list entry with its argument
// text, or a print-spool job, and what happens to the file when the spooler refuses it.
#include "module/routing/dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/integration/report/report_fixture.h"

namespace zelko::testing {
namespace {

// Tests set up sites, hand over a report or a raw job record, and then look at three places for
// the outcome: the list of programs to start, the spool and the file itself. The last two matter
// even when nothing should have happened there.
class DispatchTest : public ReportTest {
 protected:
  // The dispatcher reads its context through a global pointer. The context belongs to the test's
  // installation, so TearDown clears the pointer again.
  void SetUp() override { host_context = lab().context(); }
  void TearDown() override { host_context = nullptr; }

  // A display site whose unique id is 42 (0x2A).
  uint32_t Display42() {
    uint32_t unique = 0;
    // Printers are added until one gets id 41, so that the display site gets the next. This relies
    // on ids being given out one by one in rising order.
    for (int n = 0; unique < 41; ++n) unique = Site("Printer " + std::to_string(n));
    return Site("Terminal 42", SITE_TYPE_DISPLAY);
  }

  fs::path ReportFile(const std::string& name = "R1.LST") {
    const fs::path file = TempDir() / name;
    std::ofstream(file) << "report";
    return file;
  }

  // Dispatches a record to a display site and returns the argument text of the entry this pushed.
  // Taking the entry off the list lets a test call this repeatedly. With no entry it returns a
  // marker text, so that the caller's comparison fails legibly.
  std::string Arguments(uint32_t site, uint16_t kind, const void* record) {
    EXPECT_EQ(DispatchToSite(site, kind, record), DISPATCH_SHOWN);
    auto entry = services::take_next_program();
    if (!entry) return "(nothing pushed)";
    EXPECT_STREQ(entry->group, "USER");
    EXPECT_STREQ(entry->application, "GENUSER");
    EXPECT_STREQ(entry->program, "TEXTDISP");
    EXPECT_EQ(entry->value, 0);
    return entry->arguments;
  }

  // Values sit at offsets that need not be aligned, such as four bytes at offset 6, so they are
  // copied in and not stored through a cast pointer.
  static void Put32(unsigned char* record, size_t at, int32_t value) {
    std::memcpy(record + at, &value, sizeof value);
  }
  static void Put16(unsigned char* record, size_t at, int16_t value) {
    std::memcpy(record + at, &value, sizeof value);
  }
};

TEST_F(DispatchTest, DisplaySiteGetsTheFileListEntryAndNoJob) {
  const uint32_t site = Display42();
  ASSERT_EQ(site, 42u);
  const fs::path file = ReportFile();
  EXPECT_EQ(DispatchReport(site, file.c_str(), "Abnormal Results Report"), DISPATCH_SHOWN);
  auto entry = services::take_next_program();
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(std::string(entry->arguments),
            "0000002A 4 " + file.string() + " \"Abnormal Results Report\"");
  auto jobs = spool::list_spool_jobs();
  ASSERT_TRUE(jobs.is_ok());
  EXPECT_TRUE(jobs->empty());
  // The entry carries only the path, so the file has to outlive the dispatch for the display to
  // read it.
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(DispatchTest, ArgumentTextOfEachJobKind) {
  const uint32_t site = Display42();
  unsigned char record[96] = {};

  Put32(record, 0, -5);
  Put16(record, 4, 7);
  Put16(record, 6, -2);
  std::memcpy(record + 8, "ABCDEFGHIJ", 10);
  EXPECT_EQ(Arguments(site, 1, record), "0000002A 1 -5 7 -2 ABCDEFGH");

  std::memset(record, 0, sizeof record);
  Put32(record, 0, 100);
  Put16(record, 4, 3);
  // The list holds fifteen four-byte values from offset 6 up to 66 and ends at the first 0. Its
  // values are printed in hex with nothing between them, so 0x1A and 0xFF give 1AFF.
  Put32(record, 6, 0x1A);
  Put32(record, 10, 0xFF);
  Put32(record, 18, 0x77);  // after the first 0: not listed
  Put16(record, 66, 9);
  std::memcpy(record + 68, "XY", 2);
  EXPECT_EQ(Arguments(site, 2, record), "0000002A 2 100 3 9 XY 1AFF");

  // The values at offsets 10 and 18 are still set but no longer reached; the blank before the list
  // stays.
  Put32(record, 6, 0);
  EXPECT_EQ(Arguments(site, 2, record), "0000002A 2 100 3 9 XY ") << "first value 0: no list";

  std::memset(record, 0, sizeof record);
  // All fifteen values are filled, so no 0 ends the list and only its length can. Reading one too
  // many would take the 16 at offset 66 and add 10 in hex after the F.
  for (int k = 0; k < 15; ++k) Put32(record, 6 + 4 * static_cast<size_t>(k), k + 1);
  Put32(record, 66, 16);  // the field after the list, never a list value
  Put16(record, 70, 4);
  std::memcpy(record + 72, "QRSTUVWX", 8);
  EXPECT_EQ(Arguments(site, 12, record), "0000002A 12 0 0 16 4 QRSTUVWX 123456789ABCDEF");

  std::memset(record, 0, sizeof record);
  // The ends of the ranges show that the numbers are printed as signed decimals of their own
  // width.
  Put32(record, 0, 2147483647);
  Put16(record, 4, -32768);
  Put32(record, 6, -1);
  Put16(record, 10, 12);
  std::memcpy(record + 12, "CODE", 4);
  EXPECT_EQ(Arguments(site, 11, record), "0000002A 11 2147483647 -32768 -1 12 CODE");

  // These kinds have no argument layout of their own: only the site, the kind and a blank are
  // sent, and the record still filled from above adds nothing.
  for (uint16_t kind : {0, 3, 5, 10, 13, 600}) {
    EXPECT_EQ(Arguments(site, kind, record), "0000002A " + std::to_string(kind) + " ");
  }
  auto jobs = spool::list_spool_jobs();
  ASSERT_TRUE(jobs.is_ok());
  EXPECT_TRUE(jobs->empty()) << "a display site never touches the spooler, whatever the kind";
}

TEST_F(DispatchTest, LongReportArgumentsAreCutToExactly120WithTheClosingQuote) {
  const uint32_t site = Display42();
  ReportFileJob job = {};
  // Path and title are as long as their fields allow with a NUL. The full text would be 11 + 79 +
  // 2 + 127 + 1 = 220 characters; the cut keeps 119, so 27 letters of the title remain before the
  // closing quote.
  const std::string path = "/" + std::string(78, 'p');
  std::memcpy(job.path, path.c_str(), path.size() + 1);
  const std::string title(127, 't');
  std::memcpy(job.title, title.c_str(), title.size() + 1);
  const std::string text = Arguments(site, JOB_KIND_REPORT_FILE, &job);
  ASSERT_EQ(text.size(), 120u);
  const std::string full = "0000002A 4 " + path + " \"" + title + "\"";
  EXPECT_EQ(text, full.substr(0, 119) + "\"");
}

TEST_F(DispatchTest, RefusedJobDeletesTheReportFile) {
  const uint32_t printer = Site("Lab printer");
  // The spooler takes only files in TEMP: this one it refuses.
  const fs::path outside = lab().root() / "DATA" / "OUTSIDE.LST";
  std::ofstream(outside) << "report";
  EXPECT_EQ(DispatchReport(printer, outside.c_str(), "Abnormal Results Report"), DISPATCH_FAILED);
  // Once the spooler has refused the job nobody else will remove the file, so the dispatcher does.
  // With an unknown site, where no job is tried, the file stays.
  EXPECT_FALSE(fs::exists(outside));
  auto jobs = spool::list_spool_jobs();
  ASSERT_TRUE(jobs.is_ok());
  EXPECT_TRUE(jobs->empty());
  EXPECT_FALSE(services::take_next_program().has_value());
}

TEST_F(DispatchTest, AcceptedJobLeavesTheFileAndNamesTheStationAndTechnologist) {
  const uint32_t printer = Site("Lab printer");
  Technologist("AB", 0, true);
  const fs::path file = ReportFile();
  EXPECT_EQ(DispatchReport(printer, file.c_str(), "Critical Results Report"), DISPATCH_QUEUED);
  EXPECT_TRUE(fs::exists(file));
  auto jobs = spool::list_spool_jobs();
  ASSERT_TRUE(jobs.is_ok());
  ASSERT_EQ(jobs->size(), 1u);
  EXPECT_EQ(jobs->at(0).path, file.string());
  EXPECT_EQ(jobs->at(0).title, "Critical Results Report");
  EXPECT_EQ(jobs->at(0).tech_code, "AB");

  // Without a context the job is still queued, only with no technologist named; the blanks come
  // back trimmed to an empty text.
  host_context = nullptr;  // no context: four blanks
  const fs::path second = ReportFile("R2.LST");
  EXPECT_EQ(DispatchReport(printer, second.c_str(), "Abnormal Results Report"), DISPATCH_QUEUED);
  jobs = spool::list_spool_jobs();
  ASSERT_TRUE(jobs.is_ok());
  ASSERT_EQ(jobs->size(), 2u);
  EXPECT_EQ(jobs->at(1).tech_code, "");
}

TEST_F(DispatchTest, UnknownSiteSendsNothingAndLeavesTheFile) {
  const fs::path file = ReportFile();
  // The test never created a site with this id.
  EXPECT_EQ(DispatchReport(999999, file.c_str(), "Abnormal Results Report"), DISPATCH_FAILED);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(services::take_next_program().has_value());
}

// A path cut to the job record's 79 characters could name another file, so it is refused and
// nothing is deleted, neither the file nor the one the cut path would name.
TEST_F(DispatchTest, PathThatDoesNotFitTheJobRecordIsRefusedNeverCut) {
  const uint32_t printer = Site("Lab printer");
  // The directory path comes to 91 characters, so a cut at 79 falls inside the run of d's. The
  // shortened path then names a different file, directly in TEMP, which the test creates to see
  // that it survives.
  const fs::path dir = TempDir() / std::string(90 - TempDir().string().size(), 'd');
  fs::create_directories(dir);
  const fs::path file = dir / "R1.LST";
  std::ofstream(file) << "report";
  ASSERT_GE(file.string().size(), 80u);
  const fs::path cut = file.string().substr(0, 79);
  std::ofstream(cut) << "another file";

  // The length is checked for a printer and a display site alike.
  for (uint32_t site : {printer, lab().display_site()}) {
    EXPECT_EQ(DispatchReport(site, file.c_str(), "Abnormal Results Report"), DISPATCH_FAILED);
  }
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::exists(cut));
  EXPECT_FALSE(services::take_next_program().has_value());
  auto jobs = spool::list_spool_jobs();
  ASSERT_TRUE(jobs.is_ok());
  EXPECT_TRUE(jobs->empty());

  ReportFileJob job;
  // A path without its end must be refused by looking at its own 80 bytes only.
  std::memset(&job, 'x', sizeof job);  // no NUL within the 80 bytes
  EXPECT_EQ(DispatchToSite(printer, JOB_KIND_REPORT_FILE, &job), DISPATCH_FAILED);

  // The longest path that fits: 79 characters and the NUL fill the 80 bytes, so the limit is
  // tested from both sides.
  const std::string fits =
      TempDir().string() + "/" + std::string(79 - TempDir().string().size() - 1, 'f');
  ASSERT_EQ(fits.size(), 79u);
  std::ofstream(fits) << "report";
  EXPECT_EQ(DispatchReport(printer, fits.c_str(), "Abnormal Results Report"), DISPATCH_QUEUED);
}

}  // namespace
}  // namespace zelko::testing
