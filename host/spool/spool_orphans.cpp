/*
 * Clears an installation's TEMP directory of files that the spool queue no longer accounts for.
 * The queue is read first, giving the file names its jobs hold and the ids being delivered; then
 * the directory is walked and a plain file goes only if neither set covers it and it is old
 * enough. The file name format ties the two halves together: delivery_file_name writes it and
 * delivery_file_job reads the job id back out of it.
 */
#include "host/spool/spool_orphans.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <set>

#include "host/spool/spool_queue.h"

namespace zelko::spool {
namespace {

// The job a delivery file belongs to, or 0 for any other name.
int64_t delivery_file_job(const std::string& name) {
  // SPOOL12-3.LST gives 12; SPOOL12.LST gives 0, because the digits must be followed by a hyphen.
  const std::string prefix = kDeliveryFilePrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  int64_t job = 0;
  size_t at = prefix.size();
  for (; at < name.size() && name[at] >= '0' && name[at] <= '9'; ++at) {
    job = job * 10 + (name[at] - '0');
    // Stopping above 2^53 keeps the next multiplication by ten well inside 64 bits, however many
    // digits a name has.
    if (job > (int64_t{1} << 53)) return 0;
  }
  return at < name.size() && name[at] == '-' ? job : 0;
}

std::string size_text(uintmax_t bytes) {
  char text[32];
  if (bytes >= 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  } else if (bytes >= 1024) {
    // Kilobytes are rounded up: 1025 bytes read as 2 KB.
    std::snprintf(text, sizeof text, "%ju KB", (bytes + 1023) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%ju byte%s", bytes, bytes == 1 ? "" : "s");
  }
  return text;
}

}  // namespace

// Job 12, attempt 3 and ".LST" give SPOOL12-3.LST. Change the format only together with
// delivery_file_job, or the file of a running delivery is no longer recognised as one.
std::string delivery_file_name(int64_t job, int attempt, const char* extension) {
  return kDeliveryFilePrefix + std::to_string(job) + "-" + std::to_string(attempt) + extension;
}

Result<std::vector<LeftOverFile>> remove_left_over_files(db::Database& db,
                                                         const std::filesystem::path& temp_dir,
                                                         uint32_t max_age) {
  // Jobs in every state are listed, so a done or failed job protects its file until it is purged.
  // A job queued or claimed after this point is in neither set, and only the age check below keeps
  // its new file.
  auto jobs = list_jobs(db);
  if (!jobs) return jobs.status();
  std::set<std::string> named;
  std::set<int64_t> delivering;
  for (const SpoolJob& job : *jobs) {
    // Only bare names are compared later, so a path in another directory must not protect a file
    // in TEMP that happens to share its name.
    if (!job.path.empty() && lies_in_directory(job.path, temp_dir)) {
      named.insert(std::filesystem::path(job.path).lexically_normal().filename().string());
    }
    if (job.state == JobState::kDelivering) delivering.insert(job.id);
  }
  std::vector<LeftOverFile> removed;
  std::error_code ec;
  std::filesystem::directory_iterator it(temp_dir, ec);
  if (ec) return Status::io_error(temp_dir.string() + " cannot be read: " + ec.message());
  const std::time_t now = std::time(nullptr);
  // When increment fails, the iterator becomes the end iterator, so the loop stops and the error
  // is picked up after it.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path path = it->path();
    const std::string name = path.filename().string();
    struct stat st {};
    // lstat does not follow links, so a link fails the regular-file test even when it points to a
    // plain file.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (named.count(name) || delivering.count(delivery_file_job(name))) continue;
    // A file exactly max_age old stays, and so does one stamped in the future, whose age is
    // negative.
    if (now - st.st_mtime <= static_cast<std::time_t>(max_age)) continue;
    // A file that cannot be removed is left out of the result and the walk goes on; ec is kept for
    // the walk itself.
    std::error_code not_removed;
    if (std::filesystem::remove(path, not_removed)) {
      // An age of 5400 seconds is reported as 2 hours, 5399 as 1.
      removed.push_back({name, static_cast<uintmax_t>(st.st_size),
                         // To the nearest hour: time() may run a moment behind the clock
                         // that stamped the file.
                         static_cast<uint32_t>((now - st.st_mtime + 1800) / 3600)});
    }
  }
  if (ec) return Status::io_error(temp_dir.string() + " cannot be read: " + ec.message());
  return removed;
}

std::string left_over_text(const LeftOverFile& file) {
  return file.name + " (" + size_text(file.bytes) + ", written " + std::to_string(file.hours) +
         (file.hours == 1 ? " hour" : " hours") + " ago)";
}

}  // namespace zelko::spool
