/*
 * Walks the template tree once, parents before their contents, and recreates each entry at the
 * same relative path under the target. The first error ends the walk, and what was already copied
 * stays.
 */
#include "tools/install/template_tree.h"

namespace zelko::install {

namespace fs = std::filesystem;

Status copy_template(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::is_directory(from, ec)) {
    return Status::invalid(from.string() + ": the installation template is not a directory");
  }
  fs::recursive_directory_iterator it(from, fs::directory_options::none, ec);
  if (ec) return Status::io_error(from.string() + ": " + ec.message());
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return Status::io_error(from.string() + ": " + ec.message());
    // With `from` as /t, the entry /t/a/b gives a/b.
    const fs::path relative = it->path().lexically_relative(from);
    const fs::path target = to / relative;
    // Does not follow links, so a link to a file or directory reaches the refusal below.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return Status::io_error(it->path().string() + ": " + ec.message());
    if (fs::is_directory(status)) {
      fs::create_directories(target, ec);
    } else if (fs::is_regular_file(status)) {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
    } else {
      return Status::invalid(it->path().string() +
                             ": only directories and plain files may be in the template");
    }
    if (ec) return Status::io_error(target.string() + ": " + ec.message());
  }
  // A failed increment makes `it` the end iterator, so the loop exits and its error is seen only
  // here.
  if (ec) return Status::io_error(from.string() + ": " + ec.message());
  return Status::ok();
}

}  // namespace zelko::install
