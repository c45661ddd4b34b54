// `zelko spool ...` as an administrator runs it: the real program in processes of its own, on a
// test installation whose jobs were queued the way the module queues them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "tests/integration/spool/spool_fixture.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/test_database.h"

namespace zelko::testing {
namespace {

using spool::JobState;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TestInstallationOptions real_clock() {
  TestInstallationOptions options;
  options.clock = std::nullopt;  // the program runs on the real clock; so does the test
  return options;
}

class SpoolCommandTest : public SpoolFixture {
 public:
  SpoolCommandTest() : SpoolFixture(real_clock()) {}

  // Takes the arguments by value so that it can append the installation to them. It returns once
  // the program has ended, so a runner without --once needs a thread of its own or StartedProgram.
  ProgramRun zelko(std::vector<std::string> args) {
    args.push_back("--install");
    args.push_back(lab_.root().string());
    return run_program(zelko_program(), args);
  }
  // The lines of the program's output.
  static std::vector<std::string> lines(const std::string& text) {
    // The newline that ends the text adds no empty line at the end, so the size is the number of
    // lines printed.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

TEST_F(SpoolCommandTest, RunOnceDeliversAndListShowsWhatHappened) {
  queue_report(printer_, simple_report("Doe, Jane"));
  queue_report(fax_, simple_report("Roe, Rick"), "Critical Results Report");

  const ProgramRun run = zelko({"spool", "run", "--once"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("job 1 done: printed on queue lab-laser of site \"Lab Printer\""));
  EXPECT_THAT(run.out,
              HasSubstr("job 2 done: sent to FAX +1 (555) 010-0200 of site \"Ward 3 FAX\""));
  EXPECT_THAT(run.out, HasSubstr("Delivered 2, to be tried again 0, failed 0, waiting 0."));
  // One call for each job: the printed one and the faxed one.
  EXPECT_EQ(calls().size(), 2u);

  const ProgramRun list = zelko({"spool", "list"});
  EXPECT_EQ(list.exit_status, 0) << list.err;
  const auto rows = lines(list.out);
  // The heading and one row for each job.
  ASSERT_EQ(rows.size(), 3u) << list.out;
  EXPECT_THAT(rows[0], StartsWith("ID  STATE  TRIES  QUEUED          UPDATED         SITE"));
  EXPECT_THAT(rows[0], HasSubstr("TITLE                    REASON"));
  EXPECT_THAT(rows[1], StartsWith(" 1  done       1  "));
  EXPECT_THAT(rows[1], HasSubstr("Lab Printer  Abnormal Results Report"));
  // "Ward 3 FAX" is one character shorter than "Lab Printer", so it takes one more blank before
  // the title to keep the columns aligned.
  EXPECT_THAT(rows[2], HasSubstr("Ward 3 FAX   Critical Results Report"));

  // With nothing to show, the command prints one sentence and no heading.
  const ProgramRun none = zelko({"spool", "list", "--state", "failed"});
  EXPECT_EQ(none.out, "No failed spool jobs.\n");
}

TEST_F(SpoolCommandTest, AFailedJobIsShownWithItsReasonAndQueuedAgainByRetry) {
  // With a single attempt allowed, the first failure is final; otherwise the job would go back to
  // the queue to be tried again later.
  lab_.edit_settings([](core::Settings& s) { s.spool.max_attempts = 1; });
  make_fail("lp", "lp: Error - The printer or class does not exist.");
  queue_report(printer_, simple_report("x"));

  ProgramRun run = zelko({"spool", "run", "--once"});
  // A job that fails is an ordinary outcome of a run, not a failure of the command, so the status
  // stays 0.
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Delivered 0, to be tried again 0, failed 1, waiting 0."));
  const ProgramRun list = zelko({"spool", "list", "--state", "failed"});
  EXPECT_THAT(list.out, HasSubstr("its one attempt failed: lp exited with status 1: lp: "
                                  "Error - The printer or class does not exist."));

  const ProgramRun retry = zelko({"spool", "retry", "1"});
  EXPECT_EQ(retry.exit_status, 0) << retry.err;
  EXPECT_EQ(retry.out, "Job 1 is queued again; a spool runner delivers it next.\n");
  // The job had used up its one attempt, so the delivery that follows shows that retry really lets
  // it be tried again.
  stop_failing("lp");
  run = zelko({"spool", "run", "--once"});
  EXPECT_THAT(run.out, HasSubstr("Delivered 1,"));
  EXPECT_EQ(job(0).state, JobState::kDone);

  // A finished job must not be queued again, or its report would be printed twice.
  const ProgramRun again = zelko({"spool", "retry", "1"});
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.err,
            "zelko spool retry: job 1 is done; only failed or waiting jobs can be tried again\n");
  const ProgramRun unknown = zelko({"spool", "retry", "77"});
  EXPECT_EQ(unknown.exit_status, 1);
  EXPECT_EQ(unknown.err, "zelko spool retry: there is no spool job 77\n");
}

TEST_F(SpoolCommandTest, TwoRunnerProcessesDeliverEachJobOnce) {
  constexpr int kJobs = 30;
  for (int i = 0; i < kJobs; ++i) {
    queue_report(printer_, simple_report("r"), "Report " + std::to_string(i));
  }
  // Each thread fills its own result, and both are read after the joins, so no lock is needed.
  ProgramRun first, second;
  // The runners get different names and work on the same queue at the same time, so they compete
  // for the same jobs.
  std::thread a([&] { first = zelko({"spool", "run", "--once", "--name", "first"}); });
  std::thread b([&] { second = zelko({"spool", "run", "--once", "--name", "second"}); });
  a.join();
  b.join();
  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(second.exit_status, 0) << second.err;

  // A multiset keeps repeats, so a job delivered twice is counted twice instead of being hidden.
  std::multiset<std::string> titles;
  for (const RecordedCall& call : calls()) titles.insert(call.args.at(3));
  // The total of 30 rules out extra calls; together with the count of one for each title below, it
  // shows that no job was lost or repeated.
  EXPECT_EQ(titles.size(), static_cast<size_t>(kJobs));
  for (int i = 0; i < kJobs; ++i) {
    EXPECT_EQ(titles.count("Report " + std::to_string(i)), 1u) << i;
  }
  for (const spool::SpoolJob& j : jobs()) EXPECT_EQ(j.state, JobState::kDone) << j.id;
}

TEST_F(SpoolCommandTest, PurgeRemovesFinishedJobsBeforeTheDate) {
  const auto report = queue_report(printer_, simple_report("x"));
  ASSERT_EQ(zelko({"spool", "run", "--once"}).exit_status, 0);
  queue_report(printer_, simple_report("y"));  // still queued: stays

  // Finished today: a purge before today keeps it, one before tomorrow removes it. Today is the
  // day it finished, which the clock may have left since.
  const uint32_t finished = job(0).updated_at;
  const core::CivilTime today = core::civil_from_clock(finished);
  const core::CivilTime tomorrow = core::civil_from_clock(finished + kDay);
  // Writes the date as month/day/year, the order in which this test gives --before its dates.
  auto date = [](const core::CivilTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", t.month, t.day, t.year);
    return std::string(text);
  };
  // The date itself is excluded: a job that finished today is not before today.
  ProgramRun purge = zelko({"spool", "purge", "--before", date(today)});
  EXPECT_EQ(purge.exit_status, 0) << purge.err;
  EXPECT_THAT(purge.out, StartsWith("Removed 0 finished jobs and 0 report files"));
  purge = zelko({"spool", "purge", "--before", date(tomorrow)});
  EXPECT_THAT(purge.out, StartsWith("Removed 1 finished job and 1 report file from before"));
  // The report file goes together with its job.
  EXPECT_FALSE(std::filesystem::exists(report));
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].state, JobState::kQueued);

