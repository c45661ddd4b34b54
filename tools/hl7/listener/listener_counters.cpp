#include "tools/hl7/listener/listener_counters.h"

#include <cstdio>

namespace zelko::hl7 {

std::string ListenerCounters::text() const {
  auto n = [](const std::atomic<uint64_t>& v) { return std::to_string(v.load()); };
  const uint64_t received = messages.load();
  const uint64_t batches = commits.load();
  char per_commit[32] = "0";
  if (batches > 0) {
    std::snprintf(per_commit, sizeof per_commit, "%.1f",
                  static_cast<double>(received) / static_cast<double>(batches));
  }
  return n(open) + (open == 1 ? " connection" : " connections") + " open (" + n(accepted) +
         " served; refused: " + n(not_allowed) + " not allowed, " + n(too_many) + " too many, " +
         n(tls_failed) + " TLS); " + std::to_string(received) +
         (received == 1 ? " message" : " messages") + ": " + n(stored) + " stored, " +
         n(already_stored) + " stored already, " + n(not_results) + " not results, " + n(refused) +
         " refused; answered " + n(answered_aa) + " AA, " + n(answered_ae) + " AE, " +
         n(answered_ar) + " AR; " + n(too_large) + " too large; " + n(skipped_bytes) +
         " bytes outside frames; " + std::to_string(batches) + " commits (" + per_commit +
         " messages each)";
}

}  // namespace zelko::hl7
