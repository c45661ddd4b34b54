// The spool queue, in the installation's spool_jobs table. Queuing: what spool_begin_job and
// spool_add_file put into it, and the jobs `zelko spool list` prints. Delivery, a job's life
// after it was queued: a runner claims the oldest due job (queued -> delivering) in one write
// transaction, so that of several runners, on one machine or many, exactly one gets it; it ends
// the job done, queued again for a later try, or failed with the reason. A job left delivering
// by a runner that stopped is given back after the installation's give-back time-out. Every
// call but list_spool_jobs works on the database it is given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/db/database.h"
#include "platform/spooler.h"

namespace zelko::spool {

enum class JobState { kQueued, kDelivering, kDone, kFailed };
const char* job_state_name(JobState state);  // "queued", "delivering", "done", "failed"
std::optional<JobState> job_state_from_name(std::string_view name);

// A job as the queue holds it, with its site's name when the site still exists.
struct SpoolJob {
  int64_t id = 0;
  uint32_t site = 0;
  std::string site_name;  // empty when the site is gone
  long station = 0;
  std::string tech_code;
  uint16_t kind = 0;
  std::string path;         // the report file, as the station that queued it named it
  bool has_report = false;  // its bytes travel with the job (load_job_report)
  std::string title;        // code page 437
  JobState state = JobState::kQueued;
  uint32_t queued_at = 0;
  uint32_t updated_at = 0;
  int attempts = 0;
  uint32_t next_attempt_at = 0;
  std::string reason;
  std::string runner;
};

// Takes the oldest queued job after the job id given that is due at now: it becomes
// delivering, owned by the runner, with one attempt more. Not found when no job is due.
Result<SpoolJob> claim_next_job(db::Database& db, const std::string& runner, uint32_t now,
                                int64_t after_id = 0);

// How a runner ends its job. Each refuses when the job is no longer this runner's.
Status mark_done(db::Database& db, const SpoolJob& job, uint32_t now);
// Queued again, due at next_attempt_at, with the reason of the failed try.
Status mark_retry(db::Database& db, const SpoolJob& job, uint32_t now, uint32_t next_attempt_at,
                  const std::string& reason);
Status mark_failed(db::Database& db, const SpoolJob& job, uint32_t now, const std::string& reason);
// Queued again without counting the attempt: the job waits for something outside it.
Status mark_held(db::Database& db, const SpoolJob& job, uint32_t now, uint32_t next_attempt_at,
                 const std::string& reason);

// The report's bytes kept with the job; not found for a job queued before they were kept, or
// whose finished report was deleted (forget_job_report).
Result<std::string> load_job_report(db::Database& db, int64_t id);
Status forget_job_report(db::Database& db, int64_t id);

// Gives back jobs left delivering since older than now - timeout: queued again, or failed
// when their attempts are used up. Returns how many.
Result<int> give_back_stale_jobs(db::Database& db, uint32_t now, uint32_t timeout,
                                 int max_attempts);

// How long a job may wait before it counts as not delivered, in seconds: a critical report's
// (a job of that title) and every other.
struct AlertTimes {
  uint32_t report = 30 * 60;
  uint32_t critical = 10 * 60;
  std::string critical_title;  // code page 437
};
// The jobs not delivered that nobody was told about yet, each marked as told: failed jobs (a
// job told as waiting is told again when it fails), and jobs still queued or being delivered
// since longer than their alert time after they were queued. In the order they were queued.
Result<std::vector<SpoolJob>> take_untold_undelivered(db::Database& db, uint32_t now,
                                                      const AlertTimes& times);
// How many jobs are not delivered (failed, or waiting past their alert time), and how many of
// them nobody was told about yet. Reads only.
struct UndeliveredCount {
  int all = 0;
  int untold = 0;
};
Result<UndeliveredCount> count_undelivered(db::Database& db, uint32_t now, const AlertTimes& times);

struct JobFilter {
  std::optional<JobState> state;
  std::optional<int64_t> id;
};
// Jobs in the order they were queued.
Result<std::vector<SpoolJob>> list_jobs(db::Database& db, const JobFilter& filter = {});

// Queues a failed job again with its attempts counted from 0, or makes a waiting queued job
// due now. Refuses a job that is done or being delivered, and one whose report file is gone.
// A failed job queued again is told about again only if it fails again.
Status requeue_job(db::Database& db, int64_t id, uint32_t now);

struct PurgeTally {
  int jobs = 0;
  int files = 0;
};
// Removes the jobs finished (done or failed) before the time, and their report files when
// they lie in the TEMP directory given.
Result<PurgeTally> purge_jobs(db::Database& db, uint32_t before,
                              const std::filesystem::path& temp_dir);

// Whether a path names a file directly inside the directory (after removing "." and "..").
bool lies_in_directory(const std::filesystem::path& file, const std::filesystem::path& dir);

// Queuing.

// A job as a station hands it over. Texts are code page 437 without trailing blanks.
struct JobSubmission {
  uint32_t site = 0;
  std::string description;  // the header's 16 bytes
  uint32_t station = 0;
  std::string app_name;   // the header's 8 bytes
  std::string module_id;  // the header's 8 bytes
  std::string tech_code;  // 4 characters
  uint16_t kind = JOB_KIND_REPORT_FILE;
  std::string record;  // the job record's bytes as given
  std::string path;    // kind 4: the report file
  std::string report;  // its bytes, kept with the job
  std::string title;
};

// Stores the job as 'queued' at the current host time and returns its id. The insert is one
// statement: several stations may queue at once, each waiting its turn on the busy time-out.
Result<int64_t> queue_job(db::Database& db, const JobSubmission& job);
// Removes a job still queued, for a handle closed before its job was ended; a job a runner has
// taken up stays.
Status withdraw_job(db::Database& db, int64_t id);

// Checks a kind-4 job record: a path ending with a NUL within its 80 bytes that names an
// existing regular file (not a link) in the installation's TEMP directory, and a title ending
// with a NUL within its 128.
Status check_report_file_job(const ReportFileJob& job);

// The current installation's jobs in the order they were queued, with their sites' names.
Result<std::vector<SpoolJob>> list_spool_jobs(const JobFilter& filter = {});

// Host extensions of the spool_ operations.
// The text of the handle's last failure; empty when there was none or the handle is unknown.
std::string spool_error(SpoolHandle handle);
// The id of the job the handle's last spool_add_file queued; 0 when none.
int64_t spool_last_job(SpoolHandle handle);

}  // namespace zelko::spool
