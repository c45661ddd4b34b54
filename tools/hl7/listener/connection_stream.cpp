/*
 * Moves bytes over one accepted socket, in plain TCP or through OpenSSL, with a time limit on
 * every wait. Handshake, read and write follow one pattern: try the call first, and only when it
 * would block poll the socket together with the stop descriptor, then try again. This relies on
 * the socket being non-blocking, since a blocking call would see neither deadline nor stop. Once
 * start_tls has set ssl_, reads and writes go through it, so it must come before them; finish
 * comes last, and the destructor closes the socket.
 */
#include "tools/hl7/listener/connection_stream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/hl7/listener/tls_server.h"

namespace zelko::hl7 {
namespace {

using Clock = std::chrono::steady_clock;

// Rounded up, so that 0.4 ms left polls for 1 ms instead of spinning on 0. A deadline 3 ms past
// gives 0, which makes poll look once and return. The cap keeps the value within poll's int.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
}

// The subject of a certificate, as "CN=engine1,O=Hospital".
std::string subject_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0, XN_FLAG_RFC2253);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // Copied before BIO_free, because data points into the BIO's own memory.
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

}  // namespace

ConnectionStream::ConnectionStream(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}

// SSL_set_fd leaves the descriptor's ownership here, so SSL_free does not close it and the close
// below is the only one.
ConnectionStream::~ConnectionStream() {
  if (ssl_) SSL_free(ssl_);
  ::close(fd_);
}

ConnectionStream::Wait ConnectionStream::wait(bool for_write, Clock::time_point deadline,
                                              bool honour_stop) {
  for (;;) {
    pollfd fds[2] = {{fd_, static_cast<short>(for_write ? POLLOUT : POLLIN), 0},
                     {stop_fd_, POLLIN, 0}};
    const int n = ::poll(fds, honour_stop ? 2 : 1, remaining_ms(deadline));
    // The time left is computed again from the deadline, so signals do not prolong the wait.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wait::kFailed;
    // Looked at before the socket: when both are ready, the stop wins.
    if (honour_stop && fds[1].revents) return Wait::kStopped;
    if (n == 0) return Wait::kTimeout;
    return Wait::kReady;  // readable, writable, or an error the next call tells
  }
}

Status ConnectionStream::start_tls(const TlsServer& tls, std::chrono::milliseconds limit) {
  ERR_clear_error();
  ssl_ = SSL_new(tls.context());
  if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) return Status::io_error("TLS: " + tls_errors());
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // SSL_get_error also consults the thread's error queue, so an entry left by an earlier call
    // would be taken for a failure of this one. The same holds before each SSL call below.
    ERR_clear_error();
    errno = 0;
    const int rc = SSL_accept(ssl_);
    if (rc == 1) break;
    const int error = SSL_get_error(ssl_, rc);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      // TLS may need to write in order to read and the reverse, so the direction to wait for comes
      // from the error, not from the call.
      switch (wait(error == SSL_ERROR_WANT_WRITE, deadline, true)) {
        case Wait::kReady:
          continue;
        case Wait::kTimeout:
          return Status::io_error("the TLS handshake did not finish in time");
        case Wait::kStopped:
          return Status::io_error("the listener is stopping");
        case Wait::kFailed:
          return Status::io_error(std::string("the TLS handshake failed: ") + std::strerror(errno));
      }
    }
    // Asked before the general errors, so that a refused certificate is reported with its own
    // reason. The result is also X509_V_OK when the sender presented none.
    const long verified = SSL_get_verify_result(ssl_);
    if (verified != X509_V_OK) {
      return Status::io_error(std::string("the sender's certificate is refused: ") +
                              X509_verify_cert_error_string(verified));
    }
    if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
      return Status::io_error("the sender closed the connection during the TLS handshake");
    }
    return Status::io_error("the TLS handshake failed: " + tls_errors());
  }
  // Without a certificate peer_subject_ stays empty. The get1 call hands over a reference, which
  // is released here.
  if (X509* cert = SSL_get1_peer_certificate(ssl_)) {
    peer_subject_ = subject_of(cert);
    X509_free(cert);
  }
  return Status::ok();
}

