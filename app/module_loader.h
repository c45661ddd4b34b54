// Loads the report module the way a host does: dlopen with every symbol bound at once, then its
// one entry point Appstart.
#pragma once

#include <filesystem>
#include <memory>

#include "host/core/status.h"
#include "platform/host_context.h"

namespace zelko::app {

class LoadedModule {
 public:
  // Fails with a message naming the file when it is missing, cannot be loaded (a missing host
  // symbol, not a shared library) or has no Appstart.
  static Result<std::unique_ptr<LoadedModule>> load(const std::filesystem::path& file);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  AppstartFn appstart() const { return appstart_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  LoadedModule() = default;
  void* handle_ = nullptr;
  AppstartFn appstart_ = nullptr;
  std::filesystem::path file_;
};

}  // namespace zelko::app
