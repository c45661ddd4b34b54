// The print spooler's handles: a job is begun for a site and queued when it is given its one
// file, so that a job that cannot be stored (a full disk) fails at spool_add_file, whose result
// the module acts on; spool_end_job's it does not look at. Only kind 4 (a report file) can be
// delivered, so only kind 4 is taken; a display site cannot print, so it takes no job. The
// report's bytes are queued with the job, so that a runner of another machine, which cannot see
// this machine's TEMP, delivers it.
#include <cstring>
#include <optional>
#include <utility>

#include "host/db/installation.h"
#include "host/services/handle_table.h"
#include "host/services/padded_text.h"
#include "host/services/service_db.h"
#include "host/services/sites_store.h"
#include "host/spool/report_loader.h"
#include "host/spool/spool_queue.h"
#include "platform/sites.h"
#include "platform/spooler.h"

namespace zelko::spool {
namespace {

struct SpoolHandleState {
  std::optional<JobSubmission> job;  // begun and not yet ended
  int64_t queued = 0;                // its id once its file was added and it was queued
  int64_t last_job = 0;
  std::string error;
};

services::HandleTable<SpoolHandleState>& spool_handles() {
  static services::HandleTable<SpoolHandleState> table(0x53);
  return table;
}

int failure(SpoolHandleState& state, std::string message) {
  state.error = std::move(message);
  return 1;
}

std::string header_text(const char* field, size_t width) {
  return std::string(services::trim_trailing(services::field_text(field, width)));
}

}  // namespace

std::string spool_error(SpoolHandle handle) {
  SpoolHandleState* state = spool_handles().find(handle);
  return state ? state->error : std::string();
}

int64_t spool_last_job(SpoolHandle handle) {
  SpoolHandleState* state = spool_handles().find(handle);
  return state ? state->last_job : 0;
}

}  // namespace zelko::spool

using zelko::spool::JobSubmission;
using zelko::spool::spool_handles;
using zelko::spool::SpoolHandleState;

int spool_open(SpoolHandle* handle) {
  if (!handle || !zelko::services::service_db()) return 1;
  *handle = spool_handles().open(SpoolHandleState{});
  return 0;
}

// A job queued and never ended is withdrawn, unless a runner has taken it up already.
void spool_close(SpoolHandle handle) {
  SpoolHandleState* state = spool_handles().find(handle);
  if (state && state->queued != 0) {
    if (auto db = zelko::services::service_db()) {
      (void)zelko::spool::withdraw_job(**db, state->queued);
    }
  }
  spool_handles().close(handle);
}

int spool_begin_job(SpoolHandle handle, uint32_t site_unique, const SpoolJobHeader* header,
                    const char* tech_code, int /*reserved*/) {
  SpoolHandleState* state = spool_handles().find(handle);
  if (!state) return 1;
  using zelko::spool::failure;
  if (state->job) return failure(*state, "a job is already begun on this handle");
  if (!header || !tech_code) return failure(*state, "the job has no header or technologist code");
  auto db = zelko::services::service_db();
  if (!db) return failure(*state, db.message());
  auto site = zelko::services::load_site(**db, site_unique);
  if (!site) return failure(*state, site.message());
  if (site->type == SITE_TYPE_DISPLAY) {
    return failure(*state, "site \"" + site->name + "\" is a display: it takes no print job");
  }
  JobSubmission job;
  job.site = site_unique;
  job.description = zelko::spool::header_text(header->description, sizeof header->description);
  job.station = header->station_number;
  job.app_name = zelko::spool::header_text(header->app_name, sizeof header->app_name);
  job.module_id = zelko::spool::header_text(header->module_id, sizeof header->module_id);
  job.tech_code = zelko::spool::header_text(tech_code, 4);
  state->job = std::move(job);
  state->queued = 0;
  state->error.clear();
  return 0;
}

int spool_add_file(SpoolHandle handle, uint16_t kind, const void* record) {
  SpoolHandleState* state = spool_handles().find(handle);
  if (!state) return 1;
  using zelko::spool::failure;
  if (!state->job) return failure(*state, "no job is begun on this handle");
  if (state->queued != 0) return failure(*state, "the job already has its file");
  if (!record) return failure(*state, "the job record is missing");
  if (kind != JOB_KIND_REPORT_FILE) {
    return failure(*state, "job kind " + std::to_string(kind) +
                               " cannot be delivered; only kind 4, a report file");
  }
  ReportFileJob job;
  std::memcpy(&job, record, sizeof job);
  if (zelko::Status s = zelko::spool::check_report_file_job(job); !s) {
    return failure(*state, s.message());
  }
  // A runner of another account of a shared installation reads and removes it.
  if (zelko::Status s = zelko::db::current_installation()->share_data_file(job.path); !s) {
    return failure(*state, s.message());
  }
  const std::string path(*zelko::services::terminated_text(job.path, sizeof job.path));
  auto report = zelko::spool::read_report_file(path, zelko::db::current_installation()->temp_dir());
  if (!report) return failure(*state, report.message());
  state->job->kind = kind;
  state->job->record.assign(reinterpret_cast<const char*>(&job), sizeof job);
  state->job->path = path;
  state->job->report = std::move(*report);
  state->job->title = std::string(*zelko::services::terminated_text(job.title, sizeof job.title));
  auto db = zelko::services::service_db();
  if (!db) return failure(*state, db.message());
  auto id = zelko::spool::queue_job(**db, *state->job);
  if (!id) return failure(*state, id.message());
  state->queued = *id;
  state->last_job = *id;
  return 0;
}

// Ends the job; a job without a file is dropped. 0 only when the job was queued.
int spool_end_job(SpoolHandle handle) {
  SpoolHandleState* state = spool_handles().find(handle);
  if (!state) return 1;
  using zelko::spool::failure;
  if (!state->job) return failure(*state, "no job is begun on this handle");
  state->job.reset();
  if (std::exchange(state->queued, 0) == 0) {
    return failure(*state, "the job had no file and was dropped");
  }
  state->error.clear();
  return 0;
}
