// The spool runner on the real queue of a test installation, with stand-in scripts for lp and
// the FAX gateway.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "host/core/cp437.h"
#include "host/spool/report_render.h"
#include "tests/integration/spool/spool_fixture.h"
#include "tests/support/test_database.h"
#include "tests/unit/spool/poppler.h"

namespace zelko::testing {
namespace {

using spool::JobState;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class SpoolRunnerTest : public SpoolFixture {};

TEST_F(SpoolRunnerTest, PrinterJobRunsLpWithQueueTitleAndPdf) {
  const auto report = queue_report(printer_, simple_report("Doe, Jane A.   000123   L0001"));
  const spool::DeliveryTally tally = run_once();
  EXPECT_EQ(tally.done, 1);

  const auto recorded = calls();
  ASSERT_EQ(recorded.size(), 1u);
  const RecordedCall& lp = recorded[0];
  EXPECT_EQ(lp.program, "lp");
  ASSERT_EQ(lp.args.size(), 6u);
  EXPECT_THAT(std::vector<std::string>(lp.args.begin(), lp.args.begin() + 5),
              ElementsAre("-d", "lab-laser", "-t", "Abnormal Results Report", "--"));
  // The PDF was made in TEMP for the call and removed after it.
  const std::filesystem::path pdf = lp.args[5];
  EXPECT_EQ(pdf.parent_path(), lab_.installation().temp_dir());
  EXPECT_EQ(pdf.extension(), ".pdf");
  // The script noted the permission bits while the file still existed. Only the owner may read it,
  // as it holds patient results.
  EXPECT_EQ(lp.mode, "600\n");
  EXPECT_FALSE(std::filesystem::exists(pdf));

  const PdfFacts facts = read_pdf(lp.input);
  ASSERT_TRUE(facts.ok) << facts.error;
  // simple_report writes two page ends in a row. The second has no lines before it and must not
  // add an empty page.
  EXPECT_EQ(facts.pages, 1);
  // The report has three spaces between these columns, while the text read back from the PDF is
  // matched with one.
  EXPECT_THAT(facts.text, HasSubstr("Doe, Jane A. 000123 L0001"));
  EXPECT_THAT(facts.text, HasSubstr("Abnormal Results Report for Smith, John"));

  const spool::SpoolJob done = job(0);
  EXPECT_EQ(done.state, JobState::kDone);
  EXPECT_EQ(done.attempts, 1);
  EXPECT_EQ(done.reason, "");
  EXPECT_EQ(done.site_name, "Lab Printer");
  EXPECT_TRUE(std::filesystem::exists(report));  // the installation keeps finished reports
  EXPECT_THAT(reports_seen_,
              ElementsAre("job 1 done: printed on queue lab-laser of site \"Lab Printer\""));
}

TEST_F(SpoolRunnerTest, FaxJobRunsTheGatewayWithTheSitesNumberAndPdf) {
  queue_report(fax_, simple_report("Roe, Rick   000456"), "Critical Results Report");
  EXPECT_EQ(run_once().done, 1);
  const auto recorded = calls();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].program, "fax");
  // The number holds spaces and brackets and must still arrive as one argument, which makes three
  // with --to and the file.
  ASSERT_EQ(recorded[0].args.size(), 3u);
  EXPECT_EQ(recorded[0].args[0], "--to");
  EXPECT_EQ(recorded[0].args[1], "+1 (555) 010-0200");
  const PdfFacts facts = read_pdf(recorded[0].input);
  ASSERT_TRUE(facts.ok) << facts.error;
  // The FAX command has no {title} placeholder, so the title reaches the gateway only inside the
  // PDF.
  EXPECT_EQ(facts.title, "Critical Results Report");
  EXPECT_THAT(facts.text, HasSubstr("Roe, Rick 000456"));
  EXPECT_EQ(job(0).state, JobState::kDone);
}

