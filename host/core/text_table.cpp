/*
 * Makes two passes over the rows: the first finds how wide each column must be, the second pads
 * and joins the cells.
 */
#include "host/core/text_table.h"

#include <algorithm>

#include "host/core/cp437.h"

namespace zelko::core {

std::vector<std::string> table_lines(const std::vector<std::vector<std::string>>& rows,
                                     const std::set<size_t>& right_aligned) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], utf8_length(row[c]));
  }
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      const std::string blanks(widths[c] - utf8_length(row[c]), ' ');
      const bool last = c + 1 == row.size();
      if (right_aligned.count(c)) {
        line += blanks + row[c];
      } else {
        line += row[c];
        if (!last) line += blanks;
      }
      if (!last) line += "  ";
    }
    // Empty last cells can leave blanks at the end. In a line of nothing but blanks
    // find_last_not_of gives npos, npos + 1 wraps to 0, and erase(0) empties it.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace zelko::core
