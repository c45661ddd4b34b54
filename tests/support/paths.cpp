// Where the tests find the source tree and the build tree.
#include "tests/support/paths.h"

namespace zelko::testing {

const char* source_dir() { return ZELKO_SOURCE_DIR; }
const char* binary_dir() { return ZELKO_BINARY_DIR; }

std::filesystem::path zelko_program() { return std::filesystem::path(binary_dir()) / "bin/zelko"; }
std::filesystem::path built_module() {
  return std::filesystem::path(binary_dir()) / "lib/ZELKO.so";
}
std::filesystem::path installation_template() {
  return std::filesystem::path(source_dir()) / "install/demo";
}

}  // namespace zelko::testing
