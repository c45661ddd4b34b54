// The sending side of MLLP, for the listener's benchmark and tests: one connection to a
// listener, plain or TLS, sending frames (or any bytes) and reading the acknowledgements back,
// every wait with a time limit.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "host/core/status.h"
#include "tools/hl7/listener/mllp_framer.h"

struct ssl_ctx_st;
typedef struct ssl_ctx_st SSL_CTX;
struct ssl_st;
typedef struct ssl_st SSL;

namespace zelko::hl7 {

class MllpClient {
 public:
  // Connects to "127.0.0.1:2575" or "[::1]:2575"; with tls, over TLS with that context (its
  // CAs check the listener; a certificate of its own is shown when asked for).
  static Result<std::unique_ptr<MllpClient>> connect(
      const std::string& address, SSL_CTX* tls = nullptr,
      std::chrono::milliseconds limit = std::chrono::seconds(10));
  ~MllpClient();
  MllpClient(const MllpClient&) = delete;
  MllpClient& operator=(const MllpClient&) = delete;

  // A message in a frame.
  Status send(std::string_view message);
  // Bytes as they are, for framing of one's own.
  Status send_bytes(std::string_view bytes);
  // The content of the next frame the listener sends.
  Result<std::string> receive(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Whether the listener closes the connection within the limit; what it sends meanwhile is
  // read and dropped.
  bool closed_within(std::chrono::milliseconds limit);

 private:
  MllpClient(int fd) : fd_(fd) {}
  enum class Got { kData, kClosed, kTimeout, kFailed };
  Got read_some(std::chrono::steady_clock::time_point deadline, std::string* error);
  bool wait(bool for_write, std::chrono::steady_clock::time_point deadline);

  int fd_;
  SSL* ssl_ = nullptr;
  MllpFramer framer_;
};

}  // namespace zelko::hl7
