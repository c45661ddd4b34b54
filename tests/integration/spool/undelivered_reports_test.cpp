// Reports the spool does not deliver are told of: one error-log entry per failed or stuck job,
// whoever notices first (a runner's pass or a station waiting for a key), and the number on the
// station's status line until they are delivered or purged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/core/error_codes.h"
#include "host/db/schema.h"
#include "host/spool/spool_alerts.h"
#include "tests/integration/module_form/module_steps.h"
#include "tests/integration/spool/spool_fixture.h"
#include "tests/support/lab_fixtures.h"

namespace zelko::testing {
namespace {

using spool::JobState;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr uint32_t kMinute = 60;

class UndeliveredReports : public SpoolFixture {
 public:
  // The texts of the spool's error-log entries, oldest first.
  std::vector<std::string> told() const {
    std::vector<std::string> texts;
    for (const services::ErrorLogEntry& e : lab_.error_log()) {
      if (e.source == core::kUndelivered.source && e.code == core::kUndelivered.code) {
        texts.push_back(e.text);
      }
    }
    return texts;
  }
  // What a station notices when it looks at the queue now.
  int note() {
    auto noted = spool::note_undelivered_reports(lab_.installation(), core::clock_now());
    EXPECT_TRUE(noted) << noted.message();
    return noted ? noted->count : -1;
  }
};

TEST_F(UndeliveredReports, EachFailedOrStuckJobIsLoggedOnceAndCountedUntilResolved) {
  const uint32_t start = core::clock_now();
  lab_.edit_settings([](core::Settings& s) {
    s.spool.max_attempts = 1;
    s.spool.fax_command.clear();
  });
  make_fail("lp", "lp: The printer is out of paper");
  queue_report(printer_, simple_report("a"));                         // job 1: fails
  queue_report(fax_, simple_report("b"), "Critical Results Report");  // job 2: no gateway
  run_once();
  ASSERT_EQ(job(0).state, JobState::kFailed);
  const std::string failed =
      "Spool job 1, Abnormal Results Report for site \"Lab Printer\", failed and was not "
      "delivered: its one attempt failed: lp exited with status 1: lp: The printer is out of "
      "paper";
  EXPECT_THAT(told(), ElementsAre(failed));
  EXPECT_THAT(reports_seen_, ::testing::Contains("error log: " + failed));
  EXPECT_EQ(note(), 1);

  // Job 3 is never tried: no runner runs. The station notices it.
  queue_report(printer_, simple_report("c"));
  core::set_fake_clock(start + 10 * kMinute - 1);
  EXPECT_EQ(note(), 1);
  core::set_fake_clock(start + 10 * kMinute);  // a critical report's time
  EXPECT_EQ(note(), 2);
  core::set_fake_clock(start + 30 * kMinute);
  EXPECT_EQ(note(), 3);
  run_once();  // job 3 fails now; job 2 still waits
  EXPECT_EQ(note(), 3);
  // Not again on later passes, by runners or stations.
  run_once();
  EXPECT_EQ(note(), 3);
  EXPECT_THAT(
      told(),
      ElementsAre(failed,
                  "Spool job 2, Critical Results Report for site \"Ward 3 FAX\", is not "
                  "delivered 10 minutes after it was queued: waiting for a FAX gateway: none is "
                  "set up (spool.fax_command in zelko.toml)",
                  "Spool job 3, Abnormal Results Report for site \"Lab Printer\", is not "
                  "delivered 30 minutes after it was queued: no spool runner has tried it (zelko "
                  "spool run delivers it)",
                  // Told as waiting, then again when it failed.
                  HasSubstr("Spool job 3, Abnormal Results Report for site \"Lab Printer\", "
                            "failed and was not delivered: its one attempt failed")));

  // Resolved: retried and delivered, the gateway set up, a failure purged.
  stop_failing("lp");
  ASSERT_TRUE(spool::requeue_job(lab_.db(), 1, core::clock_now()));
  EXPECT_EQ(note(), 3);  // queued again, still not delivered
  lab_.edit_settings([&](core::Settings& s) {
    s.spool.fax_command = {(bin_ / "fax").string(), "{number}", "{pdf}"};
  });
  core::set_fake_clock(start + 40 * kMinute);
  run_once();
  EXPECT_EQ(job(0).state, JobState::kDone);
  EXPECT_EQ(job(1).state, JobState::kDone);
  EXPECT_EQ(note(), 1);
  auto purged = spool::purge_jobs(lab_.db(), core::clock_now() + 1, lab_.installation().temp_dir());
  ASSERT_TRUE(purged) << purged.message();
  EXPECT_EQ(note(), 0);
  EXPECT_EQ(told().size(), 4u);
}

TEST_F(UndeliveredReports, ARetriedJobThatFailsAgainIsLoggedAgain) {
  lab_.edit_settings([](core::Settings& s) { s.spool.max_attempts = 1; });
  make_fail("lp", "lp: jammed");
  queue_report(printer_, simple_report("a"));
  run_once();
  ASSERT_TRUE(spool::requeue_job(lab_.db(), 1, core::clock_now()));
  run_once();
  EXPECT_EQ(told().size(), 2u);
  EXPECT_EQ(note(), 1);
}

TEST_F(UndeliveredReports, OfSeveralRunnersAndStationsOnlyOneTells) {
  constexpr int kJobs = 12;
  for (int i = 0; i < kJobs; ++i) queue_report(printer_, simple_report("x"));
  core::set_fake_clock(core::clock_now() + 31 * kMinute);
  std::vector<std::unique_ptr<db::Installation>> installations;
  for (int i = 0; i < 3; ++i) {
    auto inst = db::Installation::open(lab_.root());
    ASSERT_TRUE(inst) << inst.message();
    installations.push_back(std::move(inst.value()));
  }
  std::atomic<int> told_count{0};
  std::vector<std::thread> threads;
  for (auto& inst : installations) {
    threads.emplace_back([&] {
      for (int pass = 0; pass < 3; ++pass) {
        auto noted = spool::note_undelivered_reports(*inst, core::clock_now());
        if (noted) told_count += static_cast<int>(noted->told.size());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(told_count.load(), kJobs);
  EXPECT_EQ(told().size(), static_cast<size_t>(kJobs));
}

TEST_F(UndeliveredReports, TheQueueOfAnOlderSqliteDatabaseIsBroughtUpToDate) {
  queue_report(printer_, simple_report("a"));
  // The tables as version 1 kept them: no mark of who was told, nothing from a feed.
  ASSERT_TRUE(lab_.db().exec(
      "ALTER TABLE spool_jobs DROP COLUMN alerted; ALTER TABLE procedures DROP COLUMN from_feed;"
      " ALTER TABLE spool_jobs DROP COLUMN report; PRAGMA user_version = 1"));
  auto inst = db::Installation::open(lab_.root());
  ASSERT_TRUE(inst) << inst.message();
  auto version = (*inst)->db().prepare("PRAGMA user_version");
  ASSERT_TRUE(version && version->step());
  EXPECT_EQ(version->column_int(0), db::kSchemaVersion);
  core::set_fake_clock(core::clock_now() + 31 * kMinute);
  auto noted = spool::note_undelivered_reports(**inst, core::clock_now());
  ASSERT_TRUE(noted) << noted.message();
  EXPECT_EQ(noted->count, 1);
  EXPECT_EQ(noted->told.size(), 1u);

  // A database of a newer program is not touched.
  const std::string newer_version = std::to_string(db::kSchemaVersion + 1);
  ASSERT_TRUE(lab_.db().exec("PRAGMA user_version = " + newer_version));
  auto newer = db::Installation::open(lab_.root());
  ASSERT_FALSE(newer);
  EXPECT_THAT(newer.message(),
              HasSubstr("has version " + newer_version + ", this program needs version " +
                        std::to_string(db::kSchemaVersion)));
}

// The station's watch, on for one test.
class Watching {
 public:
  Watching() { spool::watch_undelivered_reports(true); }
  ~Watching() { spool::watch_undelivered_reports(false); }
};

TEST_F(UndeliveredReports, TheStationsStatusLineCountsThemUntilTheyAreDelivered) {
  const uint32_t start = core::clock_now();
  lab_.edit_settings([](core::Settings& s) { s.spool.max_attempts = 1; });
  make_fail("lp", "lp: offline");
  queue_report(printer_, simple_report("a"));
  run_once();
  queue_report(printer_, simple_report("b"), "Critical Results Report");
  add_technologist("SUP", "SUPERVISOR", "secret");
  lab_.sign_on("SUP");

  Watching watching;
  auto menu_bar = [this] {
    std::string bar;
    IdleSteps steps(lab_.screen());
    steps.then([&] { bar = lab_.screen().row(0); });
    lab_.run_module();
    return bar;
  };
  std::string bar = menu_bar();
  EXPECT_THAT(bar, HasSubstr("1 report not delivered  Tech: SUP")) << bar;

  // No runner takes the critical report: after ten minutes the station logs and counts it.
  core::set_fake_clock(start + 10 * kMinute);
  bar = menu_bar();
  EXPECT_THAT(bar, HasSubstr("2 reports not delivered  Tech: SUP")) << bar;
  EXPECT_EQ(told().size(), 2u);
  bar = menu_bar();
  EXPECT_EQ(told().size(), 2u);

  stop_failing("lp");
  ASSERT_TRUE(spool::requeue_job(lab_.db(), 1, core::clock_now()));
  run_once();
  bar = menu_bar();
  EXPECT_THAT(bar, Not(HasSubstr("not delivered"))) << bar;
  EXPECT_THAT(bar, HasSubstr("Tech: SUP")) << bar;
}

}  // namespace
}  // namespace zelko::testing
