// One accepted connection's bytes, over plain TCP or TLS, on a non-blocking socket: every wait
// is a poll with a time limit, and a wait for the sender's next bytes also ends when the
// listener stops, so that neither a silent sender nor a TLS record cut in the middle holds a
// connection's thread. Used by the listener's connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "host/core/status.h"

struct ssl_st;
typedef struct ssl_st SSL;

namespace zelko::hl7 {

class TlsServer;

class ConnectionStream {
 public:
  // Takes the socket over. stop_fd becomes readable when the listener stops.
  ConnectionStream(int fd, int stop_fd);
  ~ConnectionStream();  // closes
  ConnectionStream(const ConnectionStream&) = delete;
  ConnectionStream& operator=(const ConnectionStream&) = delete;

  // The TLS handshake, within the time limit; the peer's certificate subject is kept.
  Status start_tls(const TlsServer& tls, std::chrono::milliseconds limit);
  bool tls() const { return ssl_ != nullptr; }
  // The subject of the certificate the sender showed; empty without one.
  const std::string& peer_subject() const { return peer_subject_; }

  enum class End { kData, kClosed, kIdle, kStopped, kFailed };
  struct Read {
    End end = End::kData;
    size_t bytes = 0;
    std::string error;  // with kFailed
  };
  // The sender's next bytes, waiting at most idle for them; kStopped when the listener stops
  // first (with honour_stop), kClosed when the sender closed its side.
  Read read(char* buffer, size_t size, std::chrono::milliseconds idle, bool honour_stop = true);
  // Sends every byte within the time limit; once the listener stops, within stopping_limit
  // of that at most, so that a sender that reads nothing does not hold the stop.
  Status write(std::string_view bytes, std::chrono::milliseconds limit,
               std::chrono::milliseconds stopping_limit);
  // Ends TLS politely and stops sending, then reads and drops what the sender still sends,
  // for at most drain or until it closes: a socket closed with unread bytes is reset, and a
  // reset can lose the acknowledgement the sender has not read yet. The socket closes with
  // the stream.
  void finish(std::chrono::milliseconds drain);

 private:
  enum class Wait { kReady, kTimeout, kStopped, kFailed };
  // Waits for the socket to be readable (or writable), within the deadline.
  Wait wait(bool for_write, std::chrono::steady_clock::time_point deadline, bool honour_stop);

  int fd_;
  int stop_fd_;
  SSL* ssl_ = nullptr;
  std::string peer_subject_;
};

}  // namespace zelko::hl7
