// Tables of UTF-8 text as the administration commands print them (`zelko tech list`, `zelko spool
// list`, ...): columns two blanks apart, each as wide as its widest cell.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace zelko::core {

// One line per row, without line ends. Cells line up on the left, those of the right-aligned
// columns on the right; a row's last cell is not padded and no line ends in blanks. Rows may
// have fewer cells than others.
std::vector<std::string> table_lines(const std::vector<std::vector<std::string>>& rows,
                                     const std::set<size_t>& right_aligned = {});

}  // namespace zelko::core
