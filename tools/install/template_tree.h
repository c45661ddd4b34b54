// The installation template: the files every new installation starts with (screen libraries,
// the module's menu bar and help, host message texts), laid out as in an installation.
#pragma once

#include <filesystem>

#include "host/core/status.h"

namespace zelko::install {

// Copies every directory and regular file under `from` into `to`, which must exist. Links and
// other special files are refused, so a template cannot make an installation point elsewhere.
Status copy_template(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace zelko::install
