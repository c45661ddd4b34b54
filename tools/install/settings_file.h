// The zelko.toml that `zelko init` writes: every setting of host/core/settings.h with its value
// and a comment saying what it does, so that an administrator can edit the file by hand.
#pragma once

#include <string>

#include "host/core/settings.h"

namespace zelko::install {

// The file's text for these settings. Reading it back with core::parse_settings gives the same
// values.
std::string settings_file_text(const core::Settings& settings);

// The [database] table naming a server, with its comment, as `zelko init --database` writes it.
std::string database_table_text(const core::DatabaseSettings& db);

// A TOML basic string (in double quotes) holding the text.
std::string toml_quoted(std::string_view text);

}  // namespace zelko::install
