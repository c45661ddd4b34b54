/*
 * Sends one job record to a site, either by pushing a program entry for the user's display or by
 * adding the record to a spool job. DispatchReport packs a path and title into the shared
 * report_file_job and passes it to DispatchToSite, which also takes ready-made records of other
 * kinds. DispatchToSite reads the site's type and picks ShowOnDisplay or QueueForSpooler. A null
 * record, an overlong path or a site that cannot be selected gives DISPATCH_FAILED before either
 * route starts.
 */
#include "module/routing/dispatch.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "module/entry/module_state.h"
#include "module/form/program_entry.h"

ReportFileJob report_file_job;

namespace {

enum { ARGUMENTS_LENGTH = 120, VALUE_LIST_LENGTH = 15 };

// Copies the value out as bytes, so a field may sit at an offset that does not suit its type, such
// as the 32-bit values at offset 6.
template <typename T>
T Read(const void* record, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
  return value;
}

// Appends text to the entry's argument text, never past its 120 characters.
void Append(FileListEntry& entry, const char* text) {
  const size_t used = strnlen(entry.arguments, ARGUMENTS_LENGTH);
  std::snprintf(entry.arguments + used, sizeof entry.arguments - used, "%s", text);
}

// Kinds 2 and 12: the 32-bit values from offset 6 up to the first 0, each as "%lX".
void AppendValueList(char* work, size_t size, const void* record) {
  // With 15 values of 4 bytes the list covers bytes 6 to 65, which is why kinds 2 and 12 have
  // their next field at 66. The bound ends a list that has no 0.
  for (int k = 0; k < VALUE_LIST_LENGTH; ++k) {
    const uint32_t value = Read<uint32_t>(record, 6 + 4 * static_cast<size_t>(k));
    if (value == 0) break;
    const size_t used = strnlen(work, size - 1);
    std::snprintf(work + used, size - used, "%lX", static_cast<unsigned long>(value));
  }
}

// Turns a record into text by fixed byte offsets, so the record must be as long as its kind reads.
// A kind without a case leaves work empty, and then only the site and kind reach the entry.
void FormatKindArguments(char* work, size_t size, uint16_t kind, const void* record) {
  work[0] = '\0';
  switch (kind) {
    case JOB_KIND_REPORT_FILE: {
      const ReportFileJob* job = static_cast<const ReportFileJob*>(record);
      std::snprintf(work, size, "%.*s \"%.*s\"", static_cast<int>(sizeof job->path), job->path,
                    static_cast<int>(sizeof job->title), job->title);
      break;
    }
    case 1:
      std::snprintf(work, size, "%ld %d %d %.8s", static_cast<long>(Read<int32_t>(record, 0)),
                    Read<int16_t>(record, 4), Read<int16_t>(record, 6),
                    static_cast<const char*>(record) + 8);
      break;
    case 2:
      std::snprintf(work, size, "%ld %d %d %.8s ", static_cast<long>(Read<int32_t>(record, 0)),
                    Read<int16_t>(record, 4), Read<int16_t>(record, 66),
                    static_cast<const char*>(record) + 68);
      AppendValueList(work, size, record);
      break;
    // Kind 1 with a 32-bit value put in at offset 6, which moves the last number to 10 and the
    // text to 12.
    case 11:
      std::snprintf(work, size, "%ld %d %ld %d %.8s", static_cast<long>(Read<int32_t>(record, 0)),
                    Read<int16_t>(record, 4), static_cast<long>(Read<int32_t>(record, 6)),
                    Read<int16_t>(record, 10), static_cast<const char*>(record) + 12);
      break;
    case 12:
      std::snprintf(work, size, "%ld %d %ld %d %.8s ", static_cast<long>(Read<int32_t>(record, 0)),
                    Read<int16_t>(record, 4), static_cast<long>(Read<int32_t>(record, 66)),
                    Read<int16_t>(record, 70), static_cast<const char*>(record) + 72);
      AppendValueList(work, size, record);
      break;
    default:
      break;
  }
}

int ShowOnDisplay(uint32_t site, uint16_t kind, const void* record) {
  FileListEntry entry;
  FillProgram(&entry, "USER", "GENUSER", "TEXTDISP");
  std::snprintf(entry.arguments, sizeof entry.arguments, "%.8lX %d ",
                static_cast<unsigned long>(site), kind);
  char work[512];
  FormatKindArguments(work, sizeof work, kind, record);
  const size_t prefix = strnlen(entry.arguments, ARGUMENTS_LENGTH);
  // A site of 0x1234 and a one-digit kind make a prefix of 11 characters (8 hex digits, a blank,
  // the kind, a blank). That leaves 109 for path and title; 110 or more are cut here.
  if (kind == JOB_KIND_REPORT_FILE && prefix + std::strlen(work) > ARGUMENTS_LENGTH) {
    // Cut to exactly 120 characters, still ending in the title's closing quote.
    std::memcpy(entry.arguments + prefix, work, ARGUMENTS_LENGTH - prefix);
    entry.arguments[ARGUMENTS_LENGTH - 1] = '"';
    entry.arguments[ARGUMENTS_LENGTH] = '\0';
  } else {
    Append(entry, work);
  }
  filelist_push(&entry);
  return DISPATCH_SHOWN;
}

int QueueForSpooler(uint32_t site, uint16_t kind, const void* record) {
  SpoolHandle spool = 0;
  if (spool_open(&spool) != 0) return DISPATCH_FAILED;

  SpoolJobHeader header;
  std::memset(header.description, ' ', sizeof header.description);
  header.station_number = static_cast<uint32_t>(host_station_number());
  std::memset(header.app_name, ' ', sizeof header.app_name);
  if (const char* app = host_app_name()) {
    // A shorter name keeps the blanks after it and a longer one is cut; no terminator is stored.
    std::memcpy(header.app_name, app, strnlen(app, sizeof header.app_name));
  }
  std::memcpy(header.module_id, "Zelko   ", sizeof header.module_id);
  char tech_code[4] = {' ', ' ', ' ', ' '};
  if (host_context != nullptr && host_context->technologist != nullptr) {
    std::memcpy(tech_code, host_context->technologist->tech_code, sizeof tech_code);
  }

  // spool_end_job is owed only to a job that began, whatever adding the file returned, while
  // spool_close is due in both cases.
  int status = spool_begin_job(spool, site, &header, tech_code, 0);
  if (status == 0) {
    status = spool_add_file(spool, kind, record);
    spool_end_job(spool);
  }
  spool_close(spool);
  if (status == 0) return DISPATCH_QUEUED;
  // A report file that could not be put into a job is deleted here, so after this failure the
  // caller cannot send the same path again.
  if (kind == JOB_KIND_REPORT_FILE) {
    const ReportFileJob* job = static_cast<const ReportFileJob*>(record);
    unlink(job->path);
  }
  return DISPATCH_FAILED;
}

// A kind-4 record whose path does not end inside its 80 bytes names no file it is safe to
// hand on or delete.
bool PathFits(const char* path) {
  return strnlen(path, sizeof report_file_job.path) < sizeof report_file_job.path;
}

}  // namespace

