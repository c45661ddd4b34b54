/*
 * Shows the spool queue as a list with details of one job, redrawn after every key and every
 * refresh. QueueView holds the jobs, the position in them and a message; run_spool_queue_screen
 * changes it through read() and retry_chosen() and hands its parts to draw_spool_queue, which
 * keeps no state. Text stays UTF-8 throughout, so widths are counted in characters, not bytes.
 */
#include "host/programs/spool_queue_screen.h"

#include <algorithm>
#include <string>

#include "host/core/clock.h"
#include "host/core/cp437.h"
#include "host/db/installation.h"
#include "host/screen/canvas.h"
#include "host/screen/list_position.h"
#include "host/spool/spool_listing.h"
#include "platform/keys.h"

namespace zelko::programs {
namespace {

constexpr int kHeadingRow = 1;
constexpr int kFirstListRow = 2;
// With 18 list rows, jobs take rows 2 to 19, the rule row 20 and the details rows 21 to 23, so the
// key row must be 24 or lower on the screen.
constexpr int kDetailRow = kFirstListRow + kQueueListRows + 1;  // below a rule
constexpr int kKeyRow = screen::kRows - 1;
constexpr int kRefreshMs = 2000;

// At most width characters of UTF-8 text, padded with blanks to exactly width.
size_t byte_after(std::string_view utf8, size_t width);

// Blanks are counted in characters: "né" fitted to 4 keeps its three bytes and gains two blanks.
// The cut comes first, so the subtraction cannot go below zero.
std::string fit(std::string_view utf8, size_t width) {
  std::string out(utf8.substr(0, byte_after(utf8, width)));
  return out + std::string(width - core::utf8_length(out), ' ');
}

// The byte index after the first width characters of UTF-8 text.
size_t byte_after(std::string_view utf8, size_t width) {
  // Bytes of the form 10xxxxxx continue a character and are skipped, so a cut never splits one.
  // For "aéb" and width 2 the result is 3, the index of "b"; a text with no more than width
  // characters gives its full size.
  size_t shown = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    if (shown == width) return i;
    ++shown;
  }
  return utf8.size();
}

// The columns and gaps add up to 80. Id and attempts are right-aligned: "42" gets four blanks in
// front. The min() keeps the unsigned subtraction from wrapping when the text is longer than its
// column, and fit() then cuts it.
std::string list_line(const spool::JobListRow& r) {
  return fit(std::string(6 - std::min<size_t>(6, r.id.size()), ' ') + r.id, 6) + " " +
         fit(r.state, 10) + " " +
         fit(std::string(3 - std::min<size_t>(3, r.attempts.size()), ' ') + r.attempts, 3) + "  " +
         fit(r.queued, 14) + "  " + fit(r.site, 20) + "  " + fit(r.title, 19);
}

struct QueueView {
  std::vector<spool::SpoolJob> jobs;
  screen::ListPosition at{kQueueListRows};
  std::string message;

  void read() {
    db::Installation* inst = db::current_installation();
    if (!inst) {
      message = "No installation is open.";
      return;
    }
    // Id 0 stands for no choice, as on the first read, when jobs is still empty. If the list
    // cannot be read, the old jobs and choice stay on the screen under the message.
    const int64_t chosen_id = at.chosen < jobs.size() ? jobs[at.chosen].id : 0;
    auto read = spool::list_jobs(inst->db());
    if (!read) {
      message = "The spool queue cannot be read: " + read.message();
      return;
    }
    jobs = std::move(read.value());
    // The chosen job stays chosen while it exists; a new screen starts at the newest.
    at.chosen = jobs.empty() ? 0 : jobs.size() - 1;
    // The position is found again by id because indexes shift between reads. With job 5 chosen, a
    // new list of 5, 8, 9 puts the choice at index 0; if 5 is gone, it stays on the last row, 9.
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (chosen_id != 0 && jobs[i].id == chosen_id) at.chosen = i;
    }
    at.keep_in_view();
  }

  void retry_chosen() {
    if (at.chosen >= jobs.size()) return;
    const spool::SpoolJob& job = jobs[at.chosen];
    if (job.state != spool::JobState::kFailed) {
      message = "Job " + std::to_string(job.id) + " has not failed; only failed jobs are retried.";
      return;
    }
    db::Installation* inst = db::current_installation();
    if (!inst) return;
    if (Status s = spool::requeue_job(inst->db(), job.id, core::clock_now()); !s) {
      message = s.message();
      return;
    }
    // The id is copied because read() replaces the vector that job refers into.
    const int64_t id = job.id;
    read();
    message = "Job " + std::to_string(id) + " is queued again.";
  }
};

}  // namespace

