// The print spooler's queue: jobs as the module hands them over, stored in the spool_jobs
// table, refused when their site or file is wrong, queued by several stations at once.
#include "platform/spooler.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "host/core/clock.h"
#include "host/db/database.h"
#include "host/services/service_db.h"
#include "host/services/sites.h"
#include "host/spool/spool_queue.h"
#include "tests/support/scratch_installation.h"

namespace zelko::spool {
namespace {

// Drives the spool calls against a scratch installation and reads the result back through
// list_spool_jobs or plain SQL. A job goes through one handle in a fixed order: spool_begin_job
// names site, station and technologist, spool_add_file hands over the record, spool_end_job leaves
// it queued. A status of 0 means accepted; after a refusal spool_error gives the text that the
// tests search. The fixture supplies a printer site, the display site, a report file in the temp
// directory and an open handle. The last test gives up that handle and connection, so that forked
// children can open their own.
SpoolJobHeader header(uint32_t station) {
  SpoolJobHeader h;
  std::memset(h.description, ' ', sizeof h.description);
  h.station_number = station;
  std::memcpy(h.app_name, "ZELKOAPP", 8);
  std::memcpy(h.module_id, "Zelko   ", 8);
  return h;
}

// Clears the whole record first, because the round-trip test compares all its bytes with the
// stored blob and stray bytes after the texts would not be repeatable. Copying at most one byte
// less than the field keeps the last NUL: the 80-byte path holds up to 79 characters, and a longer
// one is cut without notice.
ReportFileJob job_record(const std::string& path, const std::string& title) {
  ReportFileJob job;
  std::memset(&job, 0, sizeof job);
  std::strncpy(job.path, path.c_str(), sizeof job.path - 1);
  std::strncpy(job.title, title.c_str(), sizeof job.title - 1);
  return job;
}

class SpoolerTest : public ::testing::Test {
 protected:
  // The handle is opened last, once the sites and the report exist. A failed ASSERT leaves SetUp
  // at once and the test body is then not run, so the tests may use these members unchecked.
  void SetUp() override {
    services::SiteFields printer;
    printer.name = "Lab Printer";
    printer.type = SITE_TYPE_PRINTER;
    auto id = services::add_site(printer);
    ASSERT_TRUE(id) << id.message();
    printer_ = *id;
    auto screen = services::ensure_display_site();
    ASSERT_TRUE(screen) << screen.message();
    screen_ = *screen;
    report_ = write_report("ZLK00001.LST");
    ASSERT_EQ(spool_open(&handle_), 0);
  }
  // The fake clock belongs to the process and not to the fixture, so it is reset here even for
  // tests that never set it; otherwise a fixed time would carry over into the next test.
  void TearDown() override {
    spool_close(handle_);
    core::set_fake_clock(std::nullopt);
  }

  // The unnamed stream is destroyed at the end of its statement, so the text is written and the
  // file closed before the path is returned.
  std::string write_report(const std::string& name) {
    const std::filesystem::path path = inst_.temp_dir() / name;
    std::ofstream(path) << "Abnormal Results Report\n";
    return path.string();
  }

  // Queues one report file job on the handle; the status of the step that failed, else 0.
  int queue(uint32_t site, const ReportFileJob& record, const char* tech = "T01 ") {
    const SpoolJobHeader h = header(3);
    if (int s = spool_begin_job(handle_, site, &h, tech, 0); s != 0) return s;
    const int added = spool_add_file(handle_, JOB_KIND_REPORT_FILE, &record);
    // Ends the job even when the file was refused, so that the handle is free for another begin.
    // Ending a job without a file fails too, so the earlier status is the one returned: it tells
    // the real cause.
    const int ended = spool_end_job(handle_);
    return added != 0 ? added : ended;
  }

  // A failed query is recorded as a test failure before the empty list is returned, so a test that
  // expects no jobs cannot pass because the list could not be read.
  std::vector<SpoolJob> jobs() {
    auto all = list_spool_jobs();
    EXPECT_TRUE(all) << all.message();
    return all ? *all : std::vector<SpoolJob>();
  }

