// Where the tests find the source tree, the build tree and the programs built in it.
#pragma once

#include <filesystem>

namespace zelko::testing {

const char* source_dir();
const char* binary_dir();
// The `zelko` program of this build.
std::filesystem::path zelko_program();
// The module library of this build (ZELKO.so), as `zelko init` installs it.
std::filesystem::path built_module();
// The installation template every new installation starts from.
std::filesystem::path installation_template();

}  // namespace zelko::testing
