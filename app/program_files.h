// Files the program ships with, found from where the running program lies: the built module
// and the installation template.
#pragma once

#include <filesystem>
#include <optional>

namespace zelko::app {

// The running program's own file.
std::filesystem::path program_file();
// The module built with this program: <program's directory>/../lib/ZELKO.so.
std::filesystem::path built_module_file();
// The template copied into new installations: <program's directory>/../share/zelko/install/demo
// for an installed program, else the source tree the program was built from.
std::optional<std::filesystem::path> installation_template();

}  // namespace zelko::app
