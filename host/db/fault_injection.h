// The test hook's inner side (arm_fault in database.h): what a step consults before it runs.
// Internal to host/db.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "host/db/database.h"

#pragma GCC visibility push(hidden)

namespace zelko::db::detail {

// Set while a fault is armed: all a step looks at otherwise.
extern std::atomic<bool> faults_armed;

// The failure a step of this kind and SQL text must fail with, if any; runs the actions due, with
// the lock released, since they may use the database.
std::optional<Status> injected_fault(FaultPlan::Step step, std::string_view sql);

}  // namespace zelko::db::detail

#pragma GCC visibility pop
