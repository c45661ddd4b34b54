// A report file the module wrote, read back: the one way the viewer, the spool runner and
// `zelko report` read a report. Only a plain file directly inside the installation's TEMP is
// read, opened without following a link (one put in a report's place is refused), at most
// kLargestReport bytes. Every byte must be a character of a report or a control of the format
// (report_render.h): a report never holds a control character, so one is damage. The structure
// is checked as read_report does, incomplete reports included.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "host/core/settings.h"
#include "host/core/status.h"
#include "host/spool/report_render.h"

namespace zelko::spool {

inline constexpr size_t kLargestReport = 64u * 1024 * 1024;

struct LoadedReport {
  std::string bytes;  // the file as it is, for the renderings that work on it (render_raw)
  ReportDocument document;
};

// Reads the report file at path, which must lie in temp_dir, and splits it into pages with the
// printer set-up's heading start. Errors begin with the path and say what is wrong.
Result<LoadedReport> load_report_file(const std::filesystem::path& path,
                                      const std::filesystem::path& temp_dir,
                                      const core::PrintSettings& setup);

// The report file's bytes as they are, read as load_report_file reads them (in temp_dir, no
// link, at most kLargestReport bytes), for a copy that travels with a spool job.
Result<std::string> read_report_file(const std::filesystem::path& path,
                                     const std::filesystem::path& temp_dir);

// A report's bytes kept elsewhere (a spool job's copy), checked as a file is; errors begin with
// the name given (the file's path as it was queued).
Result<LoadedReport> load_report_bytes(const std::string& name, std::string bytes,
                                       const core::PrintSettings& setup);

}  // namespace zelko::spool
