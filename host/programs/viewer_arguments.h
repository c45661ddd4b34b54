// The argument text of a display entry, as the report module writes it for the report viewer:
// the site's unique id as 8 hexadecimal digits, a blank, the job kind in decimal, a blank, and
// for kind 4 the report file's path, a blank and the title in double quotes. The whole text is
// at most 120 characters; a longer one was cut there and its last character replaced by a
// closing quote, so the title (or even the path) may be shorter than it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/core/status.h"

namespace zelko::programs {

inline constexpr int kReportFileKind = 4;
inline constexpr size_t kArgumentsMax = 120;

struct ViewerArguments {
  uint32_t site = 0;
  int kind = 0;
  std::string path;   // kind 4 only
  std::string title;  // kind 4 only; may be empty
  bool cut = false;   // the text has the length of a cut one: its end may be missing
};

// Reads the text. A path may hold blanks, and so may the title; when the text could be split
// in more than one place, the first split whose path names an existing file wins (file_exists,
// when given), else the first. Errors say what is missing or wrong, and where.
Result<ViewerArguments> parse_viewer_arguments(
    std::string_view text, const std::function<bool(const std::string&)>& file_exists = {});

}  // namespace zelko::programs
