/*
 * Lets tests make database steps fail on plan. arm_fault adds a plan to a process-wide list,
 * injected_fault counts the steps that match each plan and returns the error due, and
 * disarm_faults clears the list and the count. One mutex guards both, and faults_armed changes
 * under it.
 */
#include "host/db/fault_injection.h"

#include <mutex>
#include <utility>
#include <vector>

namespace zelko::db {
namespace detail {

std::atomic<bool> faults_armed{false};

namespace {

struct ArmedFault {
  FaultPlan plan;
  uint64_t seen = 0;
};
struct Faults {
  std::mutex mutex;
  std::vector<ArmedFault> armed;
  uint64_t fired = 0;
};

Faults& faults() {
  static Faults f;
  return f;
}

}  // namespace

std::optional<Status> injected_fault(FaultPlan::Step step, std::string_view sql) {
  std::vector<std::function<void()>> actions;
  std::optional<Status> error;
  {
    Faults& f = faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    for (ArmedFault& a : f.armed) {
      if (a.plan.step != step) continue;
      if (!a.plan.sql_contains.empty() && sql.find(a.plan.sql_contains) == std::string_view::npos)
        continue;
      const uint64_t seen = ++a.seen;
      // With nth 3, matches one and two pass and the third fires; a sticky plan fires on later
      // ones too.
      if (seen < a.plan.nth || (seen > a.plan.nth && !a.plan.sticky)) continue;
      ++f.fired;
      // Copied, because the call comes after the lock is released, when the plan may be gone.
      if (seen == a.plan.nth && a.plan.action) actions.push_back(a.plan.action);
      if (!a.plan.error.empty() && !error) {
        // A plan of kind kOk would otherwise build a success.
        error = Status::of(a.plan.kind == StatusKind::kOk ? StatusKind::kIoError : a.plan.kind,
                           "database: " + a.plan.error);
      }
    }
  }
  for (const std::function<void()>& action : actions) action();
  return error;
}

}  // namespace detail

void arm_fault(FaultPlan plan) {
  detail::Faults& f = detail::faults();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.armed.push_back(detail::ArmedFault{std::move(plan)});
  detail::faults_armed.store(true, std::memory_order_relaxed);
}

void disarm_faults() {
  detail::Faults& f = detail::faults();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.armed.clear();
  f.fired = 0;
  detail::faults_armed.store(false, std::memory_order_relaxed);
}

uint64_t faults_fired() {
  detail::Faults& f = detail::faults();
  std::lock_guard<std::mutex> lock(f.mutex);
  return f.fired;
}

}  // namespace zelko::db