  testing::ScratchInstallation inst_;
  uint32_t printer_ = 0, screen_ = 0;
  std::string report_;
  SpoolHandle handle_ = 0;
};

TEST_F(SpoolerTest, JobRoundTripsWithHeaderRecordAndTechCode) {
  // A fixed time lets queued_at be compared exactly instead of within a range.
  core::set_fake_clock(1'700'000'000u);
  const ReportFileJob record = job_record(report_, "Abnormal Results Report");
  ASSERT_EQ(queue(printer_, record), 0) << spool_error(handle_);
  const int64_t id = spool_last_job(handle_);
  EXPECT_GT(id, 0);

  inst_.open();  // durable: another process sees it
  const std::vector<SpoolJob> all = jobs();
  ASSERT_EQ(all.size(), 1u);
  const SpoolJob& job = all[0];
  EXPECT_EQ(job.id, id);
  EXPECT_EQ(job.state, JobState::kQueued);
  EXPECT_EQ(job.site, printer_);
  EXPECT_EQ(job.site_name, "Lab Printer");
  EXPECT_EQ(job.station, 3);
  EXPECT_EQ(job.tech_code, "T01");
  EXPECT_EQ(job.kind, JOB_KIND_REPORT_FILE);
  EXPECT_EQ(job.path, report_);
  EXPECT_EQ(job.title, "Abnormal Results Report");
  EXPECT_EQ(job.queued_at, 1'700'000'000u);
  EXPECT_EQ(job.attempts, 0);
  EXPECT_EQ(job.reason, "");

  auto db = services::service_db();
  ASSERT_TRUE(db);
  // Reads the columns straight from the table to see how the header was stored: the blank padding
  // is gone, so an all-blank description becomes "" and "Zelko   " becomes "Zelko", while the
  // record is kept byte for byte.
  services::CachedStatement s(**db,
                              "SELECT description, app_name, module_id, record FROM spool_jobs "
                              "WHERE job_id = ?1");
  ASSERT_TRUE(s.ok());
  s->bind(1, id);
  ASSERT_TRUE(s->step());
  EXPECT_EQ(s->column_text(0), "");
  EXPECT_EQ(s->column_text(1), "ZELKOAPP");
  EXPECT_EQ(s->column_text(2), "Zelko");
  const std::string_view blob = s->column_blob(3);
  ASSERT_EQ(blob.size(), sizeof(ReportFileJob));
  EXPECT_EQ(std::memcmp(blob.data(), &record, sizeof record), 0) << "the record's bytes as given";
}

TEST_F(SpoolerTest, RefusesSitesThatCannotTakeAJob) {
  const SpoolJobHeader h = header(1);
  // Two sites were added by SetUp, so an id 1000 above the printer's belongs to none.
  EXPECT_NE(spool_begin_job(handle_, printer_ + 1000, &h, "    ", 0), 0);
  EXPECT_NE(spool_error(handle_).find("no site has unique id"), std::string::npos);
  EXPECT_NE(spool_begin_job(handle_, screen_, &h, "    ", 0), 0);
  EXPECT_NE(spool_error(handle_).find("is a display"), std::string::npos);
  EXPECT_NE(spool_begin_job(handle_, 0, &h, "    ", 0), 0);
  EXPECT_NE(spool_begin_job(handle_, printer_, nullptr, "    ", 0), 0);

  const ReportFileJob record = job_record(report_, "t");
  // None of the four refused begins may leave a job behind on the handle, so adding a file and
  // ending must both fail.
  EXPECT_NE(spool_add_file(handle_, JOB_KIND_REPORT_FILE, &record), 0) << "no job begun";
  EXPECT_NE(spool_end_job(handle_), 0);
  EXPECT_TRUE(jobs().empty());
}

TEST_F(SpoolerTest, RefusesFilesThatAreNotReportFilesInTemp) {
  const std::filesystem::path temp = inst_.temp_dir();
  std::filesystem::create_directory(temp / "SUB.LST");
  // The link points at the good report in the same directory, so it can only be refused for being
  // a link, not for where it leads.
  std::filesystem::create_symlink(report_, temp / "LINK.LST");
  const std::filesystem::path outside = inst_.root() / "OUTSIDE.LST";
  std::ofstream(outside) << "x";

  // All 80 bytes become 'A', which leaves no NUL. Such a path is not a full path either, yet the
  // expected error is the missing end: that must be checked before the text is read as a path.
  ReportFileJob unterminated = job_record(report_, "t");
  std::memset(unterminated.path, 'A', sizeof unterminated.path);
  ReportFileJob untitled = job_record(report_, "");
  std::memset(untitled.title, 'T', sizeof untitled.title);
  struct Case {
    const char* what;
    ReportFileJob record;
    std::string error;
  };
  // Each record has one fault and the error must name it. The dot-dot path begins with the temp
  // directory's own path, so comparing the start of the text would not be enough to refuse it.
  const Case cases[] = {
      {"path without a NUL in 80 bytes", unterminated, "does not end within its 80 bytes"},
      {"title without a NUL in 128 bytes", untitled, "does not end within its 128 bytes"},
      {"missing file", job_record((temp / "NONE.LST").string(), "t"), "cannot be found"},
      {"directory", job_record((temp / "SUB.LST").string(), "t"), "not a plain file"},
      {"symbolic link", job_record((temp / "LINK.LST").string(), "t"), "not a plain file"},
      {"relative path", job_record("ZLK00001.LST", "t"), "not a full path"},
      {"empty path", job_record("", "t"), "not a full path"},
      {"outside TEMP", job_record(outside.string(), "t"), "lies outside"},
      {"dot-dot out of TEMP", job_record((temp / ".." / ".." / "OUTSIDE.LST").string(), "t"),
       "lies outside"},
  };
  // Every case begins a new job on the same handle. This works only because the failed end before
  // it dropped the old job; a job left open would make the next begin fail.
  for (const Case& c : cases) {
    const SpoolJobHeader h = header(1);
    ASSERT_EQ(spool_begin_job(handle_, printer_, &h, "    ", 0), 0) << c.what;
    EXPECT_NE(spool_add_file(handle_, JOB_KIND_REPORT_FILE, &c.record), 0) << c.what;
    EXPECT_NE(spool_error(handle_).find(c.error), std::string::npos)
        << c.what << ": " << spool_error(handle_);
    EXPECT_NE(spool_end_job(handle_), 0) << c.what << ": a job without a file is dropped";
  }
  const SpoolJobHeader h = header(1);
  const ReportFileJob good = job_record(report_, "t");
  ASSERT_EQ(spool_begin_job(handle_, printer_, &h, "    ", 0), 0);
  // The record is the good one, so the refusal comes from the kind.
  EXPECT_NE(spool_add_file(handle_, 3, &good), 0) << "only report files can be delivered";
  EXPECT_NE(spool_end_job(handle_), 0);
  EXPECT_TRUE(jobs().empty());
}

TEST_F(SpoolerTest, OneJobAtATimePerHandleAndHandlesAreSeparate) {
  const SpoolJobHeader h = header(1);
  const ReportFileJob record = job_record(report_, "t");
  ASSERT_EQ(spool_begin_job(handle_, printer_, &h, "T01 ", 0), 0);
  // The refused second begin must leave the first job untouched: the file added next still belongs
  // to it. In the same way the refused second file does not spoil the job, which is ended and
  // counted below.
  EXPECT_NE(spool_begin_job(handle_, printer_, &h, "T01 ", 0), 0);
  ASSERT_EQ(spool_add_file(handle_, JOB_KIND_REPORT_FILE, &record), 0);
  EXPECT_NE(spool_add_file(handle_, JOB_KIND_REPORT_FILE, &record), 0) << "one file per job";

  SpoolHandle other = 0;
  ASSERT_EQ(spool_open(&other), 0);
  EXPECT_NE(spool_end_job(other), 0) << "the other handle has no job";
  spool_close(other);
  EXPECT_NE(spool_end_job(other), 0) << "closed";

  ASSERT_EQ(spool_end_job(handle_), 0);
  ASSERT_EQ(jobs().size(), 1u);

  // A job left open when its handle closes is withdrawn.
  ASSERT_EQ(spool_open(&other), 0);
  // This job has its file but is never ended. The count stays at 1, the job ended on the first
  // handle, so closing must take back what was already added.
  ASSERT_EQ(spool_begin_job(other, printer_, &h, "T01 ", 0), 0);
  ASSERT_EQ(spool_add_file(other, JOB_KIND_REPORT_FILE, &record), 0);
  spool_close(other);
  EXPECT_EQ(jobs().size(), 1u);
}

// The module acts on spool_add_file's result alone: a job the database cannot take (a full disk)
// fails there, so that the report is never said to be queued when it is not.
TEST_F(SpoolerTest, AJobTheDatabaseCannotTakeFailsWhereItsFileIsAdded) {
  const SpoolJobHeader h = header(1);
  const ReportFileJob record = job_record(report_, "t");
  ASSERT_EQ(spool_begin_job(handle_, printer_, &h, "T01 ", 0), 0);
  // Armed between begin and add, so the INSERT has to run inside spool_add_file for the fault to
  // show there. It is disarmed before the end, which must fail because no job is left and not
  // because of the fault.
  db::arm_fault({.step = db::FaultPlan::Step::kWrite,
                 .sql_contains = "INSERT INTO spool_jobs",
                 .error = "database or disk is full"});
  EXPECT_NE(spool_add_file(handle_, JOB_KIND_REPORT_FILE, &record), 0);
  db::disarm_faults();
  EXPECT_NE(spool_error(handle_).find("database or disk is full"), std::string::npos)
      << spool_error(handle_);
  EXPECT_NE(spool_end_job(handle_), 0);
  EXPECT_TRUE(jobs().empty());
}

TEST_F(SpoolerTest, SiteWithWaitingJobsCannotBeDeleted) {
  ASSERT_EQ(queue(printer_, job_record(report_, "t")), 0) << spool_error(handle_);
  Status s = services::delete_site(printer_);
  ASSERT_FALSE(s);
  EXPECT_NE(s.message().find("1 print jobs waiting"), std::string::npos) << s.message();
}

// Each station is its own process with its own connection, as on a real installation.
TEST_F(SpoolerTest, StationsQueueAtTheSameTime) {
  constexpr int kStations = 3;
  constexpr int kJobsEach = 20;
  spool_close(handle_);
  inst_.close();  // no connection may cross fork
  std::vector<pid_t> children;
  for (int station = 1; station <= kStations; ++station) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child must leave through _exit on every path: a return would carry on with the parent's
    // test run in a second process. Status 100 means the installation did not open, 101 no handle,
    // 1 that at least one of its 60 spool calls failed.
    if (pid == 0) {
      int failures = 0;
      auto opened = db::Installation::open(inst_.root());
      if (!opened) _exit(100);
      db::set_current_installation(std::move(opened.value()));
      SpoolHandle h = 0;
      if (spool_open(&h) != 0) _exit(101);
      for (int i = 0; i < kJobsEach; ++i) {
        const SpoolJobHeader hd = header(static_cast<uint32_t>(station));
        const ReportFileJob record = job_record(report_, "job " + std::to_string(i));
        failures += spool_begin_job(h, printer_, &hd, "T01 ", 0) != 0;
        failures += spool_add_file(h, JOB_KIND_REPORT_FILE, &record) != 0;
        failures += spool_end_job(h) != 0;
      }
      spool_close(h);
      db::set_current_installation(nullptr);
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a station failed to queue";
  }
  inst_.open();
  // Reopened for TearDown as well, which closes whatever handle_ holds.
  ASSERT_EQ(spool_open(&handle_), 0);
  const std::vector<SpoolJob> all = jobs();
  ASSERT_EQ(all.size(), static_cast<size_t>(kStations * kJobsEach));
  std::set<int64_t> ids;
  std::map<long, int> per_station;
  for (const SpoolJob& job : all) {
    // The set drops duplicates, so 60 ids for 60 jobs prove that no two processes were given the
    // same one. The count per station then shows that each job kept its own station number.
    ids.insert(job.id);
    ++per_station[job.station];
  }
  EXPECT_EQ(ids.size(), all.size());
  for (int station = 1; station <= kStations; ++station) {
    EXPECT_EQ(per_station[station], kJobsEach) << "station " << station;
  }
}

}  // namespace
}  // namespace zelko::spool
