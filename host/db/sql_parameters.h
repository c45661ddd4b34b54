// SQL written for both backends numbers its parameters ?1, ?2 ... (or ?, counted in order, as
// SQLite does); the server wants $1, $2 ... This turns the one into the other, leaving quoted
// texts, quoted names and comments alone. For the server backend (and its unit test).
#pragma once

#include <string>
#include <string_view>

namespace zelko::db::detail {

struct NumberedSql {
  std::string text;    // with $n parameters
  int parameters = 0;  // the highest parameter number
};

NumberedSql number_parameters(std::string_view sql);

// Whether the statement only reads: a SELECT (or VALUES, WITH ... SELECT) that locks no rows.
bool reads_only(std::string_view sql);

}  // namespace zelko::db::detail