  // The text has the right form, but February has no 30th day, so the date must be checked against
  // the calendar.
  const ProgramRun bad = zelko({"spool", "purge", "--before", "02/30/2026"});
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_THAT(bad.err, HasSubstr("--before 02/30/2026 is not a date in the installation's date "
                                 "order"));
}

TEST_F(SpoolCommandTest, FaultsInZelkoTomlStopTheCommandWithStatusTwo) {
  // The stream is a temporary that closes at the end of the statement, so the added section is in
  // the file before the program reads it.
  std::ofstream(lab_.root() / core::kSettingsFile, std::ios::app)
      << "\n[printing]\nformat = \"postscript\"\n";
  const ProgramRun list = zelko({"spool", "list"});
  EXPECT_EQ(list.exit_status, 2);
  EXPECT_THAT(list.err, HasSubstr("zelko.toml:"));
  EXPECT_THAT(list.err, HasSubstr("printing"));

  // A directory of that name holds no settings.
  const std::filesystem::path settings = lab_.root() / core::kSettingsFile;
  // The file has to go first, because a directory cannot be created under a name that is taken.
  std::filesystem::remove(settings);
  std::filesystem::create_directory(settings);
  const ProgramRun directory = zelko({"spool", "list"});
  EXPECT_EQ(directory.exit_status, 2);
  EXPECT_EQ(directory.err,
            "zelko spool list: " + settings.string() + ": is a directory, not a settings file\n");
}

TEST_F(SpoolCommandTest, PurgeAlsoRemovesOldFilesNoJobRefersToAndSaysWhich) {
  const auto temp = lab_.installation().temp_dir();
  // The time is set after the stream has closed, since writing would move it back to now.
  auto left_over = [&](const std::string& name, size_t bytes, int hours) {
    std::ofstream(temp / name, std::ios::binary) << std::string(bytes, 'x');
    std::filesystem::last_write_time(
        temp / name, std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours));
  };
  left_over("Z0000031.LST", 12 * 1024 * 1024, 50);  // a killed report's
  left_over("SPOOL4-1.pdf", 900, 26);               // a killed runner's
  left_over("Z0000032.LST", 10, 2);                 // perhaps still being queued
  const auto queued = queue_report(printer_, simple_report("x"));
  // At 60 hours this file is older than both files that are removed. It stays because a queued job
  // names it.
  std::filesystem::last_write_time(
      queued, std::filesystem::file_time_type::clock::now() - std::chrono::hours(60));

