/*
 * Turns the text of --listen into a socket address and opens a listening socket on it.
 * parse_listen_address splits the host from the port, its result goes to listen_on, and
 * bound_address reads back what the kernel bound, which is how the port chosen for port 0 becomes
 * known. Only numeric addresses are accepted, so no name is looked up. Nothing is kept between
 * calls: the caller owns the descriptor that listen_on returns.
 */
#include "tools/hl7/listener/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "host/core/address_range.h"

namespace zelko::hl7 {
namespace {

// Connections waiting to be accepted; the kernel caps it at somaxconn.
constexpr int kBacklog = 128;

Status bad(std::string_view text, const std::string& why) {
  return Status::invalid("--listen " + std::string(text) + ": " + why +
                         " (give [ADDRESS:]PORT, such as 2575, 0.0.0.0:2575 or [::]:2575)");
}

}  // namespace

Result<ListenAddress> parse_listen_address(std::string_view text) {
  std::string host = "127.0.0.1";
  std::string_view port = text;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return bad(text, "an IPv6 address in brackets must be followed by :PORT");
    }
    // "[::1]:2575" has its closing bracket at position 4: the host is the three characters from
    // position 1, and the port starts at position 6.
    host = std::string(text.substr(1, close - 1));
    port = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
    // The split is at the last colon, so "::1:2575" leaves the host "::1". A colon still in the
    // host means IPv6 without brackets, where address and port cannot be told apart.
    if (host.find(':') != std::string::npos) {
      return bad(text, "an IPv6 address goes in brackets");
    }
  }
  int number = -1;
  // from_chars must use up the whole text: "80x" stops early, "-1" parses but is below 0, and a
  // number too large for an int comes back as an error in ec.
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || number < 0 ||
      number > 65535) {
    return bad(text, "the port must be a number from 0 to 65535");
  }
  ListenAddress out;
  // Two views of the same zeroed storage; the family is set only once inet_pton has accepted the
  // host.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out.address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.address);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(number));
    out.length = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(number));
    out.length = sizeof(sockaddr_in6);
  } else {
    return bad(text, "\"" + host + "\" is not a numeric IPv4 or IPv6 address");
  }
  return out;
}

Result<int> listen_on(const ListenAddress& address) {
  const sockaddr* sa = reinterpret_cast<const sockaddr*>(&address.address);
  const std::string shown = core::address_text(sa);
  auto failed = [&](const char* what) {
    // Taken first, because building the message may change errno.
    const int error = errno;
    return Status::io_error("cannot " + std::string(what) + " " + shown + ": " +
                            std::strerror(error));
  };
  const int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed("open a socket for");
  const int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (sa->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(sa);
    // Set either way, so that the system's default does not decide, and before bind, after which
    // it can no longer be changed.
    const int only = IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr) ? 0 : 1;
    (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  }
  if (::bind(fd, sa, address.length) != 0) {
    // The message is made before close, which could overwrite errno.
    Status s = failed("listen on");
    ::close(fd);
    return s;
  }
  if (::listen(fd, kBacklog) != 0) {
    Status s = failed("listen on");
    ::close(fd);
    return s;
  }
  return fd;
}

std::string bound_address(int fd) {
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return "?";
  return core::address_text(reinterpret_cast<sockaddr*>(&a));
}

}  // namespace zelko::hl7
