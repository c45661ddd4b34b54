/*
 * Finds the program's own file through /proc/self/exe and derives the other paths from it.
 */
#include "app/program_files.h"

#include "host/core/settings.h"

namespace zelko::app {

namespace fs = std::filesystem;

fs::path program_file() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("zelko") : self;
}

fs::path built_module_file() {
  // Two parents up drops the file name and its directory: /opt/z/bin/zelko gives /opt/z/lib/ and
  // the default module file name.
  return program_file().parent_path().parent_path() / "lib" / core::ModuleSettings{}.file;
}

std::optional<fs::path> installation_template() {
  const fs::path candidates[] = {
      program_file().parent_path().parent_path() / "share" / "zelko" / "install" / "demo",
      fs::path(ZELKO_SOURCE_DIR) / "install" / "demo",
  };
  std::error_code ec;
  for (const fs::path& dir : candidates) {
    if (fs::is_directory(dir, ec)) return dir;
  }
  return std::nullopt;
}

}  // namespace zelko::app