  // A date this early matches no job, so whatever is removed goes by the 24-hour age of the files
  // and not by --before.
  const ProgramRun purge = zelko({"spool", "purge", "--before", "01/01/2000"});
  EXPECT_EQ(purge.exit_status, 0) << purge.err;
  const auto said = lines(purge.out);
  // Two summary lines and two file lines. The lines are indexed and skipped over below, so a wrong
  // count must end the test here.
  ASSERT_EQ(said.size(), 4u) << purge.out;
  EXPECT_EQ(said[0], "Removed 0 finished jobs and 0 report files from before 01/01/00.");
  EXPECT_EQ(said[1], "Removed 2 files that no job refers to from " + temp.string() +
                         ", last written more than 24 hours ago:");
  // Compared as a set, so the order in which the files are listed does not matter.
  const std::set<std::string> files(said.begin() + 2, said.end());
  EXPECT_EQ(files, (std::set<std::string>{"  Z0000031.LST (12.0 MB, written 50 hours ago)",
                                          "  SPOOL4-1.pdf (900 bytes, written 26 hours ago)"}));
  EXPECT_TRUE(std::filesystem::exists(temp / "Z0000032.LST"));
  EXPECT_TRUE(std::filesystem::exists(queued));

  const ProgramRun again = zelko({"spool", "purge", "--before", "01/01/2000"});
  EXPECT_THAT(again.out, HasSubstr("Removed 0 files that no job refers to from "));
}

TEST_F(SpoolCommandTest, ARenderThatCannotBeWrittenWholeIsNeverPrinted) {
  // A raw report of about 2 MB, a file size limit of 1 MB for the runner: the database stays
  // below it, the rendered file cannot.
  lab_.edit_settings([](core::Settings& s) { s.printing.format = core::PrintFormat::kRaw; });
  ReportBytes big;
  big.heading({"Test Laboratory"});
  // Each line has 50 characters, so the text alone comes to 1,500,000 bytes, well over the limit
  // of 1,048,576.
  for (int i = 0; i < 30000; ++i) big.line("Doe, Jane A.   000123   Potassium   6.2 H   mmol/L");
  big.page_end();
  queue_report(printer_, big.str());
  // Read from TEMP, as a job queued before its report travelled with it, so that the database
  // stays small.
  ASSERT_TRUE(lab_.db().exec("UPDATE spool_jobs SET report = NULL"));
  if (lab_.db().backend() == db::Backend::kSqlite) {
    // Clearing the column leaves the freed pages inside SQLite's file; VACUUM rebuilds the file
    // without them.
    ASSERT_TRUE(lab_.db().exec("VACUUM"));
  }
  ASSERT_TRUE(settle_database_files(lab_.db()));
  // A server's files are its own, out of the runner's limit.
  if (lab_.db().backend() == db::Backend::kSqlite) {
    const auto db_file = lab_.installation().data_dir() / core::kDatabaseFile;
    // Checks the test's own premise: a database near the limit could make the run fail for another
    // reason than the rendered file.
    ASSERT_LT(std::filesystem::file_size(db_file), 512u * 1024) << "the limit would hit it";
  }

  // prlimit sets the file size limit in bytes and then runs the command after "--" under it.
  // Passing the limit raises SIGXFSZ, which ends a process by default, so the program must not
  // leave that signal at its default if the write is to come back as errno 27.
  const ProgramRun run =
      run_program("/usr/bin/prlimit", {"--fsize=1048576", "--", zelko_program().string(), "spool",
                                       "run", "--once", "--install", lab_.root().string()});
  EXPECT_EQ(run.exit_status, 0) << run.err << run.out;
  // The name holds the job's number and the attempt: job 1, attempt 1.
  const std::string file = (lab_.installation().temp_dir() / "SPOOL1-1.prn").string();
  EXPECT_THAT(run.out, HasSubstr("job 1 tried again in 60 s: attempt 1 of 3 failed: cannot write " +
                                 file + ": File too large (errno 27)"));
  // The part already written must be removed, and the print program must not have been called with
  // it.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(calls().empty());
  const spool::SpoolJob j = job(0);
  EXPECT_EQ(j.state, JobState::kQueued);
  // The failed write counts as an attempt, though nothing reached the printer.
  EXPECT_EQ(j.attempts, 1);
  bool logged = false;
  // Looks through the whole log, so other entries and their order do not matter.
  for (const services::ErrorLogEntry& e : lab_.error_log()) {
    logged = logged || (e.source == "SPOOL" && e.code == 0x80007541 &&
                        e.text == "job 1: cannot write " + file + ": File too large (errno 27)");
  }
  EXPECT_TRUE(logged);
}

TEST_F(SpoolCommandTest, APrintIsNotLeftRunningByARunnerThatStoppedOrDied) {
  const std::string hanging = write_hanging_stand_in("hanging-lp");
  lab_.edit_settings([&](core::Settings& s) {
    s.spool.print_command = {hanging, "{file}"};
    s.spool.poll_seconds = 1;
  });
  struct Case {
    const char* what;
    int signal;
  };
  for (const Case& c : {Case{"stopped with SIGTERM", SIGTERM}, Case{"killed", SIGKILL}}) {
    SCOPED_TRACE(c.what);
    // Process numbers noted in the first round would make the wait below succeed at once and point
    // at processes that are gone.
    std::filesystem::remove_all(calls_);
    std::filesystem::create_directories(calls_);
    // The SIGTERM round leaves its job queued; without this, job(0) could be that one and not the
    // job of this round.
    ASSERT_TRUE(lab_.db().exec("DELETE FROM spool_jobs"));
    queue_report(printer_, simple_report("x"));
    ProgramRun runner;
    // This runner serves until it is signalled, so the call blocks and needs a thread.
    std::thread t([&] { runner = zelko({"spool", "run", "--name", "runner"}); });
    const bool printing = eventually([&] { return std::filesystem::exists(calls_ / "lp.pid"); });
    const pid_t runner_pid = noted_pid("runner.pid");
    // kill() with 0 or a negative number addresses whole process groups, possibly the test's own,
    // so a missing number must not reach it.
    if (printing && runner_pid > 0) kill(runner_pid, c.signal);
    // Joined before the assertion below, because leaving the test with a joinable thread would end
    // the whole test program.
    t.join();
    ASSERT_TRUE(printing) << runner.out << runner.err;
    const pid_t lp = noted_pid("lp.pid");
    const pid_t child = noted_pid("child.pid");
    // Both the print program and the child it started must go. Their end may come a little after
    // the runner's, hence the wait.
    EXPECT_TRUE(eventually([&] { return process_gone(lp) && process_gone(child); }));
    if (c.signal == SIGTERM) {
      EXPECT_EQ(runner.exit_status, 0) << runner.err;
      EXPECT_THAT(runner.out,
                  HasSubstr("job 1 given back to the queue: hanging-lp was stopped because the "
                            "spool runner was stopped; it may have been delivered in part"));
      EXPECT_THAT(runner.out, HasSubstr("Spool runner runner stopped."));
      EXPECT_EQ(job(0).state, JobState::kQueued);
    } else {
      // Death by a signal is reported as in a shell, 128 plus its number: 137 for SIGKILL. A
      // killed runner cannot update its job, so the state stays as it was.
      EXPECT_EQ(runner.exit_status, 128 + SIGKILL);
      EXPECT_EQ(job(0).state, JobState::kDelivering);  // given back after reclaim_seconds
    }
  }
}

TEST_F(SpoolCommandTest, TheRunnerKeepsDeliveringUntilStopped) {
  lab_.edit_settings([](core::Settings& s) { s.spool.poll_seconds = 1; });
  // Runs beside the test, so that its output can be read while it is still serving.
  StartedProgram started(zelko_program(),
                         {"spool", "run", "--install", lab_.root().string(), "--name", "waiting"});
  const auto serving = [&] {
    return started.out().find("Spool runner waiting serving ") != std::string::npos;
  };
  // Queuing before this line appears could let the first pass find the job, and the test would not
  // show that the runner keeps looking.
  ASSERT_TRUE(eventually(serving)) << started.out();
  // A job queued while it serves is delivered by one of its passes; then it is stopped with
  // SIGINT, as Ctrl-C would.
  queue_report(printer_, simple_report("late"));
  EXPECT_TRUE(eventually([&] { return job(0).state == JobState::kDone; })) << started.out();
  started.signal(SIGINT);
  // Collects the exit status and the output, including what was printed after the signal.
  const ProgramRun runner = started.wait();
  EXPECT_EQ(runner.exit_status, 0) << runner.err;
  EXPECT_THAT(runner.out, HasSubstr("Spool runner waiting serving "));
  EXPECT_THAT(runner.out, HasSubstr("job 1 done: printed on queue lab-laser"));
  EXPECT_THAT(runner.out, HasSubstr("Spool runner waiting stopped."));
  EXPECT_EQ(job(0).state, JobState::kDone);
}

}  // namespace
}  // namespace zelko::testing