TEST_F(SpoolRunnerTest, PrinterSitesGetTheInstallationsFormat) {
  // These are code page 437 bytes: FB is the root sign and C4 a horizontal line. The text format
  // must turn them into UTF-8, while the raw format passes the report's own bytes on.
  const std::string bytes = simple_report("Line with \xFB and \xC4\xC4");
  struct Case {
    core::PrintFormat format;
    const char* extension;
  };
  for (const Case& c :
       std::vector<Case>{{core::PrintFormat::kText, ".txt"}, {core::PrintFormat::kRaw, ".prn"}}) {
    lab_.edit_settings([&](core::Settings& s) {
      s.printing.format = c.format;
      s.printing.raw_reset = "\x1B@";
    });
    // Drops the previous case's call, so that exactly one is expected each time. The directory
    // must be there again before the pass, because the script creates its record in it.
    std::filesystem::remove_all(calls_);
    std::filesystem::create_directories(calls_);
    queue_report(printer_, bytes);
    EXPECT_EQ(run_once().done, 1);
    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(std::filesystem::path(recorded[0].args.back()).extension(), c.extension);
    // The expected output is rendered with the same settings the runner uses. The checks for fixed
    // text beside it do not depend on the renderers, so a mistake shared by both sides would still
    // show.
    core::PrintSettings setup = lab_.installation().settings().printing;
    if (c.format == core::PrintFormat::kText) {
      auto doc = spool::read_report(bytes, setup);
      ASSERT_TRUE(doc);
      EXPECT_EQ(recorded[0].input, spool::render_text(*doc));
      EXPECT_THAT(recorded[0].input, HasSubstr("Line with √ and ──"));
    } else {
      EXPECT_EQ(recorded[0].input, spool::render_raw(bytes, setup).value());
      EXPECT_THAT(recorded[0].input, StartsWith("\x1B@"));
    }
  }
}

