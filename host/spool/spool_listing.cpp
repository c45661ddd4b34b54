/*
 * Turns spool jobs into the text columns that people read. job_list_row converts one job, its
 * times through clock_text, and adds to the reason what its state calls for; job_table sets a
 * heading over those rows and has them aligned. Nothing here reads or changes the queue itself.
 */
#include "host/spool/spool_listing.h"

#include "host/core/cp437.h"
#include "host/core/text_table.h"
#include "platform/dates.h"

namespace zelko::spool {

std::string clock_text(uint32_t clock) {
  if (clock == 0) return "";
  char date[16] = {};
  char time[16] = {};
  date_format(clock, 1, 0, 0, date, 8);
  time_format(clock, 1, 0, time, 5);
  return std::string(date) + " " + time;
}

JobListRow job_list_row(const SpoolJob& job) {
  JobListRow row;
  row.id = std::to_string(job.id);
  row.state = job_state_name(job.state);
  row.attempts = std::to_string(job.attempts);
  row.queued = clock_text(job.queued_at);
  row.updated = clock_text(job.updated_at);
  row.site = job.site_name.empty() ? "(site " + std::to_string(job.site) + " is gone)"
                                   : core::cp437_to_utf8(job.site_name);
  row.title = core::cp437_to_utf8(job.title);
  row.reason = job.reason;
  // A retried or held job is due after its last update, so its next try is shown. A job given back
  // or requeued by hand is due at once, with a due time no later than its update, and shows none.
  if (job.state == JobState::kQueued && job.next_attempt_at > job.updated_at) {
    const std::string next = "next try " + clock_text(job.next_attempt_at);
    row.reason = row.reason.empty() ? next : row.reason + "; " + next;
  }
  // Claiming a job leaves the reason of its last try in place, so that text can follow the
  // runner's name here.
  if (job.state == JobState::kDelivering) {
    row.reason = "by " + job.runner + (row.reason.empty() ? "" : "; " + row.reason);
  }
  return row;
}

std::vector<std::string> job_table(const std::vector<SpoolJob>& jobs) {
  std::vector<std::vector<std::string>> cells;
  cells.push_back({"ID", "STATE", "TRIES", "QUEUED", "UPDATED", "SITE", "TITLE", "REASON"});
  for (const SpoolJob& job : jobs) {
    const JobListRow r = job_list_row(job);
    cells.push_back({r.id, r.state, r.attempts, r.queued, r.updated, r.site, r.title, r.reason});
  }
  // Numbers line up on the right, texts on the left; the reason is not padded.
  return core::table_lines(cells, {0, 2});
}

}  // namespace zelko::spool
