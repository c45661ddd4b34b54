/*
 * Keeps the spool queue in the spool_jobs table and moves jobs through their states. queue_job
 * inserts a job, claim_next_job hands it to a runner, and the mark_ functions end that claim
 * through end_job, which matches only while the runner still owns the job; give_back_stale_jobs
 * frees claims that were never ended. The alert functions share their SQL conditions and the
 * alerted column, so that telling and counting agree on what is undelivered. Rows become SpoolJob
 * values in job_from_row, which depends on the column order of kJobColumns.
 */
#include "host/spool/spool_queue.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "host/core/clock.h"
#include "host/db/installation.h"
#include "host/services/padded_text.h"
#include "host/services/service_db.h"

namespace zelko::spool {
namespace {

// Indexed by JobState, so the order must follow the enum. The same words stand in the SQL below
// and in stored rows; renaming one here alone would cut existing jobs off from their state.
constexpr std::array<const char*, 4> kStateNames = {"queued", "delivering", "done", "failed"};

// job_from_row reads these by position, so a column added or moved here must be moved there too. A
// query using them must name the tables j and s. The report's bytes are not fetched, only whether
// there are any, which keeps listing a long queue light.
constexpr const char* kJobColumns =
    "j.job_id, j.site_unique, s.name, j.station, j.tech_code, j.kind, j.path, j.title, j.state, "
    "j.queued_at, j.updated_at, j.attempts, j.next_attempt_at, j.reason, j.runner, "
    "CASE WHEN j.report IS NULL THEN 0 ELSE 1 END";

SpoolJob job_from_row(db::Statement& s) {
  SpoolJob job;
  job.id = s.column_int(0);
  job.site = static_cast<uint32_t>(s.column_int(1));
  job.site_name = std::string(s.column_text(2));
  job.station = static_cast<long>(s.column_int(3));
  job.tech_code = std::string(s.column_text(4));
  job.kind = static_cast<uint16_t>(s.column_int(5));
  job.path = std::string(s.column_text(6));
  job.title = std::string(s.column_text(7));
  // A state text that is not in kStateNames reads as queued in memory only; claim_next_job
  // compares the stored text and will not take such a job.
  job.state = job_state_from_name(s.column_text(8)).value_or(JobState::kQueued);
  job.queued_at = static_cast<uint32_t>(s.column_int(9));
  job.updated_at = static_cast<uint32_t>(s.column_int(10));
  job.attempts = static_cast<int>(s.column_int(11));
  job.next_attempt_at = static_cast<uint32_t>(s.column_int(12));
  job.reason = std::string(s.column_text(13));
  job.runner = std::string(s.column_text(14));
  job.has_report = s.column_int(15) != 0;
  return job;
}

Result<SpoolJob> load_job(db::Database& db, int64_t id) {
  // The left join keeps a job whose site has been deleted; an inner join would make it look as if
  // the job itself were missing.
  services::CachedStatement s(
      db, std::string("SELECT ") + kJobColumns +
              " FROM spool_jobs j LEFT JOIN sites s ON s.unique_id = j.site_unique"
              " WHERE j.job_id = ?");
  if (!s.ok()) return s.status();
  s->bind(1, id);
  if (Status found = s->find_row("there is no spool job " + std::to_string(id)); !found) {
    return found;
  }
  return job_from_row(*s);
}

// Ends the runner's job with one update that only matches while the job is still its own.
Status end_job(db::Database& db, const SpoolJob& job, std::string_view sql_set,
               std::initializer_list<int64_t> numbers, const std::string& reason) {
  services::CachedStatement s(
      db, std::string("UPDATE spool_jobs SET ") + std::string(sql_set) +
              ", reason = ?, runner = '' WHERE job_id = ? AND state = 'delivering'"
              " AND runner = ?");
  if (!s.ok()) return s.status();
  // The placeholders in sql_set come first, so numbers must hold one value for each of them, in
  // the same order. For mark_retry the two times are bound as 1 and 2, then the reason as 3, the
  // job id as 4 and the runner as 5.
  int index = 1;
  for (int64_t n : numbers) s->bind(index++, n);
  s->bind(index++, reason);
  s->bind(index++, job.id);
  s->bind(index++, job.runner);
  if (Status st = s->run(); !st) return st;
  // No row matches once the job has left this runner, for instance after give_back_stale_jobs
  // cleared its name. The update itself succeeds then, so the count is the only sign; without this
  // check a late runner would believe its result was stored.
  if (db.changes() == 0) {
    return Status::conflict("job " + std::to_string(job.id) + " is no longer delivered by " +
                            job.runner + "; it was given back to the queue");
  }
  return Status::ok();
}

}  // namespace

const char* job_state_name(JobState state) { return kStateNames[static_cast<size_t>(state)]; }

std::optional<JobState> job_state_from_name(std::string_view name) {
  for (size_t i = 0; i < kStateNames.size(); ++i) {
    if (name == kStateNames[i]) return static_cast<JobState>(i);
  }
  return std::nullopt;
}

Result<SpoolJob> claim_next_job(db::Database& db, const std::string& runner, uint32_t now,
                                int64_t after_id) {
  // Two runners never choose alike. On SQLite the write lock is taken before the job is chosen;
  // on a server the job chosen is locked as it is chosen, and a job another runner holds
  // locked is passed over rather than waited for (or a runner of each machine would queue).
  db::Database::Transaction tx(db, db::Database::Locking::kRows);
  if (!tx.begun()) return tx.begun();
  int64_t id = 0;
  {
    // Setting updated_at starts the time that give_back_stale_jobs measures, and the attempt is
    // counted here, before delivery, so a runner that dies has still used it up. after_id lets a
    // caller step past a job: with 4 and 7 both due, after_id 4 gives 7.
    services::CachedStatement s(
        db, std::string("UPDATE spool_jobs SET state = 'delivering', runner = ?, updated_at = ?, "
                        "attempts = attempts + 1 WHERE job_id = (SELECT job_id FROM spool_jobs "
                        "WHERE state = 'queued' AND next_attempt_at <= ? AND job_id > ? "
                        "ORDER BY job_id LIMIT 1") +
                (db.backend() == db::Backend::kPostgres ? " FOR UPDATE SKIP LOCKED" : "") +
                ") RETURNING job_id");
    if (!s.ok()) return s.status();
    s->bind(1, runner).bind(2, now).bind(3, now).bind(4, after_id);
    if (Status found = s->find_row("no spool job is due"); !found) return found;
    id = s->column_int(0);
  }
  // The job is loaded after the update, so it carries the runner's name and the raised attempt
  // count. end_job later needs that name to recognise the claim. The commit comes last, so a job
  // that cannot be loaded is reported before its claim is committed.
  auto job = load_job(db, id);
  if (!job) return job.status();
  if (Status s = tx.commit(); !s) return s;
  return job;
}

// Clears the reason too, so the text of an earlier failed try does not stay on a delivered job.
Status mark_done(db::Database& db, const SpoolJob& job, uint32_t now) {
  return end_job(db, job, "state = 'done', updated_at = ?, next_attempt_at = 0", {now}, "");
}

// The attempts are left alone because the claim already counted this one.
Status mark_retry(db::Database& db, const SpoolJob& job, uint32_t now, uint32_t next_attempt_at,
                  const std::string& reason) {
  return end_job(db, job, "state = 'queued', updated_at = ?, next_attempt_at = ?",
                 {now, next_attempt_at}, reason);
}

// The alerted mark is not touched: at 0 or 1 it still lets take_untold_undelivered report the
// failure. updated_at becomes the time from which purge_jobs judges the job's age.
Status mark_failed(db::Database& db, const SpoolJob& job, uint32_t now, const std::string& reason) {
  return end_job(db, job, "state = 'failed', updated_at = ?, next_attempt_at = 0", {now}, reason);
}

// Takes back the attempt that the claim added: a job with 2 attempts is claimed with 3 and held
// with 2 again. It can therefore be held any number of times without running out of attempts.
Status mark_held(db::Database& db, const SpoolJob& job, uint32_t now, uint32_t next_attempt_at,
                 const std::string& reason) {
  return end_job(db, job,
                 "state = 'queued', updated_at = ?, next_attempt_at = ?, "
                 "attempts = CASE WHEN attempts > 0 THEN attempts - 1 ELSE 0 END",
                 {now, next_attempt_at}, reason);
}

Result<std::string> load_job_report(db::Database& db, int64_t id) {
  services::CachedStatement s(db, "SELECT report FROM spool_jobs WHERE job_id = ?1");
  if (!s.ok()) return s.status();
  s->bind(1, id);
  if (Status found = s->find_row("there is no spool job " + std::to_string(id)); !found) {
    return found;
  }
  // A missing job and a job without a stored report are told apart by their messages; the second
  // is normal after forget_job_report.
  if (s->column_is_null(0)) {
    return Status::not_found("spool job " + std::to_string(id) + " keeps no copy of its report");
  }
  return std::string(s->column_blob(0));
}

// The row stays, but has_report turns false, so from then on requeue_job depends on the report
// file still being on disk. An id that matches no job is not an error here.
Status forget_job_report(db::Database& db, int64_t id) {
  services::CachedStatement s(db, "UPDATE spool_jobs SET report = NULL WHERE job_id = ?1");
  if (!s.ok()) return s.status();
  s->bind(1, id);
  return s->run();
}

Result<int> give_back_stale_jobs(db::Database& db, uint32_t now, uint32_t timeout,
                                 int max_attempts) {
  // The right-hand sides all see the row as it was, so the reason still gets the runner's name
  // although the same statement clears it. With max_attempts 5, a job on its fifth attempt fails,
  // while one on its fourth is queued again and due at once.
  services::CachedStatement s(
      db,
      "UPDATE spool_jobs SET "
      "state = CASE WHEN attempts >= ? THEN 'failed' ELSE 'queued' END, "
      "reason = 'runner ' || runner || ' stopped while delivering; it may have been delivered' "
      "|| CASE WHEN attempts >= ? THEN ', and no attempts are left' ELSE ', trying again' END, "
      "runner = '', updated_at = ?, next_attempt_at = ? "
      "WHERE state = 'delivering' AND updated_at <= ?");
  if (!s.ok()) return s.status();
  s->bind(1, max_attempts).bind(2, max_attempts).bind(3, now).bind(4, now);
  // Signed 64-bit arithmetic: a timeout larger than now gives a negative limit that matches
  // nothing, where unsigned subtraction would wrap round and match nearly every claim.
  s->bind(5, static_cast<int64_t>(now) - static_cast<int64_t>(timeout));
  if (Status st = s->run(); !st) return st;
  return db.changes();
}

namespace {

// Binds the alert limits: ?1 the critical title, ?2 and ?3 the latest queue times of a
// critical and of another report that still count as waiting in time.
constexpr const char* kWaitingTooLong =
    "state IN ('queued', 'delivering') AND queued_at <= "
    "CASE WHEN title = ?1 THEN ?2 ELSE ?3 END";

// alerted is 0 while nobody was told, 1 once told as waiting and 2 once told as failed. A job told
// as waiting that then fails has 1, which is below 2, and is told again. The parameters are
// numbered as in kWaitingTooLong, so one bind_alert_times serves a statement that uses both.
constexpr const char* kUntold =
    "((state = 'failed' AND alerted < 2) OR (alerted = 0 AND state IN ('queued', 'delivering') "
    "AND queued_at <= CASE WHEN title = ?1 THEN ?2 ELSE ?3 END))";

// With now 10000 and the default 1800 seconds, the limit is 8200: a job queued at 8200 counts as
// late, one queued at 8201 does not. A critical title with 600 seconds has the limit 9400. The
// signed type keeps a small now from wrapping.
void bind_alert_times(db::Statement& s, uint32_t now, const AlertTimes& times) {
  s.bind(1, times.critical_title);
  s.bind(2, static_cast<int64_t>(now) - static_cast<int64_t>(times.critical));
  s.bind(3, static_cast<int64_t>(now) - static_cast<int64_t>(times.report));
}

}  // namespace

Result<std::vector<SpoolJob>> take_untold_undelivered(db::Database& db, uint32_t now,
                                                      const AlertTimes& times) {
  db::Database::Transaction tx(db);
  if (!tx.begun()) return tx.begun();
  std::vector<int64_t> ids;
  {
    // Told once: the mark is set by the statement that finds the job, so that of several
    // runners and stations only one tells.
    services::CachedStatement s(db,
                                std::string("UPDATE spool_jobs SET alerted = "
                                            "CASE WHEN state = 'failed' THEN 2 ELSE 1 END WHERE ") +
                                    kUntold + " RETURNING job_id");
    if (!s.ok()) return s.status();
    bind_alert_times(*s, now, times);
    while (s->step()) ids.push_back(s->column_int(0));
    if (!s->error().is_ok()) return s->error();
  }
  // RETURNING promises no order, and ids follow the order of queuing.
  std::sort(ids.begin(), ids.end());
  std::vector<SpoolJob> told;
  // A job that can no longer be found is skipped, but any other failure returns before the commit,
  // so the marks are not committed for jobs the caller never receives.
  for (int64_t id : ids) {
    auto job = load_job(db, id);
    if (job) {
      told.push_back(std::move(*job));
    } else if (!job.is_not_found()) {
      return job.status();
    }
  }
  if (Status st = tx.commit(); !st) return st;
  return told;
}

Result<UndeliveredCount> count_undelivered(db::Database& db, uint32_t now,
                                           const AlertTimes& times) {
  // kUntold is the narrower condition: whatever it matches is also failed or waiting too long, so
  // untold cannot exceed all. One pass over the table gives both numbers from the same state of
  // the queue.
  services::CachedStatement s(db, std::string("SELECT count(*), count(*) FILTER (WHERE ") +
                                      kUntold + ") FROM spool_jobs WHERE state = 'failed' OR (" +
                                      kWaitingTooLong + ")");
  if (!s.ok()) return s.status();
  bind_alert_times(*s, now, times);
  UndeliveredCount count;
  if (s->step()) {
    count.all = static_cast<int>(s->column_int(0));
    count.untold = static_cast<int>(s->column_int(1));
  }
  if (!s->error().is_ok()) return s->error();
  return count;
}

Result<std::vector<SpoolJob>> list_jobs(db::Database& db, const JobFilter& filter) {
  // A NULL parameter switches its condition off, so one statement text serves every combination of
  // filters; both parameters must therefore be bound, even when unused.
  std::string sql = std::string("SELECT ") + kJobColumns +
                    " FROM spool_jobs j LEFT JOIN sites s ON s.unique_id = j.site_unique"
                    " WHERE (CAST(?1 AS TEXT) IS NULL OR j.state = ?1)"
                    " AND (CAST(?2 AS BIGINT) IS NULL OR j.job_id = ?2)"
                    " ORDER BY j.job_id";
  services::CachedStatement s(db, sql);
  if (!s.ok()) return s.status();
  if (filter.state) {
    s->bind(1, job_state_name(*filter.state));
  } else {
    s->bind_null(1);
  }
  if (filter.id) {
    s->bind(2, *filter.id);
  } else {
    s->bind_null(2);
  }
  std::vector<SpoolJob> jobs;
  while (s->step()) jobs.push_back(job_from_row(*s));
  if (!s->error().is_ok()) return s->error();
  return jobs;
}

Status requeue_job(db::Database& db, int64_t id, uint32_t now) {
  // The checks and the update share one transaction, because the update matches on the id alone
  // and not on the state.
  db::Database::Transaction tx(db);
  if (!tx.begun()) return tx.begun();
  auto job = load_job(db, id);
  if (!job) return job.status();
  const SpoolJob& j = *job;
  if (j.state == JobState::kDone || j.state == JobState::kDelivering) {
    return Status::invalid("job " + std::to_string(id) + " is " + job_state_name(j.state) +
                           "; only failed or waiting jobs can be tried again");
  }
  std::error_code ec;
  // The file matters only when the job carries no copy of its report. With the error code form, a
  // path that cannot be examined counts as gone instead of throwing.
  if (!j.has_report && !j.path.empty() && !std::filesystem::exists(j.path, ec)) {
    return Status::not_found("job " + std::to_string(id) +
                             " cannot be tried again: its report file " + j.path + " is gone");
  }
  {
    // Each CASE tests the state from before the update. A failed job starts again with 0 attempts
    // and alerted at 1, so it is not told about as waiting, only if it fails again; a waiting job
    // keeps its count, mark and reason. queued_at is unchanged, so the alert time still runs from
    // the first queuing.
    services::CachedStatement s(
        db,
        "UPDATE spool_jobs SET state = 'queued', next_attempt_at = 0, updated_at = ?, "
        "attempts = CASE WHEN state = 'failed' THEN 0 ELSE attempts END, "
        "alerted = CASE WHEN state = 'failed' THEN 1 ELSE alerted END, "
        "reason = CASE WHEN state = 'failed' THEN 'queued again after: ' || reason "
        "ELSE reason END WHERE job_id = ?");
    if (!s.ok()) return s.status();
    s->bind(1, now).bind(2, id);
    if (Status st = s->run(); !st) return st;
  }
  return tx.commit();
}

Result<PurgeTally> purge_jobs(db::Database& db, uint32_t before,
                              const std::filesystem::path& temp_dir) {
  db::Database::Transaction tx(db);
  if (!tx.begun()) return tx.begun();
  std::vector<std::string> paths;
  PurgeTally tally;
  {
    // RETURNING hands over the paths as the rows go; afterwards nothing in the table names these
    // files. A job finished exactly at before stays.
    services::CachedStatement s(
        db,
        "DELETE FROM spool_jobs WHERE state IN ('done', 'failed') AND updated_at < ? "
        "RETURNING path");
    if (!s.ok()) return s.status();
    s->bind(1, before);
    while (s->step()) {
      paths.emplace_back(s->column_text(0));
      ++tally.jobs;
    }
    if (!s->error().is_ok()) return s->error();
  }
  if (Status s = tx.commit(); !s) return s;
  // Files go only once their jobs are gone for good; a file outside TEMP is never touched.
  for (const std::string& path : paths) {
    std::error_code ec;
    // A file already gone is not counted. One that cannot be removed does not fail the purge; with
    // no job naming it, remove_left_over_files can take it once it is old enough.
    if (!path.empty() && lies_in_directory(path, temp_dir) && std::filesystem::remove(path, ec)) {
      ++tally.files;
    }
  }
  return tally;
}

// Compares the paths as text and does not resolve links. With the directory /d/TEMP,
// /d/x/../TEMP/A.LST lies in it, while /d/TEMP/sub/A.LST does not, since only the direct parent
// counts. A relative file path is refused.
bool lies_in_directory(const std::filesystem::path& file, const std::filesystem::path& dir) {
  const std::filesystem::path f = file.lexically_normal();
  const std::filesystem::path d = dir.lexically_normal();
  if (!f.is_absolute() || !f.has_filename()) return false;
  std::filesystem::path parent = f.parent_path();
  std::filesystem::path want = d;
  if (!want.has_filename()) want = want.parent_path();  // a trailing separator
  return parent == want;
}

Result<int64_t> queue_job(db::Database& db, const JobSubmission& job) {
  // Parameter 11 fills both queued_at and updated_at, so a new job starts with equal times.
  // Columns not named here, such as attempts and alerted, take the table's defaults.
  services::CachedStatement s(
      db,
      "INSERT INTO spool_jobs (site_unique, description, station, app_name, "
      "module_id, tech_code, kind, record, path, title, state, queued_at, "
      "updated_at, report) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'queued', ?11, "
      "?11, ?12) RETURNING job_id");
  if (!s.ok()) return s.status();
  s->bind(1, job.site).bind(2, job.description).bind(3, job.station).bind(4, job.app_name);
  s->bind(5, job.module_id).bind(6, job.tech_code).bind(7, static_cast<int>(job.kind));
  s->bind_blob(8, job.record.data(), job.record.size());
  s->bind(9, job.path).bind(10, job.title).bind(11, core::clock_now());
  s->bind_blob(12, job.report.data(), job.report.size());
  auto id = s->run_for_number();
  if (!id) return id.status().prefixed("cannot queue the job: ");
  return id;
}

Status withdraw_job(db::Database& db, int64_t id) {
  // The state test sits inside the delete, so a runner's claim cannot slip in between a check and
  // the removal. Success is returned even when the job was already taken and nothing was deleted.
  services::CachedStatement s(db, "DELETE FROM spool_jobs WHERE job_id = ?1 AND state = 'queued'");
  if (!s.ok()) return s.status();
  s->bind(1, id);
  return s->run();
}

Status check_report_file_job(const ReportFileJob& job) {
  // The record's texts are fixed-size fields, so the end of each is established before its text is
  // used; the path must also be absolute before lstat, or the result would depend on the working
  // directory.
  auto path = services::terminated_text(job.path, sizeof job.path);
  if (!path) return Status::invalid("the report file's path does not end within its 80 bytes");
  if (!services::terminated_text(job.title, sizeof job.title)) {
    return Status::invalid("the report's title does not end within its 128 bytes");
  }
  const std::string file(*path);
  if (file.empty() || file.front() != '/') {
    return Status::invalid("report file \"" + file + "\" is not a full path");
  }
  struct stat st;
  // lstat looks at the name itself, so a link is refused below even if its target is a regular
  // file.
  if (::lstat(file.c_str(), &st) != 0) {
    return Status::not_found("report file " + file + " cannot be found: " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) return Status::invalid("report file " + file + " is not a plain file");
  db::Installation* inst = db::current_installation();
  if (!inst) return Status::invalid("no installation is open");
  // This is the same directory rule that purge_jobs applies before it deletes a job's file.
  if (!lies_in_directory(file, inst->temp_dir())) {
    return Status::invalid("report file " + file + " lies outside the installation's " +
                           inst->temp_dir().string() + " directory");
  }
  return Status::ok();
}

Result<std::vector<SpoolJob>> list_spool_jobs(const JobFilter& filter) {
  auto db = services::service_db();
  if (!db) return db.status();
  return list_jobs(**db, filter);
}

}  // namespace zelko::spool
