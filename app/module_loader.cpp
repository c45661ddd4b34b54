/*
 * Checks that the path is a plain file, opens it with dlopen and looks up its entry point. The
 * resulting object owns the library handle, and its destructor closes it.
 */
#include "app/module_loader.h"

#include <dlfcn.h>

namespace zelko::app {

namespace fs = std::filesystem;

Result<std::unique_ptr<LoadedModule>> LoadedModule::load(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    return Status::not_found(file.string() +
                             ": the module file is missing; copy the built module there "
                             "(make demo refreshes the demo installation's copy)");
  }
  if (!fs::is_regular_file(file, ec)) {
    return Status::invalid(file.string() + ": the module file is not a plain file");
  }
  dlerror();
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return Status::invalid(file.string() +
                           ": the module cannot be loaded: " + (why ? why : "unknown reason"));
  }
  dlerror();
  void* symbol = dlsym(handle, "Appstart");
  if (!symbol) {
    // No LoadedModule owns the handle yet, so this path must close it itself.
    dlclose(handle);
    return Status::invalid(file.string() +
                           ": not a report module: it has no entry point named Appstart");
  }
  std::unique_ptr<LoadedModule> module(new LoadedModule());
  module->handle_ = handle;
  // The pointer leads into the library's code, so it must not be called once this object is
  // destroyed.
  module->appstart_ = reinterpret_cast<AppstartFn>(symbol);
  module->file_ = file;
  return module;
}

LoadedModule::~LoadedModule() {
  if (handle_) dlclose(handle_);
}

}  // namespace zelko::app
