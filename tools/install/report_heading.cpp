/*
 * Builds the heading file as one fixed-size block in memory, then writes it. The size is 2 + 8 x
 * 80 = 642 bytes, however many lines are given.
 */
#include "tools/install/report_heading.h"

#include <fstream>

namespace zelko::install {

Result<std::string> report_heading_bytes(const std::vector<std::string>& lines) {
  if (lines.size() > static_cast<size_t>(kHeadingLines)) {
    return Status::invalid("a report heading has at most " + std::to_string(kHeadingLines) +
                           " lines, not " + std::to_string(lines.size()));
  }
  std::string bytes;
  // The count is that of the lines given, not of the 8 stored: three lines give the bytes 3 and 0.
  bytes.push_back(static_cast<char>(lines.size() & 0xFF));
  bytes.push_back(static_cast<char>((lines.size() >> 8) & 0xFF));
  for (int i = 0; i < kHeadingLines; ++i) {
    std::string line = i < static_cast<int>(lines.size()) ? lines[i] : std::string();
    // Length is counted in bytes, which equals characters in code page 437.
    if (line.size() > static_cast<size_t>(kHeadingWidth)) {
      return Status::invalid("report heading line " + std::to_string(i + 1) + " is " +
                             std::to_string(line.size()) + " characters long; at most " +
                             std::to_string(kHeadingWidth) + " fit");
    }
    line.resize(kHeadingWidth, ' ');
    bytes += line;
  }
  return bytes;
}

Status write_report_heading(const std::filesystem::path& file,
                            const std::vector<std::string>& lines) {
  // Built before the file is opened, so a refused heading leaves an existing file as it was.
  auto bytes = report_heading_bytes(lines);
  if (!bytes) return bytes.status();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  out.close();
  if (!out) return Status::io_error(file.string() + ": cannot be written");
  return Status::ok();
}

}  // namespace zelko::install
