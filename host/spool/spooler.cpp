// Putting jobs into the spool queue and listing them.
#include "host/spool/spooler.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host/core/clock.h"
#include "host/db/installation.h"
#include "host/services/padded_text.h"
#include "host/services/service_db.h"

namespace zelko::spool {

Result<int64_t> queue_job(db::Database& db, const JobSubmission& job) {
  services::CachedStatement s(
      db,
      "INSERT INTO spool_jobs (site_unique, description, station, app_name, "
      "module_id, tech_code, kind, record, path, title, state, queued_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'queued', ?11, "
      "?11)");
  if (!s.ok()) return s.status();
  s->bind(1, job.site).bind(2, job.description).bind(3, job.station).bind(4, job.app_name);
  s->bind(5, job.module_id).bind(6, job.tech_code).bind(7, static_cast<int>(job.kind));
  // Bound with its length as a blob, because the record is raw bytes and may hold NULs.
  s->bind_blob(8, job.record.data(), job.record.size());
  s->bind(9, job.path).bind(10, job.title).bind(11, core::clock_now());
  if (Status st = s->run(); !st) return Status::error("cannot queue the job: " + st.message());
  // The id belongs to the last insert on this connection, so no other insert may come between run
  // and this call.
  return db.last_insert_rowid();
}

Status withdraw_job(db::Database& db, int64_t id) {
  // The state is tested inside the DELETE itself, so a runner cannot claim the job between a check
  // and the removal. The caller is not told whether a row was removed.
  services::CachedStatement s(db, "DELETE FROM spool_jobs WHERE job_id = ?1 AND state = 'queued'");
  if (!s.ok()) return s.status();
  s->bind(1, id);
  return s->run();
}

// Also guards spool_add_file, which uses both texts afterwards without testing them for a missing
// NUL. The path can have at most 79 characters, as its NUL must fit in the 80 bytes.
Status check_report_file_job(const ReportFileJob& job) {
  auto path = services::terminated_text(job.path, sizeof job.path);
  if (!path) return Status::error("the report file's path does not end within its 80 bytes");
  if (!services::terminated_text(job.title, sizeof job.title)) {
    return Status::error("the report's title does not end within its 128 bytes");
  }
  const std::string file(*path);
  if (file.empty() || file.front() != '/') {
    return Status::error("report file \"" + file + "\" is not a full path");
  }
  struct stat st;
  // lstat looks at the entry itself, so a link fails the plain file test below even when it points
  // to a regular file.
  if (::lstat(file.c_str(), &st) != 0) {
    return Status::error("report file " + file + " cannot be found: " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) return Status::error("report file " + file + " is not a plain file");
  db::Installation* inst = db::current_installation();
  if (!inst) return Status::error("no installation is open");
  // finish in the runner may delete the file at this path once the job has ended, so a path
  // elsewhere is refused before it is queued.
  if (!lies_in_directory(file, inst->temp_dir())) {
    return Status::error("report file " + file + " lies outside the installation's " +
                         inst->temp_dir().string() + " directory");
  }
  return Status::ok();
}

Result<std::vector<SpoolJob>> list_spool_jobs(const JobFilter& filter) {
  auto db = services::service_db();
  // Without a service database its status is returned as it is and no listing is tried.
  if (!db) return db.status();
  return list_jobs(**db, filter);
}

}  // namespace zelko::spool
