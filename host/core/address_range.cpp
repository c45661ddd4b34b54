/*
 * Parses address ranges in prefix notation, tests whether a socket address falls inside one, and
 * turns ranges and socket addresses back into text. Parsing leaves the address bytes in network
 * order with a family flag and a count of leading bits, and matching compares just those bits. An
 * IPv4 address mapped into IPv6 is treated as plain IPv4 both when matching and when printing, so
 * an IPv4 range also covers such clients on an IPv6 socket.
 */
#include "host/core/address_range.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace zelko::core {
namespace {

// An IPv4 address mapped into IPv6 (::ffff:a.b.c.d): its four bytes, else nothing.
const uint8_t* mapped_ipv4(const in6_addr& a) {
  static constexpr uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(a.s6_addr, kPrefix, sizeof kPrefix) == 0 ? a.s6_addr + 12 : nullptr;
}

}  // namespace

Result<AddressRange> AddressRange::parse(std::string_view text) {
  const std::string shown = "\"" + std::string(text) + "\"";
  const size_t slash = text.find('/');
  // Without a slash, find gives npos and substr takes the whole text, which then means a single
  // address.
  const std::string address(text.substr(0, slash));
  AddressRange r;
  if (inet_pton(AF_INET, address.c_str(), r.bytes_.data()) == 1) {
    r.ipv6_ = false;
  } else if (inet_pton(AF_INET6, address.c_str(), r.bytes_.data()) == 1) {
    r.ipv6_ = true;
  } else {
    return Status::invalid(shown +
                           " is not an address range (such as \"10.0.0.0/8\" or \"fd00::/8\")");
  }
  const int max_bits = r.ipv6_ ? 128 : 32;
  r.bits_ = max_bits;
  if (slash != std::string_view::npos) {
    const std::string_view bits = text.substr(slash + 1);
    int n = -1;
    const auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), n);
    // from_chars stops at the first character that is no digit, so the end check is what refuses
    // "8x"; "-1" does parse and falls to n < 0.
    if (ec != std::errc() || end != bits.data() + bits.size() || bits.empty() || n < 0 ||
        n > max_bits) {
      return Status::invalid(shown + ": the prefix length after / must be a number from 0 to " +
                             std::to_string(max_bits));
    }
    r.bits_ = n;
  }
  for (int bit = r.bits_; bit < max_bits; ++bit) {
    if (r.bytes_[bit / 8] & (0x80 >> (bit % 8))) {
      return Status::invalid(shown + " has bits set after its first " + std::to_string(r.bits_) +
                             ": write the range's first address");
    }
  }
  return r;
}

bool AddressRange::contains(const sockaddr* address) const {
  const uint8_t* bytes = nullptr;
  bool ipv6 = false;
  if (address->sa_family == AF_INET) {
    bytes = reinterpret_cast<const uint8_t*>(
        &reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
  } else if (address->sa_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    bytes = mapped_ipv4(a);
    ipv6 = bytes == nullptr;
    if (ipv6) bytes = a.s6_addr;
  } else {
    return false;
  }
  if (ipv6 != ipv6_) return false;
  for (int bit = 0; bit < bits_; ++bit) {
    const uint8_t mask = 0x80 >> (bit % 8);
    if ((bytes[bit / 8] & mask) != (bytes_[bit / 8] & mask)) return false;
  }
  return true;
}

std::string AddressRange::text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  inet_ntop(ipv6_ ? AF_INET6 : AF_INET, bytes_.data(), buffer, sizeof buffer);
  std::string out = buffer;
  // A full-length prefix is left out, and parse restores it when it finds no slash.
  if (bits_ != (ipv6_ ? 128 : 32)) out += "/" + std::to_string(bits_);
  return out;
}

std::vector<AddressRange> loopback_ranges() {
  return {*AddressRange::parse("127.0.0.0/8"), *AddressRange::parse("::1")};
}

std::string address_text(const sockaddr* address) {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof buffer);
    return std::string(buffer) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    const std::string port = std::to_string(ntohs(in6->sin6_port));
    if (const uint8_t* v4 = mapped_ipv4(in6->sin6_addr)) {
      inet_ntop(AF_INET, v4, buffer, sizeof buffer);
      return std::string(buffer) + ":" + port;
    }
    inet_ntop(AF_INET6, &in6->sin6_addr, buffer, sizeof buffer);
    // The brackets keep the port's colon apart from those within the address.
    return "[" + std::string(buffer) + "]:" + port;
  }
  return "(an address of family " + std::to_string(address->sa_family) + ")";
}

}  // namespace zelko::core
