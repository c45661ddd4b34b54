// DATA/rephead.dat, the heading lines printed at the top of every report page: a 16-bit value
// (the number of lines, low byte first) and 8 lines of 80 characters, blank-padded, with no
// line ends.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/core/status.h"

namespace zelko::install {

inline constexpr int kHeadingLines = 8;
inline constexpr int kHeadingWidth = 80;
inline constexpr const char* kHeadingFile = "rephead.dat";

// The file's bytes for up to 8 lines of code page 437 text; a longer line or a ninth line is
// refused, never cut.
Result<std::string> report_heading_bytes(const std::vector<std::string>& lines);
Status write_report_heading(const std::filesystem::path& file,
                            const std::vector<std::string>& lines);

}  // namespace zelko::install
