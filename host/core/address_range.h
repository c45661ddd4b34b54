// A range of network addresses in CIDR notation ("127.0.0.0/8", "10.1.2.3", "fd00::/8", "::1"),
// as listener.allow in zelko.toml lists the senders a results listener takes connections from.
// IPv4 and IPv6; an IPv4 peer seen through an IPv6 socket (::ffff:10.1.2.3) is matched as the
// IPv4 address it is.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/status.h"

namespace zelko::core {

class AddressRange {
 public:
  // "ADDRESS" (one address) or "ADDRESS/BITS"; the address is numeric, bits at most 32 (IPv4) or
  // 128 (IPv6). Bits set beyond the prefix are refused: "10.1.2.3/8" is a slip for "10.0.0.0/8".
  static Result<AddressRange> parse(std::string_view text);

  bool contains(const sockaddr* address) const;
  // As written in zelko.toml.
  std::string text() const;
  bool operator==(const AddressRange& other) const = default;

 private:
  bool ipv6_ = false;
  std::array<uint8_t, 16> bytes_{};  // IPv4 in the first 4
  int bits_ = 0;
};

// 127.0.0.0/8 and ::1: this machine.
std::vector<AddressRange> loopback_ranges();

// The address and port of a socket address as people write them: "10.1.2.3:5000",
// "[fd00::1]:5000"; an IPv4 peer of an IPv6 socket as its IPv4 address.
std::string address_text(const sockaddr* address);

}  // namespace zelko::core
