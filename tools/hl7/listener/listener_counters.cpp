/*
 * Puts the counters into one line of text. The threads go on counting meanwhile, so the figures
 * are read one after another and need not add up exactly.
 */
#include "tools/hl7/listener/listener_counters.h"

#include <cstdio>

namespace zelko::hl7 {

std::string ListenerCounters::text() const {
  auto n = [](const std::atomic<uint64_t>& v) { return std::to_string(v.load()); };
  // These three are read once each, so that a total and the average made from it agree within the
  // line.
  const uint64_t received = messages.load();
  const uint64_t batches = commits.load();
  const uint64_t synced = syncs.load();
  // Messages per batch or sync, to one decimal: 1200 messages in 80 commits give "15.0". With a
  // count of zero it stays "0" and nothing is divided.
  auto per = [received](uint64_t count) {
    char text[32] = "0";
    if (count > 0) {
      std::snprintf(text, sizeof text, "%.1f",
                    static_cast<double>(received) / static_cast<double>(count));
    }
    return std::string(text);
  };
  return n(open) + (open == 1 ? " connection" : " connections") + " open (" + n(accepted) +
         " served; refused: " + n(not_allowed) + " not allowed, " + n(too_many) + " too many, " +
         n(tls_failed) + " TLS); " + std::to_string(received) +
         (received == 1 ? " message" : " messages") + ": " + n(stored) + " stored, " +
         n(already_stored) + " stored already, " + n(not_results) + " not results, " + n(refused) +
         " refused; answered " + n(answered_aa) + " AA, " + n(answered_ae) + " AE, " +
         n(answered_ar) + " AR; " + n(too_large) + " too large; " + n(skipped_bytes) +
         " bytes outside frames; " + std::to_string(batches) + " commits (" + per(batches) +
         " messages each), " + std::to_string(synced) + " journal syncs (" + per(synced) +
         " messages each)";
}

}  // namespace zelko::hl7