// Returns as soon as some bytes are there, not when the buffer is full. The deadline is set once
// per call, so TLS traffic that yields no data does not extend it.
ConnectionStream::Read ConnectionStream::read(char* buffer, size_t size,
                                              std::chrono::milliseconds idle, bool honour_stop) {
  const auto deadline = Clock::now() + idle;
  for (;;) {
    bool for_write = false;
    if (ssl_) {
      ERR_clear_error();
      errno = 0;
      // Read before polling: OpenSSL may already hold decrypted bytes, for which poll on the
      // socket would show nothing.
      const int n = SSL_read(ssl_, buffer, static_cast<int>(size));
      if (n > 0) return {End::kData, static_cast<size_t>(n), {}};
      const int error = SSL_get_error(ssl_, n);
      if (error == SSL_ERROR_ZERO_RETURN) return {End::kClosed, 0, {}};
      if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
        // The sender closed without ending TLS: for a reader, the same end.
        if (errno == 0 || errno == ECONNRESET || errno == EPIPE) return {End::kClosed, 0, {}};
        return {End::kFailed, 0, std::strerror(errno)};
      }
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        return {End::kFailed, 0, "TLS: " + tls_errors()};
      }
      for_write = error == SSL_ERROR_WANT_WRITE;
    } else {
      const ssize_t n = ::recv(fd_, buffer, size, 0);
      if (n > 0) return {End::kData, static_cast<size_t>(n), {}};
      if (n == 0 || errno == ECONNRESET) return {End::kClosed, 0, {}};
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return {End::kFailed, 0, std::strerror(errno)};
    }
    switch (wait(for_write, deadline, honour_stop)) {
      case Wait::kReady:
        break;
      case Wait::kTimeout:
        return {End::kIdle, 0, {}};
      case Wait::kStopped:
        return {End::kStopped, 0, {}};
      case Wait::kFailed:
        return {End::kFailed, 0, std::strerror(errno)};
    }
  }
}

Status ConnectionStream::write(std::string_view bytes, std::chrono::milliseconds limit,
                               std::chrono::milliseconds stopping_limit) {
  // One deadline covers the whole write; bytes taken along the way do not extend it.
  auto deadline = Clock::now() + limit;
  bool stopping = false;
  while (!bytes.empty()) {
    bool for_write = true;
    if (ssl_) {
      ERR_clear_error();
      errno = 0;
      // After a want-read or want-write OpenSSL expects the same write again, and bytes is
      // shortened only on success.
      const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      const int error = SSL_get_error(ssl_, n);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
          // With errno still 0 the message would read as a success, so a broken pipe is reported
          // instead.
          return Status::io_error(std::strerror(errno ? errno : EPIPE));
        }
        return Status::io_error("TLS: " + tls_errors());
      }
      for_write = error == SSL_ERROR_WANT_WRITE;
    } else {
      // MSG_NOSIGNAL turns a closed peer into EPIPE here, where SIGPIPE would by default end the
      // process.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return Status::io_error(std::strerror(errno));
      }
    }
    switch (wait(for_write, deadline, !stopping)) {
      case Wait::kReady:
        break;
      case Wait::kTimeout:
        return Status::io_error("the sender took nothing for too long");
      case Wait::kStopped:
        // From here the stop descriptor is left out of the poll; it stays readable and would end
        // every wait at once. The deadline only shrinks: with 60 s left and a limit of 500 ms it
        // becomes 500 ms, with 200 ms left it stays.
        stopping = true;
        deadline = std::min(deadline, Clock::now() + stopping_limit);
        break;
      case Wait::kFailed:
        return Status::io_error(std::strerror(errno));
    }
  }
  return Status::ok();
}

// Ends the sending side, then reads until the sender closes too. Closing with unread bytes can
// make TCP reset the connection, and the sender could lose the last acknowledgement.
void ConnectionStream::finish(std::chrono::milliseconds drain) {
  if (ssl_) {
    ERR_clear_error();
    (void)SSL_shutdown(ssl_);  // sends our close_notify; the sender's is not awaited
  }
  ::shutdown(fd_, SHUT_WR);
  const auto deadline = Clock::now() + drain;
  char sink[16 * 1024];
  for (;;) {
    // Plain reads: after the close_notify nothing more of TLS is read. A sender that goes on
    // sending holds the close no longer than the drain.
    const ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
    // Checked after every read, not only when nothing is there, so a steady flow of bytes cannot
    // outlast the drain.
    if (remaining_ms(deadline) == 0) return;
    if (n > 0) continue;
    pollfd fd{fd_, POLLIN, 0};
    if (::poll(&fd, 1, remaining_ms(deadline)) == 0) return;
  }
}

}  // namespace zelko::hl7
