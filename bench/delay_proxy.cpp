/*
 * Accepts TCP connections on loopback and gives each one a Unix-socket connection of its own, with
 * a thread for each direction. The static factory binds the listener, and the constructor starts
 * the acceptor thread, which starts a serving thread for each client. Only the acceptor touches
 * the list of those threads until the destructor has joined it, so the list needs no lock. The
 * destructor then joins the serving threads, so it blocks for as long as a client stays connected.
 */
#include "bench/delay_proxy.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelko::bench {
namespace {

// send may take fewer bytes than offered: 65536 may go as 40000 and then 25536. MSG_NOSIGNAL makes
// a closed peer a false return instead of a SIGPIPE, which would end the process.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies from one socket to the other until either side ends, each chunk held until the delay
// after it arrived has passed.
void relay(int from, int to, std::chrono::microseconds delay) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the peer's orderly end. The shutdowns below pass it on for this direction only, so
    // replies still under way can finish.
    if (n <= 0) break;
    if (delay.count() > 0) std::this_thread::sleep_until(std::chrono::steady_clock::now() + delay);
    if (!write_all(to, buffer, static_cast<size_t>(n))) break;
  }
  ::shutdown(to, SHUT_WR);
  ::shutdown(from, SHUT_RD);
}

}  // namespace

Result<std::unique_ptr<DelayProxy>> DelayProxy::start(std::string socket_path,
                                                      std::chrono::microseconds delay) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return Status::io_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Saved first because close may overwrite errno.
    const int e = errno;
    ::close(listener);
    return Status::io_error(std::string("cannot listen on 127.0.0.1: ") + std::strerror(e));
  }
  return std::unique_ptr<DelayProxy>(
      new DelayProxy(listener, ntohs(address.sin_port), std::move(socket_path), delay));
}

DelayProxy::DelayProxy(int listener, int port, std::string socket_path,
                       std::chrono::microseconds delay)
    : listener_(listener), port_(port), socket_path_(std::move(socket_path)), delay_(delay) {
  acceptor_ = std::thread([this] { accept_loop(); });
}

DelayProxy::~DelayProxy() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  // Each connection ends with its client, which the benchmark's runs have all ended.
  for (std::thread& t : connections_) t.join();
}

void DelayProxy::accept_loop() {
  for (;;) {
    pollfd p{listener_, POLLIN, 0};
    // The timeout bounds the wait, so stopping_ is looked at about every 200 ms even when no
    // client comes.
    const int ready = ::poll(&p, 1, 200);
    if (stopping_) return;
    if (ready <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    connections_.emplace_back([this, client] { serve(client); });
  }
}

void DelayProxy::serve(int client) {
  const int one = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path_.c_str(), sizeof address.sun_path - 1);
  if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (server >= 0) ::close(server);
    ::close(client);
    return;
  }
  // Only what the client sends waits: one delay a round trip.
  std::thread back([server, client] { relay(server, client, std::chrono::microseconds(0)); });
  relay(client, server, delay_);
  // Both directions must have ended before the descriptors close, or the other thread could use a
  // number already given to a newer connection.
  back.join();
  ::close(server);
  ::close(client);
}

}  // namespace zelko::bench
