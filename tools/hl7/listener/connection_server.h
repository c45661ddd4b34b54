// One connection of the results listener, on a thread of its own from its first byte to its
// close: frames are cut from what arrives, each message is prepared here, stored through the
// commit queue and answered once it is on disk; then the next. Used by the listener.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "host/core/settings.h"
#include "tools/hl7/importer.h"
#include "tools/hl7/listener/listener_counters.h"

namespace zelko::hl7 {

class CommitQueue;
class TlsServer;

// What every connection of a listener shares.
struct ConnectionShared {
  const Importer& importer;  // prepare() only, which any thread may call
  CommitQueue& queue;
  const TlsServer* tls;  // null: plain TCP
  const core::ListenerSettings& settings;
  ListenerCounters& counters;
  int stop_fd;  // readable once the listener stops
  const std::atomic<bool>& stopping;
  std::function<void(const std::string&)> log;
  std::function<void(const MessageSource&, const MessageOutcome&)> message;
  std::function<std::string()> next_ack_id;  // MSH-10 of each acknowledgement
};

// Serves the accepted socket (which it closes) until the sender closes, falls silent, sends a
// frame too large or the listener stops. peer: the sender's address, "10.1.2.3:5000". The
// connection, counted in counters.open when it was accepted, is no longer counted once its end
// is logged.
void serve_connection(int fd, const std::string& peer, ConnectionShared& shared);

}  // namespace zelko::hl7
