// Files left over in the installation's TEMP: report files of a report that was killed or whose
// --out failed, files a spool runner rendered for a delivery and did not live to remove. A file
// is left over when no job of the queue names it, it is not the delivery file of a job being
// delivered now, and it was last written longer ago than the installation's spool.orphan_hours.
// `zelko spool purge` and the spool runners (when they start, then once an hour) remove them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/db/database.h"

namespace zelko::spool {

// A spool runner's delivery files are named SPOOL<job>-<attempt> and an extension.
inline constexpr const char* kDeliveryFilePrefix = "SPOOL";
std::string delivery_file_name(int64_t job, int attempt, const char* extension);

struct LeftOverFile {
  std::string name;  // in TEMP
  uintmax_t bytes = 0;
  uint32_t hours = 0;  // since it was last written
};

// Removes the plain files directly in temp_dir that are left over, older than max_age seconds
// by the system clock, and says which. Links, directories and files of others are left alone.
Result<std::vector<LeftOverFile>> remove_left_over_files(db::Database& db,
                                                         const std::filesystem::path& temp_dir,
                                                         uint32_t max_age);

// "Z0000012.LST (10.4 MB, written 30 hours ago)".
std::string left_over_text(const LeftOverFile& file);

}  // namespace zelko::spool