int DispatchReport(uint32_t site, const char* path, const char* title) {
  // Cleared before the path is checked, so a refused call leaves an empty record, and path and
  // title must not point into report_file_job.
  std::memset(&report_file_job, 0, sizeof report_file_job);
  // A path cut to fit could name another file; such a report is refused, never cut.
  if (path == nullptr || !PathFits(path)) return DISPATCH_FAILED;
  std::memcpy(report_file_job.path, path, std::strlen(path) + 1);
  std::snprintf(report_file_job.title, sizeof report_file_job.title, "%s",
                title != nullptr ? title : "");
  return DispatchToSite(site, JOB_KIND_REPORT_FILE, &report_file_job);
}

int DispatchToSite(uint32_t site, uint16_t kind, const void* record) {
  if (record == nullptr) return DISPATCH_FAILED;
  // Checked here too because callers may come directly with their own record; the formatting and
  // the unlink further on rely on a path that ends.
  if (kind == JOB_KIND_REPORT_FILE && !PathFits(static_cast<const ReportFileJob*>(record)->path)) {
    return DISPATCH_FAILED;
  }
  SiteHandle sites = 0;
  if (site_open(&sites) != 0) return DISPATCH_FAILED;
  if (site_select(sites, site) != 0) {
    site_close(sites);
    return DISPATCH_FAILED;
  }
  unsigned char type = 0;
  unsigned char details[SITE_DETAILS_LENGTH];
  site_get_info(sites, &type, details);
  site_close(sites);
  if (type == SITE_TYPE_DISPLAY) return ShowOnDisplay(site, kind, record);
  return QueueForSpooler(site, kind, record);
}
