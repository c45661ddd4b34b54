// The handle tables of the host services (sites, catalogue, spooler): opaque 32-bit handles,
// each with its own state, living for one installation generation. A handle of an installation
// that has since been replaced is unknown, never another handle's state.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "host/db/installation.h"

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
    // A handle opened and closed for every record reuses the node of the last one closed.
    if (!spare_.empty()) {
      spare_.key() = handle;
      spare_.mapped() = std::move(state);
      states_.insert(std::move(spare_));
    } else {
      states_.emplace(handle, std::move(state));
    }
    return handle;
  }

  // Null when the handle is unknown or belongs to an earlier installation. Calls come in runs
  // on one handle, so the last one found is kept at hand.
  State* find(uint32_t handle) {
    sync();
    if (handle == last_handle_ && last_state_) return last_state_;
    auto it = states_.find(handle);
    if (it == states_.end()) return nullptr;
    last_handle_ = handle;
    last_state_ = &it->second;
    return last_state_;
  }

  bool close(uint32_t handle) {
    sync();
    if (handle == last_handle_) forget_last();
    auto node = states_.extract(handle);
    if (node.empty()) return false;
    // The state's resources go now; only the node is kept for the next open.
    node.mapped() = State{};
    spare_ = std::move(node);
    return true;
  }

  // Calls visit with the state of every handle open in the current installation.
  template <typename Visit>
  void for_each(Visit visit) {
    sync();
    for (auto& entry : states_) visit(entry.second);
  }

  // Handles open in the current installation.
  size_t open_count() {
    sync();
    return states_.size();
  }

 private:
  void sync() {
    const uint64_t now = db::installation_generation();
    if (now != generation_) {
      forget_last();
      states_.clear();
      spare_ = {};
      generation_ = now;
    }
  }

  void forget_last() {
    last_handle_ = 0;
    last_state_ = nullptr;
  }

  using Map = std::unordered_map<uint32_t, State>;

  uint32_t tag_;
  uint32_t counter_ = 0;
  uint64_t generation_ = 0;
  Map states_;
  typename Map::node_type spare_;
  uint32_t last_handle_ = 0;
  State* last_state_ = nullptr;
};

}  // namespace zelko::services
