#include "app/admin_text.h"

#include <algorithm>

#include "host/core/cp437.h"

namespace zelko::app {
namespace {

size_t shown_width(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

Result<std::string> stored_text(std::string_view what, std::string_view utf8) {
  std::string stored = core::utf8_to_cp437(utf8);
  // The conversion turns what it cannot store into '?': only a text that comes back as it went
  // in was stored whole.
  if (core::cp437_to_utf8(stored) != utf8) {
    return Status::error(std::string(what) + " \"" + std::string(utf8) +
                         "\" holds a character the installation cannot store (it keeps code "
                         "page 437: letters, digits, the usual signs and accented Latin letters)");
  }
  return stored;
}

std::string table_text(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], shown_width(row[i]));
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line += std::string(widths[i] - shown_width(row[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

}  // namespace zelko::app
