// The station's spool queue screen on the headless screen, with scripted keys.
#include "host/programs/spool_queue_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/screen/canvas.h"
#include "platform/keys.h"
#include "tests/integration/spool/spool_fixture.h"

namespace zelko::testing {
namespace {

using spool::JobState;
using ::testing::HasSubstr;
using ::testing::Not;

// Plays scripted keys to the queue screen and reads the rows it leaves on the canvas. Each test
// fills the queue through the fixture, pushes its keys, runs the screen until it returns, and then
// checks the screen or the job itself. The rows checked are 0 for the counts, 1 for the column
// titles, 2 onwards for the list, 21 to 23 for the chosen job and 24 for messages. Keys must be
// pushed before the screen is run, because the run takes place on the test's own thread.
class SpoolQueueScreen : public SpoolFixture {
 public:
  // A delivered job, a failed one and one waiting for a FAX gateway.
  void make_three_jobs() {
    // With no FAX command the FAX job stays queued without using an attempt, and with one attempt
    // allowed the first lp failure is final.
    lab_.edit_settings([](core::Settings& s) {
      s.spool.fax_command.clear();
      s.spool.max_attempts = 1;
    });
    queue_report(printer_, simple_report("a"));
    run_once();
    // Comes after the first pass, so that job 1 is already delivered when lp starts failing. The
    // second pass then meets jobs 2 and 3.
    make_fail("lp", "lp: The printer is not responding.");
    queue_report(printer_, simple_report("b"), "Critical Results Report");
    queue_report(fax_, simple_report("c"));
    run_once();
    stop_failing("lp");
  }
};

TEST_F(SpoolQueueScreen, ShowsEveryJobAndTheChosenOnesReason) {
  make_three_jobs();
  lab_.screen().push_keys({KEY_UP});
  programs::run_spool_queue_screen();
  const std::string text = screen::screen_text();
  EXPECT_EQ(screen::screen_row(0).substr(0, 13), " Spool queue ");
  EXPECT_THAT(screen::screen_row(0), HasSubstr("3 jobs, 1 to deliver, 1 failed"));
  EXPECT_EQ(screen::screen_row(1),
            "    ID State      Try  Queued          Site                  Title              ");
  // The title gets the last 19 of the row's 80 columns, so "Abnormal Results Report" is cut after
  // "Re".
  EXPECT_EQ(screen::screen_row(2),
            "     1 done         1  03/16/26 10:30  Lab Printer           Abnormal Results Re");
  EXPECT_EQ(screen::screen_row(3),
            "     2 failed       1  03/16/26 10:30  Lab Printer           Critical Results Re");
  EXPECT_EQ(screen::screen_row(4),
            "     3 queued       0  03/16/26 10:30  Ward 3 FAX            Abnormal Results Re");
  // Up from the newest job chose the failed one.
  EXPECT_EQ(screen::canvas::cell(3, 10).attr,
            lab_.installation().settings().station.colours.selected);
  EXPECT_THAT(screen::screen_row(21), HasSubstr("Job 2 failed, updated 03/16/26 10:30, 1 attempt"));
  // The reason takes two lines, broken between words.
  EXPECT_EQ(screen::screen_row(22),
            "Reason: its one attempt failed: lp exited with status 1: lp: The printer is not ");
  EXPECT_EQ(screen::screen_row(23),
            "responding.                                                                     ");
  EXPECT_THAT(text, HasSubstr("R retry a failed job"));
}

TEST_F(SpoolQueueScreen, RQueuesTheChosenFailedJobAgain) {
  make_three_jobs();
  lab_.screen().push_keys({KEY_END, 'r'});  // the newest job is not a failed one
  programs::run_spool_queue_screen();
  EXPECT_THAT(screen::screen_row(24),
              HasSubstr("Job 3 has not failed; only failed jobs are retried."));

  // Home and Down reach job 2 from the top. The first half pressed a small r and this one a
  // capital, so both must work.
  lab_.screen().push_keys({KEY_HOME, KEY_DOWN, 'R'});
  programs::run_spool_queue_screen();
  EXPECT_THAT(screen::screen_row(24), HasSubstr("Job 2 is queued again."));
  EXPECT_EQ(job(1).state, JobState::kQueued);
  // Queueing again sets the Try column back from 1 to 0.
  EXPECT_THAT(screen::screen_row(3), HasSubstr("     2 queued       0"));
  EXPECT_THAT(screen::screen_row(0), HasSubstr("3 jobs, 2 to deliver, 0 failed"));
}

TEST_F(SpoolQueueScreen, ScrollsThroughALongQueue) {
  for (int i = 0; i < 30; ++i)
    queue_report(printer_, simple_report("x"), "Report " + std::to_string(i + 1));
  // Home chooses job 1, a page down moves 18 rows to job 19, and Down goes on to job 20. With 18
  // list rows the view then runs from job 3 to job 20.
  lab_.screen().push_keys({KEY_HOME, KEY_PGDN, KEY_DOWN});
  programs::run_spool_queue_screen();
  // The chosen job is always in view: job 20 on the last list row.
  EXPECT_THAT(screen::screen_row(2 + programs::kQueueListRows - 1), HasSubstr("    20 queued"));
  EXPECT_THAT(screen::screen_row(2), HasSubstr("     3 queued"));
  EXPECT_THAT(screen::screen_row(21), HasSubstr("Job 20 queued"));

  lab_.screen().push_keys({KEY_END});
  programs::run_spool_queue_screen();
  EXPECT_THAT(screen::screen_row(2 + programs::kQueueListRows - 1), HasSubstr("    30 queued"));
}

TEST_F(SpoolQueueScreen, AnEmptyQueueSaysSo) {
  // The first Down has no row to move to. The last one must stay unread, which shows that ESC
  // ended the run.
  lab_.screen().push_keys({KEY_DOWN, KEY_ESC, KEY_DOWN});
  programs::run_spool_queue_screen();
  EXPECT_THAT(screen::screen_row(2), HasSubstr("No spool jobs."));
  EXPECT_THAT(screen::screen_row(0), HasSubstr("0 jobs"));
  EXPECT_EQ(lab_.screen().keys_pending(), 1u);  // ESC left the screen
  EXPECT_THAT(screen::screen_text(), Not(HasSubstr("Reason")));

  queue_report(printer_, simple_report("x"));
  lab_.screen().push_keys({KEY_ESC});
  programs::run_spool_queue_screen();
  // A single job is counted as "1 job", without the plural.
  EXPECT_THAT(screen::screen_row(0), HasSubstr("1 job, 1 to deliver, 0 failed"));
}

}  // namespace
}  // namespace zelko::testing
