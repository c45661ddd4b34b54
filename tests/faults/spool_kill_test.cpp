// `zelko spool run --once` killed (SIGKILL) at random moments while it delivers three reports
// through a slow print command. The runner's print command ends with it; a job it had finished is
// done and was printed once, a job it had not begun is queued and was not printed, and the one it
// was delivering stays "delivering" until spool.reclaim_seconds have passed, when a runner takes
// it up again: that report alone may come out twice, as the README says. Every report is printed
// whole, and none is lost.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "host/spool/spool_queue.h"
#include "tests/faults/fault_lab.h"
#include "tests/faults/fault_suite.h"
#include "tests/faults/lab_contents.h"
#include "tests/support/lab_fixtures.h"
#include "tests/support/paths.h"
#include "tests/support/waiting.h"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;
using spool::JobState;

constexpr int kJobs = 3;

class SpoolKillTest : public ::testing::Test {
 protected:
  SpoolKillTest() : lab_(with_module()) {
    add_fault_lab(lab_, 40);
    calls_ = lab_.root().parent_path() / "calls";
    fs::create_directories(calls_);
    // Each print notes its process (so that the test can wait for it to end), takes a while,
    // keeps a copy of what it was given and then notes the job as printed.
    const fs::path print = lab_.root().parent_path() / "print";
    std::ofstream(print) << "#!/bin/sh\n"
                         << "cd '" << calls_.string() << "'\n"
                         << "echo $$ > \"$1.$$.pid\"\n"
                         << "sleep 0.1\n"
                         << "cp \"$2\" \"$1.$$.copy\"\n"
                         << "echo \"$1 $$\" >> printed\n";
    fs::permissions(print, fs::perms::owner_all);
    lab_.edit_settings([&](core::Settings& s) {
      s.spool.print_command = {print.string(), "{job}", "{file}"};
      s.printing.format = core::PrintFormat::kText;
    });
    const ProgramRun report = run_program(
        zelko_program(), report_args(lab_, {"--site", kWardPrinter}), program_options());
    EXPECT_EQ(report.exit_status, 3) << report.err;
    report_ = spool_jobs().at(0).path;
    EXPECT_TRUE(lab_.db().exec("DELETE FROM spool_jobs"));
  }

  // Queues the report again, as many times: the ids of the new jobs.
  std::vector<int64_t> queue_reports() {
    std::vector<int64_t> ids;
    for (int i = 0; i < kJobs; ++i) {
      const fs::path copy =
          lab_.installation().temp_dir() / ("R" + std::to_string(++reports_) + ".LST");
      fs::copy_file(report_, copy);
      add_spool_job(lab_.display_site() + 1, copy.string());
      ids.push_back(spool_jobs().back().id);
    }
    return ids;
  }

  std::vector<std::string> runner_args() const {
    return {"spool", "run", "--once", "--install", lab_.root().string(), "--name", "faults"};
  }

  // The prints of each job so far, with the copies of what each was given.
  std::map<int64_t, std::vector<std::string>> prints() const {
    std::map<int64_t, std::vector<std::string>> out;
    std::ifstream in(calls_ / "printed");
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      int64_t job = 0;
      std::string pid;
      fields >> job >> pid;
      out[job].push_back(
          TestInstallation::read_file(calls_ / (std::to_string(job) + "." + pid + ".copy")));
    }
    return out;
  }

  // Every print command started so far has ended.
  bool prints_ended() const {
    for (const auto& entry : fs::directory_iterator(calls_)) {
      if (entry.path().extension() != ".pid") continue;
      std::ifstream in(entry.path());
      pid_t pid = 0;
      if (in >> pid && !process_gone(pid)) return false;
    }
    return true;
  }

  std::map<int64_t, spool::SpoolJob> jobs_by_id() {
    std::map<int64_t, spool::SpoolJob> out;
    for (const spool::SpoolJob& job : spool_jobs()) out[job.id] = job;
    return out;
  }

  FaultRounds faults_;
  TestInstallation lab_;
  fs::path calls_;
  fs::path report_;
  int reports_ = 0;
};

TEST_F(SpoolKillTest, AKilledRunnerDeliversEveryReportAndOnlyTheOneInHandTwice) {
  // The uninterrupted delivery: how long it takes, and what a print of the report is given.
  const std::vector<int64_t> first = queue_reports();
  ProgramRun run;
  const auto took =
      timed([&] { run = run_program(zelko_program(), runner_args(), program_options()); });
  ASSERT_EQ(run.exit_status, 0) << run.err;
  ASSERT_EQ(prints().size(), static_cast<size_t>(kJobs)) << run.out;
  const std::string whole = prints().at(first[0]).at(0);
  ASSERT_FALSE(whole.empty());

  for (int point = 0; point < fault_points(); ++point) {
    const auto delay = faults_.moment(took);
    FaultCheck check("spool runner killed after " + std::to_string(delay.count()) + " us");
    const std::vector<int64_t> ids = queue_reports();
    bool injected = false;
    const ProgramRun killed =
        kill_after(zelko_program(), runner_args(), delay, injected, program_options());
    if (!injected) check.expect(killed.exit_status == 0, "the runner failed: " + killed.err);
    check.expect(eventually([&] { return prints_ended(); }), "a print command outlived its runner");
    expect_database_whole(database_file(lab_), check);

    std::map<int64_t, spool::SpoolJob> jobs = jobs_by_id();
    std::map<int64_t, std::vector<std::string>> printed = prints();
    std::set<int64_t> in_hand;
    for (int64_t id : ids) {
      const std::string job = "job " + std::to_string(id);
      const size_t times = printed[id].size();
      switch (jobs[id].state) {
        case JobState::kDone:
          check.expect(times == 1,
                       job + " is done and was printed " + std::to_string(times) + " times");
          break;
        case JobState::kQueued:
          check.expect(times == 0, job + " is queued and was printed");
          break;
        case JobState::kDelivering:
          in_hand.insert(id);
          check.expect(times <= 1, job + " was printed " + std::to_string(times) + " times");
          break;
        default:
          check.problem(job + " failed: " + jobs[id].reason);
      }
    }
    check.expect(in_hand.size() <= 1, std::to_string(in_hand.size()) + " jobs left delivering");

    // spool.reclaim_seconds later, a runner takes up the job left delivering.
    EXPECT_TRUE(lab_.db().exec(
        "UPDATE spool_jobs SET updated_at = updated_at - 1000 WHERE state = 'delivering'"));
    const ProgramRun again = run_program(zelko_program(), runner_args(), program_options());
    check.expect(again.exit_status == 0, "the runner run again failed: " + again.err);
    jobs = jobs_by_id();
    printed = prints();
    for (int64_t id : ids) {
      const std::string job = "job " + std::to_string(id);
      check.expect(jobs[id].state == JobState::kDone,
                   job + " is not done after the runner ran again: " + jobs[id].reason);
      const size_t times = printed[id].size();
      if (times == 0) check.lost(1);
      check.expect(times == 1 || (times == 2 && in_hand.count(id)),
                   job + " was printed " + std::to_string(times) + " times");
      for (const std::string& copy : printed[id]) {
        check.expect(copy == whole, job + " was printed in part: " + std::to_string(copy.size()) +
                                        " bytes of " + std::to_string(whole.size()));
      }
    }
    faults_.record(check, injected);
  }
  const std::string left = purge_left_overs(lab_);
  EXPECT_EQ(left, "") << "files the killed runners left in TEMP are not purged";
}

}  // namespace
}  // namespace zelko::testing
