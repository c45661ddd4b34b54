/*
 * A client for one MLLP connection, over plain TCP or TLS, on a non-blocking socket. connect()
 * makes the connection, send() wraps a message in a frame, and receive() returns the next whole
 * frame. Each operation is tried first and, when it would block, waits in wait() until a deadline
 * fixed at the start of the call, so retries do not lengthen it. Bytes read go into framer_, which
 * keeps partial and further frames from one call to the next.
 */
#include "tools/hl7/listener/mllp_client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/hl7/listener/listen_address.h"
#include "tools/hl7/listener/tls_server.h"

namespace zelko::hl7 {
namespace {

using Clock = std::chrono::steady_clock;

// Rounded up, so that 0.4 ms left polls for 1 ms instead of giving up early. A deadline already
// past gives 0, since poll takes a negative time as no limit at all.
int left_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

Result<std::unique_ptr<MllpClient>> MllpClient::connect(const std::string& address, SSL_CTX* tls,
                                                        std::chrono::milliseconds limit) {
  auto to = parse_listen_address(address);
  if (!to) return to.status();
  const auto deadline = Clock::now() + limit;
  const sockaddr* sa = reinterpret_cast<const sockaddr*>(&to->address);
  const int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Status::io_error(std::string("socket: ") + std::strerror(errno));
  // From here the client owns the descriptor, and every early return closes it.
  std::unique_ptr<MllpClient> c(new MllpClient(fd));
  const int on = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (::connect(fd, sa, to->length) != 0) {
    if (errno != EINPROGRESS) return Status::io_error(address + ": " + std::strerror(errno));
    if (!c->wait(true, deadline)) return Status::io_error(address + ": no connection in time");
    // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) return Status::io_error(address + ": " + std::strerror(error));
  }
  if (tls) {
    ERR_clear_error();
    c->ssl_ = SSL_new(tls);
    SSL_set_fd(c->ssl_, fd);
    // The handshake takes several round trips: each turn waits for the direction OpenSSL asks for,
    // all within what the TCP connection left of the limit.
    for (;;) {
      ERR_clear_error();
      const int rc = SSL_connect(c->ssl_);
      if (rc == 1) break;
      const int e = SSL_get_error(c->ssl_, rc);
      if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) ||
          !c->wait(e == SSL_ERROR_WANT_WRITE, deadline)) {
        return Status::io_error(address + ": the TLS handshake failed: " + tls_errors());
      }
    }
  }
  return c;
}

MllpClient::~MllpClient() {
  // Frees the TLS state without sending a close notice, so the listener sees only the TCP
  // connection end. SSL_free leaves a descriptor set with SSL_set_fd open, hence the close.
  if (ssl_) SSL_free(ssl_);
  ::close(fd_);
}

// True when the socket is ready, which includes an error or hang-up that the next read or write
// will report. A signal restarts the poll with the time still left; a failed poll counts as a
// timeout.
bool MllpClient::wait(bool for_write, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd_, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    const int n = ::poll(&p, 1, left_ms(deadline));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

Status MllpClient::send(std::string_view message) {
  // An MLLP frame: the start byte 0x0B, the message, then 0x1C and a carriage return.
  return send_bytes("\x0B" + std::string(message) + "\x1C\r");
}

// Sends the bytes as they are, without a frame, so a caller can also send part of one or bytes
// outside any. The 30 seconds cover the whole call, not each piece.
Status MllpClient::send_bytes(std::string_view bytes) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!bytes.empty()) {
    bool for_write = true;
    if (ssl_) {
      ERR_clear_error();
      // After a want-read or want-write, OpenSSL expects the same write again; bytes is shortened
      // only on success, so the retry passes the same data and length.
      const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      const int e = SSL_get_error(ssl_, n);
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
        return Status::io_error("TLS: " + tls_errors());
      }
      // TLS may have to read before it can go on writing, so the wait follows what it asked for.
      for_write = e == SSL_ERROR_WANT_WRITE;
    } else {
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
      // could end the process.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return Status::io_error(std::strerror(errno));
      }
    }
    if (!wait(for_write, deadline)) return Status::io_error("the listener takes nothing");
  }
  return Status::ok();
}

// Reads once successfully into framer_, or says why it could not. It reads before it waits because
// TLS may already hold decrypted bytes, which poll on the socket would not show.
MllpClient::Got MllpClient::read_some(Clock::time_point deadline, std::string* error) {
  char buffer[16 * 1024];
  for (;;) {
    bool for_write = false;
    if (ssl_) {
      ERR_clear_error();
      const int n = SSL_read(ssl_, buffer, sizeof buffer);
      if (n > 0) {
        framer_.feed(std::string_view(buffer, static_cast<size_t>(n)));
        return Got::kData;
      }
      const int e = SSL_get_error(ssl_, n);
      // A connection that ends without the TLS close notice counts as closed too, if OpenSSL has
      // queued no error.
      if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
        return Got::kClosed;
      }
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
        if (error) *error = "TLS: " + tls_errors();
        return Got::kFailed;
      }
      for_write = e == SSL_ERROR_WANT_WRITE;
    } else {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        framer_.feed(std::string_view(buffer, static_cast<size_t>(n)));
        return Got::kData;
      }
      // A reset is reported as a close, not as a failure.
      if (n == 0 || errno == ECONNRESET) return Got::kClosed;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        if (error) *error = std::strerror(errno);
        return Got::kFailed;
      }
    }
    if (!wait(for_write, deadline)) return Got::kTimeout;
  }
}

Result<std::string> MllpClient::receive(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    FrameEvent event;
    // The framer comes before the socket: one read may have brought two answers, and the second is
    // then returned without waiting. Events other than whole frames are dropped.
    while (framer_.next(event)) {
      if (event.kind == FrameEvent::Kind::kFrame) return std::move(event.text);
    }
    std::string error;
    switch (read_some(deadline, &error)) {
      case Got::kData:
        break;
      case Got::kClosed:
        return Status::io_error("the listener closed the connection");
      case Got::kTimeout:
        return Status::io_error("no answer in time");
      case Got::kFailed:
        return Status::io_error(error);
    }
  }
}

// Reads until the connection ends. Answers that arrive meanwhile are taken out of the framer and
// lost to a later receive(). A failed read counts as closed; only running out of time gives false.
bool MllpClient::closed_within(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    switch (read_some(deadline, nullptr)) {
      case Got::kData: {
        FrameEvent event;
        while (framer_.next(event)) {
        }
        break;
      }
      case Got::kClosed:
      case Got::kFailed:
        return true;
      case Got::kTimeout:
        return false;
    }
  }
}

}  // namespace zelko::hl7
