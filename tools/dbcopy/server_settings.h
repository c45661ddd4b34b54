// Pointing an installation's zelko.toml at its database on a server, after the copy: the
// [database] url and password file written into the text as `zelko init --database` writes
// them, everything else of the file kept as it is.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "host/core/settings.h"
#include "host/core/status.h"

namespace zelko::dbcopy {

// The file's text with the [database] table naming the server: its keys go into the table the
// file has, else a table is added at the end. Refused, the text unchanged, when the result would
// not read back as these settings (a url already in the file).
Result<std::string> text_on_server(std::string_view text, const core::DatabaseSettings& server,
                                   const std::string& source_name);

// Rewrites the file so: a new file of the same mode and owner, written to disk, then renamed
// over the old one, so that a reader sees the old settings or the new, never a part.
Status point_settings_at_server(const std::filesystem::path& file,
                                const core::DatabaseSettings& server);

}  // namespace zelko::dbcopy