TEST_F(SpoolRunnerTest, AFailingCommandIsRetriedWithBackOffThenFailed) {
  make_fail("lp", "lp: Unable to connect to the printer");
  queue_report(printer_, simple_report("x"));
  // The waits are counted from here. With retry_seconds at 60, attempt 1 at start puts the next at
  // start + 60, and attempt 2 there adds 120, which gives start + 180. Attempt 3 is the last of
  // max_attempts, so its failure sets no further wait.
  const uint32_t start = core::clock_now();

  EXPECT_EQ(run_once().retried, 1);
  spool::SpoolJob j = job(0);
  EXPECT_EQ(j.state, JobState::kQueued);
  EXPECT_EQ(j.attempts, 1);
  EXPECT_EQ(j.next_attempt_at, start + 60);
  // The script prints "lp: starting" to its error output before the message, and the reason leaves
  // that line out.
  EXPECT_EQ(j.reason,
            "attempt 1 of 3 failed: lp exited with status 1: lp: Unable to connect to the printer");

  // Not due yet: nothing happens.
  EXPECT_EQ(run_once().handled(), 0);

  core::set_fake_clock(start + 60);
  EXPECT_EQ(run_once().retried, 1);
  j = job(0);
  EXPECT_EQ(j.attempts, 2);
  EXPECT_EQ(j.next_attempt_at, start + 60 + 120);  // the wait doubles

  core::set_fake_clock(start + 180);
  EXPECT_EQ(run_once().failed, 1);
  j = job(0);
  EXPECT_EQ(j.state, JobState::kFailed);
  EXPECT_EQ(j.attempts, 3);
  EXPECT_EQ(j.reason,
            "all 3 attempts failed; the last: lp exited with status 1: lp: Unable to connect to "
            "the printer");
  EXPECT_TRUE(calls().empty());

  // Failed for good stays failed, until someone queues it again.
  core::set_fake_clock(start + 100000);
  EXPECT_EQ(run_once().handled(), 0);
  stop_failing("lp");
  // Queueing again clears the attempt count, which gives the job all three attempts anew, and
  // makes it due at once: the pass below delivers it without moving the clock. The old reason is
  // kept behind a prefix.
  ASSERT_TRUE(spool::requeue_job(lab_.db(), j.id, core::clock_now()));
  j = job(0);
  EXPECT_EQ(j.state, JobState::kQueued);
  EXPECT_EQ(j.attempts, 0);
  EXPECT_THAT(j.reason, StartsWith("queued again after: all 3 attempts failed"));
  EXPECT_EQ(run_once().done, 1);
  EXPECT_EQ(job(0).state, JobState::kDone);
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(SpoolRunnerTest, WithoutAFaxGatewayFaxJobsWaitAndNothingElseIsHeldUp) {
  lab_.edit_settings([](core::Settings& s) { s.spool.fax_command.clear(); });
  // The FAX job goes in first, so the printer job can be delivered in the same pass only if the
  // held one does not block the queue.
  queue_report(fax_, simple_report("fax me"));
  queue_report(printer_, simple_report("print me"));
  const spool::DeliveryTally tally = run_once();
  EXPECT_EQ(tally.held, 1);
  EXPECT_EQ(tally.done, 1);
  const spool::SpoolJob waiting = job(0);
  EXPECT_EQ(waiting.state, JobState::kQueued);
  EXPECT_EQ(waiting.attempts, 0);  // waiting costs no attempt
  EXPECT_EQ(waiting.reason,
            "waiting for a FAX gateway: none is set up (spool.fax_command in zelko.toml)");
  EXPECT_EQ(job(1).state, JobState::kDone);

  // Set up the gateway: the job goes on its next check.
  lab_.edit_settings([&](core::Settings& s) {
    s.spool.fax_command = {(bin_ / "fax").string(), "{number}", "{pdf}"};
  });
  // Sixty seconds are enough to reach the held job's next check.
  core::set_fake_clock(core::clock_now() + 60);
  EXPECT_EQ(run_once().done, 1);
  EXPECT_EQ(job(0).state, JobState::kDone);
}

TEST_F(SpoolRunnerTest, DamagedInputFailsTheJobAtOnceWithItsReason) {
  struct Case {
    const char* what;
    std::function<void(SpoolFixture&)> queue;
    std::string reason;  // a part of it
  };
  const std::string temp = lab_.installation().temp_dir().string();
  // A job queued before its report travelled with it is read from TEMP.
  const auto queued_as_before = [](SpoolFixture& f) {
    // With a stored copy the runner would not look at the file at all, so the cases about the file
    // must clear it. This runs after queue_report, which is what stores the copy.
    ASSERT_TRUE(f.lab_.db().exec("UPDATE spool_jobs SET report = NULL"));
  };
  // The order of the rows matters, because changes to the sites are not undone between them. Rows
  // that print to Lab Printer must come before the one that deletes it, and the row that deletes
  // the FAX parameter must come last, since the updates of the rows before it need a parameter to
  // change.
  const std::vector<Case> cases = {
      // The queue takes only files that exist in TEMP; these changed after queueing.
      {"missing report file",
       [&](SpoolFixture& f) {
         // Both sources have to go. If the row still had its copy, the job would be delivered
         // without the file.
         std::filesystem::remove(f.queue_report(printer_, simple_report("x")));
         queued_as_before(f);
       },
       ".LST: the report file does not exist"},
      {"report file replaced by a link",
       [&](SpoolFixture& f) {
         const auto path = f.queue_report(printer_, simple_report("x"));
         std::filesystem::remove(path);
         // The file name still exists in TEMP, so it is the link itself that has to be refused,
         // not a missing file.
         std::filesystem::create_symlink("/etc/hostname", path);
         queued_as_before(f);
       },
       ".LST: the report file is a symbolic link"},
      {"report file outside TEMP",
       [&](SpoolFixture& f) {
         f.queue_report(printer_, simple_report("x"));
         queued_as_before(f);
         ASSERT_TRUE(f.lab_.db().exec("UPDATE spool_jobs SET path = '/etc/hostname'"));
       },
       "/etc/hostname: the report file lies outside the installation's " + temp},
      {"not a report", [&](SpoolFixture& f) { f.queue_report(printer_, "plain text\n"); },
       ".LST: not a report file: its first byte is 112, not 132"},
      {"cut short",
       [&](SpoolFixture& f) {
         // Without the page_end calls that simple_report makes, the report stops after its line,
         // as a file does whose writing was broken off.
         f.queue_report(printer_, ReportBytes().heading({}).line("x").str());
       },
       ".LST: the report file is incomplete: it does not end with a page end"},
      {"no lines", [&](SpoolFixture& f) { f.queue_report(printer_, "\x84\x82\x82"); },
       ".LST holds no lines to print"},
      {"site deleted since",
       [&](SpoolFixture& f) {
         f.queue_report(printer_, simple_report("x"));
         ASSERT_TRUE(f.lab_.db().exec("DELETE FROM sites WHERE name = 'Lab Printer'"));
       },
       "site " + std::to_string(printer_) +
           " no longer exists: it was deleted after the job was queued"},
      {"fax number that is no number",
       [&](SpoolFixture& f) {
         // The parameter is changed in the database directly and before queueing, so the job
         // itself is in order and the number is judged at delivery.
         ASSERT_TRUE(f.lab_.db().exec(
             "UPDATE site_params SET text = 'phone \"call the ward\"' WHERE number = 3"));
         f.queue_report(fax_, simple_report("x"));
       },
       "FAX site \"Ward 3 FAX\": FAX number \"call the ward\" may hold only dialling characters"},
      {"fax number without digits",
       [&](SpoolFixture& f) {
         ASSERT_TRUE(
             f.lab_.db().exec("UPDATE site_params SET text = 'phone \"( )\"' WHERE number = 3"));
         f.queue_report(fax_, simple_report("x"));
       },
       "FAX site \"Ward 3 FAX\": FAX number \"( )\" holds no digit"},
      {"fax number read as an option",
       [&](SpoolFixture& f) {
         // The number becomes an argument of its own in the gateway's command, where a leading
         // dash could be taken for an option.
         ASSERT_TRUE(f.lab_.db().exec(
             "UPDATE site_params SET text = 'phone \"-5550100\"' WHERE number = 3"));
         f.queue_report(fax_, simple_report("x"));
       },
       "FAX site \"Ward 3 FAX\": FAX number \"-5550100\" starts with a dash"},
      {"fax site without a number",
       [&](SpoolFixture& f) {
         ASSERT_TRUE(f.lab_.db().exec("DELETE FROM site_params WHERE number = 3"));
         f.queue_report(fax_, simple_report("x"));
       },
       "FAX site \"Ward 3 FAX\" has no number: its parameter 3 is not phone \"NUMBER\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Leaves the case's two jobs alone in the queue, so that job(0) is the damaged one and job(1)
    // the good one.
    ASSERT_TRUE(lab_.db().exec("DELETE FROM spool_jobs"));
    c.queue(*this);
    // A good job behind the damaged one is delivered all the same.
    auto good = services::add_site({"Other Printer", "", SITE_TYPE_PRINTER, 0, "other", ""});
    ASSERT_TRUE(good) << good.message();
    // It goes to a site of its own, as one of the cases deletes Lab Printer.
    queue_report(*good, simple_report("fine"));

    const spool::DeliveryTally tally = run_once();
    EXPECT_EQ(tally.failed, 1);
    EXPECT_EQ(tally.done, 1);
    const spool::SpoolJob bad = job(0);
    EXPECT_EQ(bad.state, JobState::kFailed);
    EXPECT_EQ(bad.attempts, 1);  // not worth a second try
    EXPECT_THAT(bad.reason, HasSubstr(c.reason));
    EXPECT_EQ(job(1).state, JobState::kDone);
    ASSERT_TRUE(lab_.db().exec("DELETE FROM spool_jobs"));
    // Each round adds Other Printer itself, so it is taken away again here.
    ASSERT_TRUE(services::delete_site(*good));
  }
}

// The report's bytes are queued with the job: what is delivered is what was queued, whatever
// becomes of the file (a runner of another machine never sees this one's TEMP), and a failed
// job is queued again from them.
TEST_F(SpoolRunnerTest, TheReportTravelsWithItsJob) {
  const std::string queued = simple_report("Doe, Jane A.   000123   L0001");
  const auto path = queue_report(printer_, queued);
  ASSERT_TRUE(job(0).has_report);
  // The new content is a complete report too. Had the runner read the file, the delivery would
  // succeed with the wrong text, and the check of the PDF below would tell.
  std::ofstream(path, std::ios::trunc) << simple_report("written over since");
  EXPECT_EQ(run_once().done, 1);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_THAT(read_pdf(calls()[0].input).text, HasSubstr("Doe, Jane A. 000123 L0001"));

  make_fail("lp", "jammed");
  lab_.edit_settings([](core::Settings& s) { s.spool.max_attempts = 1; });
  queue_report(printer_, queued);
  // The fixture numbers its reports from 1, so the second one queued in this test is R2.LST.
  std::filesystem::remove(path.parent_path() / "R2.LST");
  EXPECT_EQ(run_once().failed, 1);
  stop_failing("lp");
  // This works although the file is gone, because the row still holds the report's bytes.
  ASSERT_TRUE(spool::requeue_job(lab_.db(), job(1).id, core::clock_now()));
  EXPECT_EQ(run_once().done, 1);
  EXPECT_EQ(job(1).state, JobState::kDone);
  auto kept = spool::load_job_report(lab_.db(), job(1).id);
  ASSERT_TRUE(kept) << kept.message();
  EXPECT_EQ(*kept, queued) << "kept while the installation keeps finished reports";
}

TEST_F(SpoolRunnerTest, TwoRunnersDeliverEachJobOnce) {
  constexpr int kJobs = 24;
  for (int i = 0; i < kJobs; ++i) {
    // Every third job is a FAX: of 24 jobs, 8 go to the FAX site and 16 to the printer.
    queue_report(i % 3 == 0 ? fax_ : printer_, simple_report("report " + std::to_string(i)),
                 "Report " + std::to_string(i));
  }
  // Two runners, each with its own connection, as two processes would have.
  std::vector<std::unique_ptr<db::Installation>> installations;
  for (int i = 0; i < 2; ++i) {
    auto inst = db::Installation::open(lab_.root());
    ASSERT_TRUE(inst) << inst.message();
    installations.push_back(std::move(inst.value()));
  }
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    // The index is captured by value because the loop changes it while the thread runs. The rest
    // is captured by reference, which holds because the threads are joined before those variables
    // go.
    threads.emplace_back([&, i] {
      spool::SpoolRunner runner(*installations[static_cast<size_t>(i)],
                                "runner-" + std::to_string(i));
      auto tally = runner.run_due();
      if (tally) done += tally->done;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(done.load(), kJobs);

  // A multiset keeps repeats, so a report printed twice would show as a count of 2. FAX calls
  // carry no title and are told apart only by their total: 24 / 3 = 8 calls with the same number.
  std::multiset<std::string> titles;
  for (const RecordedCall& call : calls()) {
    titles.insert(call.program == "lp" ? call.args[3] : "fax " + call.args[1]);
  }
  EXPECT_EQ(calls().size(), static_cast<size_t>(kJobs));
  for (int i = 0; i < kJobs; ++i) {
    if (i % 3 != 0) {
      EXPECT_EQ(titles.count("Report " + std::to_string(i)), 1u) << i;
    }
  }
  EXPECT_EQ(titles.count("fax +1 (555) 010-0200"), static_cast<size_t>(kJobs / 3));
  for (const spool::SpoolJob& j : jobs()) {
    EXPECT_EQ(j.state, JobState::kDone) << j.id;
    // One attempt each shows that no job was claimed a second time, even without a second
    // delivery.
    EXPECT_EQ(j.attempts, 1) << j.id;
  }
}

TEST_F(SpoolRunnerTest, AJobLeftDeliveringByAStoppedRunnerIsGivenBack) {
  queue_report(printer_, simple_report("x"));
  queue_report(printer_, simple_report("y"));
  const uint32_t start = core::clock_now();
  // A runner claims both and stops before it ends them.
  ASSERT_TRUE(spool::claim_next_job(lab_.db(), "crashed:42", start));
  // Uses up job 2's three attempts while it is still queued, so that it has none left when it is
  // given back. Job 1, claimed just before, still has some.
  ASSERT_TRUE(lab_.db().exec("UPDATE spool_jobs SET attempts = 3 WHERE job_id = 2"));
  ASSERT_TRUE(spool::claim_next_job(lab_.db(), "crashed:42", start));

  // Within the give-back time-out they are left alone.
  core::set_fake_clock(start + 900 - 1);
  // At 899 seconds the claim is one second short of the time-out. At 900 it is given back, so the
  // limit itself counts as stale.
  EXPECT_EQ(run_once().handled(), 0);
  EXPECT_EQ(job(0).state, JobState::kDelivering);

  core::set_fake_clock(start + 900);
  const spool::DeliveryTally tally = run_once();
  // Both are given back, but only job 1 goes on to be delivered in the same pass. Job 2 ends as
  // failed.
  EXPECT_EQ(tally.given_back, 2);
  EXPECT_EQ(tally.done, 1);
  EXPECT_EQ(job(0).state, JobState::kDone);
  // The abandoned attempt counts as well, so the delivery is number 2.
  EXPECT_EQ(job(0).attempts, 2);
  const spool::SpoolJob spent = job(1);
  EXPECT_EQ(spent.state, JobState::kFailed);
  EXPECT_EQ(spent.reason,
            "runner crashed:42 stopped while delivering; it may have been delivered, and no "
            "attempts are left");
}

TEST_F(SpoolRunnerTest, AnEndedRunnerCannotEndAJobGivenBackToAnother) {
  queue_report(printer_, simple_report("x"));
  auto claimed = spool::claim_next_job(lab_.db(), "slow:1", core::clock_now());
  ASSERT_TRUE(claimed);
  // The time passed in is 900 seconds after the claim and the time-out is 900, so the claim is
  // just old enough. The last argument is the number of attempts allowed.
  EXPECT_EQ(spool::give_back_stale_jobs(lab_.db(), core::clock_now() + 900, 900, 3).value(), 1);
  // The runner still holds its copy of the claimed job. Ending it must be checked against the row,
  // which no longer belongs to slow:1, or the late result would overwrite the queue's decision.
  const Status late = spool::mark_done(lab_.db(), *claimed, core::clock_now());
  EXPECT_FALSE(late);
  EXPECT_EQ(late.message(),
            "job 1 is no longer delivered by slow:1; it was given back to the queue");
  EXPECT_EQ(job(0).state, JobState::kQueued);
}

TEST_F(SpoolRunnerTest, ReportFilesGoOnlyWhenFinishedForGoodAndTheInstallationSaysSo) {
  lab_.edit_settings([](core::Settings& s) { s.spool.delete_finished_reports = true; });
  const auto printed = queue_report(printer_, simple_report("x"));
  EXPECT_EQ(run_once().done, 1);
  EXPECT_FALSE(std::filesystem::exists(printed));

  make_fail("lp", "no paper");
  const auto failing = queue_report(printer_, simple_report("y"));
  EXPECT_EQ(run_once().retried, 1);
  EXPECT_TRUE(std::filesystem::exists(failing));  // it may still be delivered
  // One attempt is already used, so with the limit lowered to 1 the next failure is final and the
  // report may go.
  lab_.edit_settings([](core::Settings& s) { s.spool.max_attempts = 1; });
  core::set_fake_clock(core::clock_now() + 60);
  EXPECT_EQ(run_once().failed, 1);
  EXPECT_FALSE(std::filesystem::exists(failing));
  EXPECT_FALSE(job(1).has_report) << "the job's copy goes with the file";

  // A failed job whose report is gone cannot be queued again.
  const Status again = spool::requeue_job(lab_.db(), job(1).id, core::clock_now());
  EXPECT_FALSE(again);
  EXPECT_THAT(again.message(), HasSubstr("its report file " + failing.string() + " is gone"));
}

TEST_F(SpoolRunnerTest, PurgeRemovesFinishedJobsAndTheirFilesOnly) {
  const uint32_t day = fixed_day();
  const auto old_done = queue_report(printer_, simple_report("a"));
  EXPECT_EQ(run_once().done, 1);
  make_fail("lp", "jammed");
  lab_.edit_settings([](core::Settings& s) { s.spool.max_attempts = 1; });
  const auto old_failed = queue_report(printer_, simple_report("b"));
  EXPECT_EQ(run_once().failed, 1);
  const auto waiting = queue_report(printer_, simple_report("c"));
  // Jobs 1 and 2 ended on the first day, before this jump. Job 3 was queued then too, but ends
  // only now, together with job 4.
  core::set_fake_clock(day + 2 * kDay);
  stop_failing("lp");
  const auto recent = queue_report(printer_, simple_report("d"));
  EXPECT_EQ(run_once().done, 2);  // the waiting job and the recent one
  // A finished job whose file lies outside TEMP keeps that file.
  ASSERT_TRUE(lab_.db().exec("UPDATE spool_jobs SET path = '/etc/hostname' WHERE job_id = 2"));

  // The limit lies between the two days. Job 3 stays although it was queued before it, so it is
  // the time of finishing that counts, not that of queueing.
  auto tally = spool::purge_jobs(lab_.db(), day + kDay, lab_.installation().temp_dir());
  ASSERT_TRUE(tally) << tally.message();
  EXPECT_EQ(tally->jobs, 2);
  // Two jobs go but one file: job 1's lies in TEMP, while job 2 now names a path outside it.
  EXPECT_EQ(tally->files, 1);
  EXPECT_FALSE(std::filesystem::exists(old_done));
  EXPECT_TRUE(std::filesystem::exists(old_failed));  // its job no longer names it
  EXPECT_TRUE(std::filesystem::exists("/etc/hostname"));
  EXPECT_TRUE(std::filesystem::exists(waiting));
  EXPECT_TRUE(std::filesystem::exists(recent));
  std::vector<int64_t> left;
  for (const spool::SpoolJob& j : jobs()) left.push_back(j.id);
  EXPECT_THAT(left, ElementsAre(3, 4));
}

TEST_F(SpoolRunnerTest, AWaitingRunnerPicksUpNewJobs) {
  lab_.edit_settings([](core::Settings& s) { s.spool.poll_seconds = 1; });
  auto inst = db::Installation::open(lab_.root());
  ASSERT_TRUE(inst) << inst.message();
  std::atomic<bool> stop{false};
  // The runner has an installation of its own, since this thread goes on using the fixture's
  // connection while it polls.
  std::thread runner_thread([&] {
    spool::SpoolRunner runner(**inst, "waiting-runner");
    runner.run(stop);
  });
  queue_report(printer_, simple_report("late arrival"));
  // The result is kept and checked after the join. Leaving the test early would destroy a thread
  // that is still joinable, which ends the whole program.
  const bool delivered = eventually([&] { return job(0).state == JobState::kDone; });
  stop = true;
  runner_thread.join();
  EXPECT_TRUE(delivered);
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(SpoolRunnerTest, AStoppedRunnerEndsThePrintItStartedAndGivesTheJobBack) {
  const std::string slow = write_hanging_stand_in("slow-lp");
  lab_.edit_settings([&](core::Settings& s) {
    s.spool.print_command = {slow, "{file}"};
    s.spool.poll_seconds = 1;
  });
  queue_report(printer_, simple_report("x"));

  auto inst = db::Installation::open(lab_.root());
  ASSERT_TRUE(inst) << inst.message();
  std::atomic<bool> stop{false};
  std::thread runner_thread([&] {
    spool::SpoolRunner runner(**inst, "stopping");
    runner.run(stop);
  });
  // The script renames lp.pid into place as its last step, so once it exists the other process ids
  // can be read in full.
  const bool printing = eventually([&] { return std::filesystem::exists(calls_ / "lp.pid"); });
  // Set even if printing never began, since the join below would otherwise wait for a runner that
  // has no reason to end.
  stop = true;
  runner_thread.join();
  ASSERT_TRUE(printing);
  const pid_t lp = noted_pid("lp.pid");
  const pid_t child = noted_pid("child.pid");
  // The script's sleep is a process of its own and would live on if only the script were ended.
  // Both may take a moment to vanish, hence the wait.
  EXPECT_TRUE(eventually([&] { return process_gone(lp) && process_gone(child); }));

  const spool::SpoolJob j = job(0);
  EXPECT_EQ(j.state, JobState::kQueued);
  EXPECT_EQ(j.attempts, 0);  // the runner stopped; the job did not fail
  // The job is due at once, without the wait that follows a failed attempt.
  EXPECT_EQ(j.next_attempt_at, core::clock_now());
  EXPECT_EQ(j.reason,
            "slow-lp was stopped because the spool runner was stopped; it may have been "
            "delivered in part");
}

TEST_F(SpoolRunnerTest, AFontFileThatIsMissingIsSaidOnceAndCourierServes) {
  lab_.edit_settings([](core::Settings& s) { s.printing.font_file = "/nonexistent/Mono.ttf"; });
  queue_report(printer_, simple_report("a"));
  // The second job makes the same pass set another PDF, so a runner that repeated the message for
  // each job would be noticed.
  queue_report(fax_, simple_report("b"));
  EXPECT_EQ(run_once().done, 2);
  EXPECT_EQ(std::count(reports_seen_.begin(), reports_seen_.end(),
                       "printing.font_file /nonexistent/Mono.ttf does not exist; PDFs are set in "
                       "the PDF's built-in Courier instead, which shows line-drawing characters "
                       "as plain ones"),
            1);
  // calls() sorts by file name and "fax" comes before "lp", so this is the FAX call's PDF.
  const PdfFacts facts = read_pdf(calls().at(0).input);
  ASSERT_TRUE(facts.ok) << facts.error;
  EXPECT_THAT(facts.text, HasSubstr("Abnormal Results Report for Smith, John"));

  // A file that is no font is said the same way.
  lab_.edit_settings([](core::Settings& s) { s.printing.font_file = "/etc/hostname"; });
  // Clears the lines of the pass before, so that the check below sees only what the new runner
  // reports.
  reports_seen_.clear();
  queue_report(printer_, simple_report("c"));
  EXPECT_EQ(run_once().done, 1);
  EXPECT_THAT(
      reports_seen_,
      ::testing::Contains(StartsWith("printing.font_file /etc/hostname is no TrueType font")));
}

// The server ends the runner's connection (a restart, a failover). Between two passes: the pass
// that meets it fails and the next goes on. While a job is printed: its end is written once the
// connection is back, so that it is not given back and printed twice. Registered only where the
// tests have a server.
class ServerSpoolRunner : public SpoolFixture {
 protected:
  // The fault plan belongs to the db layer, not to the fixture, so one left armed by a test that
  // stopped early would reach into the next test.
  void TearDown() override { db::disarm_faults(); }
};

TEST_F(ServerSpoolRunner, TheRunnerGoesOnAfterItsConnectionWasLost) {
  // The cutting is done from a second connection, which has to outlive the ones it ends.
  auto other = lab_.db().open_another();
  ASSERT_TRUE(other) << other.message();
  // One runner is kept for all the passes, because the test is about it recovering. run_once would
  // build a new one each time and expects every pass to succeed.
  spool::SpoolRunner runner(lab_.installation(), "test-runner");
  runner.on_report([this](const std::string& line) { reports_seen_.push_back(line); });

  queue_report(printer_, simple_report("a"));
  // The report is queued before the cut, so it is the runner's pass that first meets the lost
  // connection.
  ASSERT_TRUE(end_other_connections(**other));
  auto failed = runner.run_due();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.message(), HasSubstr("connection to the database server"));
  auto next = runner.run_due();
  ASSERT_TRUE(next) << next.message();
  EXPECT_EQ(next->done, 1);

  queue_report(printer_, simple_report("b"));
  // The action runs when the write that marks the job done is reached. By then lp has printed the
  // report, but the row does not say so yet, which is the moment when a lost result could lead to
  // a second print.
  db::arm_fault({.step = db::FaultPlan::Step::kWrite,
                 .sql_contains = "SET state = 'done'",
                 .error = "",
                 .action = [&] { ASSERT_TRUE(end_other_connections(**other)); }});
  auto printed = runner.run_due();
  ASSERT_TRUE(printed) << printed.message();
  // Shows that the cut really took place at that write. Without it the checks below would pass
  // with nothing tested.
  EXPECT_EQ(db::faults_fired(), 1u);
  EXPECT_EQ(printed->done, 1);
  EXPECT_EQ(job(1).state, JobState::kDone);
  EXPECT_EQ(calls().size(), 2u) << "each report printed once";
  EXPECT_THAT(reports_seen_, Contains(StartsWith("the database server cannot be reached: ")));
}

}  // namespace
}  // namespace zelko::testing
