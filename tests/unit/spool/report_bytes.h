// Report files as the module writes them, for the spool tests: the start byte, page headings
// (133 4 0 132 129 and the heading lines), body lines ending in 129, page ends.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zelko::testing {

class ReportBytes {
 public:
  ReportBytes() { bytes_.push_back(static_cast<char>(132)); }

  ReportBytes& heading(std::initializer_list<std::string_view> lines) {
    bytes_ += "\x85\x04";
    bytes_.push_back('\0');
    bytes_ += "\x84\x81";
    for (std::string_view line : lines) this->line(line);
    return *this;
  }
  ReportBytes& line(std::string_view text) {
    bytes_ += text;
    bytes_.push_back(static_cast<char>(129));
    return *this;
  }
  ReportBytes& page_end() {
    bytes_.push_back(static_cast<char>(130));
    return *this;
  }
  ReportBytes& raw(std::string_view bytes) {
    bytes_ += bytes;
    return *this;
  }
  const std::string& str() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace zelko::testing
