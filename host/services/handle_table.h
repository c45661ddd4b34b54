// The handle tables of the host services (sites, catalogue, spooler): opaque 32-bit handles,
// each with its own state, living for one installation generation. A handle of an installation
// that has since been replaced is unknown, never another handle's state.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "host/core/installation.h"

namespace zelko::services {

template <typename State>
class HandleTable {
 public:
  // tag goes into the high byte, so that a handle given to the wrong service is unknown there.
  explicit HandleTable(uint8_t tag) : tag_(static_cast<uint32_t>(tag) << 24) {}

  uint32_t open(State state) {
    sync();
    uint32_t handle;
    do {
      counter_ = (counter_ + 1) & 0x00FFFFFFu;
      handle = tag_ | counter_;
    } while (counter_ == 0 || states_.count(handle) != 0);
    states_.emplace(handle, std::move(state));
    return handle;
  }

  // Null when the handle is unknown or belongs to an earlier installation.
  State* find(uint32_t handle) {
    sync();
    auto it = states_.find(handle);
    return it == states_.end() ? nullptr : &it->second;
  }

  bool close(uint32_t handle) {
    sync();
    return states_.erase(handle) != 0;
  }

  // Handles open in the current installation.
  size_t open_count() {
    sync();
    return states_.size();
  }

 private:
  void sync() {
    const uint64_t now = core::installation_generation();
    if (now != generation_) {
      states_.clear();
      generation_ = now;
    }
  }

  uint32_t tag_;
  uint32_t counter_ = 0;
  uint64_t generation_ = 0;
  std::unordered_map<uint32_t, State> states_;
};

}  // namespace zelko::services
