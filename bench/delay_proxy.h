// A TCP port on 127.0.0.1 that forwards each connection to a Unix socket and holds every chunk
// the client sends for a fixed delay before passing it on: each round trip between client and
// server takes that much longer, as over a network. For benchmarks only.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/core/status.h"

namespace zelko::bench {

class DelayProxy {
 public:
  // Listens on a free port of 127.0.0.1 until the proxy is destroyed.
  static Result<std::unique_ptr<DelayProxy>> start(std::string socket_path,
                                                   std::chrono::microseconds delay);
  ~DelayProxy();
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  int port() const { return port_; }

 private:
  DelayProxy(int listener, int port, std::string socket_path, std::chrono::microseconds delay);
  void accept_loop();
  void serve(int client);

  int listener_;
  int port_;
  std::string socket_path_;
  std::chrono::microseconds delay_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

}  // namespace zelko::bench
