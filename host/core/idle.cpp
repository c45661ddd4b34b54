/*
 * Keeps plain function pointers in a function-local static, built on first use, and calls them in
 * the order they were added.
 */
#include "host/core/idle.h"

#include <algorithm>
#include <vector>

namespace zelko::core {
namespace {
std::vector<IdleHook>& hooks() {
  static std::vector<IdleHook> list;
  return list;
}
}  // namespace

void add_idle_hook(IdleHook hook) {
  auto& list = hooks();
  if (std::find(list.begin(), list.end(), hook) == list.end()) list.push_back(hook);
}

void run_idle_hooks() {
  for (IdleHook hook : hooks()) hook();
}

}  // namespace zelko::core
