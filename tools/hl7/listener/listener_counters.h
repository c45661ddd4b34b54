// What a results listener has done since it started, counted as it goes by all its threads, and
// said in one line on SIGUSR1 and when it stops. Used by the listener and `zelko import hl7
// --listen`.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace zelko::hl7 {

struct ListenerCounters {
  std::atomic<uint64_t> open{0};         // connections open now
  std::atomic<uint64_t> accepted{0};     // connections served
  std::atomic<uint64_t> not_allowed{0};  // refused: the address is not in listener.allow
  std::atomic<uint64_t> too_many{0};     // refused: listener.max_connections were open
  std::atomic<uint64_t> tls_failed{0};   // refused: the TLS handshake failed
  std::atomic<uint64_t> messages{0};     // messages received whole
  std::atomic<uint64_t> stored{0};
  std::atomic<uint64_t> already_stored{0};
  std::atomic<uint64_t> not_results{0};
  std::atomic<uint64_t> refused{0};      // kept for `zelko import problems`, or not kept
  std::atomic<uint64_t> answered_aa{0};  // application acknowledgements (AA or CA alike)
  std::atomic<uint64_t> answered_ae{0};
  std::atomic<uint64_t> answered_ar{0};
  std::atomic<uint64_t> too_large{0};      // frames over the size limit
  std::atomic<uint64_t> skipped_bytes{0};  // outside any frame
  std::atomic<uint64_t> commits{0};        // batches written, each one commit
  std::atomic<uint64_t> syncs{0};          // syncs of the journal, each for the commits before it

  // "2 connections open (15 served, refused: 1 not allowed, 0 too many, 0 TLS); 1200 messages:
  // 1180 stored, ..."
  std::string text() const;
};

}  // namespace zelko::hl7
