// Texts of the administration commands (tech, site, doctor): arguments, given in UTF-8, as the
// code page 437 the installation stores, and the tables their list subcommands print.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/core/status.h"

namespace zelko::app {

// The argument as stored. Refused, naming what it is, when a character has no place in the
// code page or the text is not UTF-8.
Result<std::string> stored_text(std::string_view what, std::string_view utf8);

// Rows of UTF-8 cells, the first the heading, in columns two blanks apart; the last column is
// not padded. Every line ends with a newline.
std::string table_text(const std::vector<std::vector<std::string>>& rows);

}  // namespace zelko::app
