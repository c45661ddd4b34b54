// Where a listener listens, as `--listen [ADDRESS:]PORT` gives it: "2575" is 127.0.0.1:2575
// (this machine only); "0.0.0.0:2575" every IPv4 address; "[::]:2575" every address, IPv6 and
// IPv4; "[::1]:2575", "10.1.2.3:2575" one address. Port 0 lets the system choose one. Used by
// the listener.
#pragma once

#include <sys/socket.h>

#include <string>
#include <string_view>

#include "host/core/status.h"

namespace zelko::hl7 {

struct ListenAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

Result<ListenAddress> parse_listen_address(std::string_view text);

// A non-blocking listening socket bound to the address, with SO_REUSEADDR so that a restart
// does not wait for the last connections' TIME_WAIT; [::] takes IPv4 connections too, any other
// IPv6 address only its own. The error says which address could not be used, and why.
Result<int> listen_on(const ListenAddress& address);

// The address a socket is bound to, with the port the system chose.
std::string bound_address(int fd);

}  // namespace zelko::hl7
