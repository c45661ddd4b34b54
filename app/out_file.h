// Files the commands write with --out: the whole text or nothing.
#pragma once

#include <string>

#include "host/core/status.h"

namespace zelko::app {

// Writes the text beside the file, then puts it in the file's place, so that a failure leaves an
// older file whole. Readable by its owner only: a report names patients.
Status write_out_file(const std::string& path, const std::string& text);

}  // namespace zelko::app