void draw_spool_queue(const std::vector<spool::SpoolJob>& jobs, size_t top, size_t chosen,
                      std::string_view message) {
  namespace canvas = screen::canvas;
  const core::Colours& c = db::station_colours();
  canvas::clear(c.form_background);

  // A job being delivered still counts as one to deliver. Jobs in neither group show only in the
  // total: one queued, one delivering and one failed among five give "5 jobs, 2 to deliver, 1
  // failed".
  size_t queued = 0, failed = 0;
  for (const spool::SpoolJob& job : jobs) {
    queued += job.state == spool::JobState::kQueued || job.state == spool::JobState::kDelivering;
    failed += job.state == spool::JobState::kFailed;
  }
  const std::string counts = std::to_string(jobs.size()) +
                             (jobs.size() == 1 ? " job, " : " jobs, ") + std::to_string(queued) +
                             " to deliver, " + std::to_string(failed) + " failed ";
  canvas::fill(0, 0, 1, screen::kColumns, ' ', c.form_border);
  canvas::text_utf8(0, 1, "Spool queue", c.form_border);
  canvas::text_utf8(0, screen::kColumns - static_cast<int>(counts.size()), counts, c.form_border);
  spool::JobListRow heading;
  heading.id = "ID";
  heading.state = "State";
  heading.attempts = "Try";
  heading.queued = "Queued";
  heading.site = "Site";
  heading.title = "Title";
  canvas::text_utf8(kHeadingRow, 0, list_line(heading), c.counter);

  if (jobs.empty()) canvas::text_utf8(kFirstListRow, 7, "No spool jobs.", c.form_background);
  for (int r = 0; r < kQueueListRows && top + static_cast<size_t>(r) < jobs.size(); ++r) {
    const size_t index = top + static_cast<size_t>(r);
    const uint8_t attr = index == chosen ? c.selected : c.form_background;
    canvas::text_utf8(kFirstListRow + r, 0, list_line(spool::job_list_row(jobs[index])), attr);
    canvas::paint(kFirstListRow + r, 0, 1, screen::kColumns, attr);
  }

  canvas::fill(kDetailRow - 1, 0, 1, screen::kColumns, 0xC4, c.form_border);
  if (chosen < jobs.size()) {
    const spool::JobListRow r = job_list_row(jobs[chosen]);
    canvas::text_utf8(kDetailRow, 0,
                      fit("Job " + r.id + " " + r.state + ", updated " + r.updated + ", " +
                              r.attempts + " attempt" + (r.attempts == "1" ? "" : "s"),
                          screen::kColumns),
                      c.form_background);
    // The reason may take two lines; past them it is cut.
    const std::string reason = r.reason.empty() ? "" : "Reason: " + r.reason;
    // cut ends the first line and next starts the second. The search for a blank includes the
    // position just past a full line, so a word that exactly fills the line stays on it; the blank
    // itself is dropped. A reason that fits leaves next at its end, and the second line is drawn
    // blank.
    size_t cut = byte_after(reason, screen::kColumns);
    size_t next = cut;
    if (cut < reason.size()) {
      // Break at the last blank that fits, when there is one.
      const size_t blank = reason.rfind(' ', cut);
      if (blank != std::string::npos && blank > 0) {
        cut = blank;
        next = blank + 1;
      }
    }
    canvas::text_utf8(kDetailRow + 1, 0, fit(reason.substr(0, cut), screen::kColumns),
                      c.form_background);
    canvas::text_utf8(kDetailRow + 2, 0, fit(reason.substr(next), screen::kColumns),
                      c.form_background);
  }
  const std::string keys =
      message.empty() ? "\xE2\x86\x91\xE2\x86\x93 PgUp PgDn choose   R retry a failed job   F5 "
                        "refresh   Esc leave"
                      : std::string(message);
  canvas::fill(kKeyRow, 0, 1, screen::kColumns, ' ', c.counter);
  canvas::text_utf8(kKeyRow, 1, fit(keys, screen::kColumns - 1), c.counter);
  canvas::hide_cursor();
}

void run_spool_queue_screen() {
  QueueView view;
  view.read();
  for (;;) {
    draw_spool_queue(view.jobs, view.at.top, view.at.chosen, view.message);
    const screen::InputEvent event = screen::read_input(kRefreshMs);
    if (event.key == KEY_NONE) {
      if (screen::input_ended()) return;
      view.read();  // nothing typed: follow the runner
      continue;
    }
    // Cleared only once a key has come, so a message outlasts the timed refreshes, and before the
    // key is acted on, so what read() or retry_chosen() reports is shown.
    view.message.clear();
    if (event.key == KEY_ESC) return;
    if (event.key == KEY_F5) {
      // R is tested only when follow_key has not taken the key. Comparing the low byte alone
      // ignores whatever the key code carries in its higher bits.
      view.read();
    } else if (!view.at.follow_key(event.key, view.jobs.size()) &&
               ((event.key & 0xFF) == 'r' || (event.key & 0xFF) == 'R')) {
      view.retry_chosen();
    }
  }
}

}  // namespace zelko::programs
