// The listener's settings: the address ranges of listener.allow, and the faults zelko.toml can
// hold in [listener], each named by line and column.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "host/core/address_range.h"
#include "host/core/settings.h"

namespace zelko::core {
namespace {

sockaddr_storage address(const std::string& text) {
  sockaddr_storage s{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&s);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&s);
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
  } else {
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr), 1) << text;
    v6->sin6_family = AF_INET6;
  }
  return s;
}

TEST(AddressRange, MatchesTheAddressesOfItsPrefix) {
  struct Case {
    const char* range;
    const char* address;
    bool inside;
  };
  const std::vector<Case> cases = {
      {"127.0.0.0/8", "127.0.0.1", true},
      {"127.0.0.0/8", "127.255.3.4", true},
      {"127.0.0.0/8", "128.0.0.1", false},
      {"10.20.0.0/16", "10.20.255.1", true},
      {"10.20.0.0/16", "10.21.0.1", false},
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.1.2.4", false},
      {"10.1.2.2/31", "10.1.2.3", true},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "::1", false},  // an IPv4 range holds no IPv6 address
      {"::1", "::1", true},
      {"::1", "::2", false},
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"::/0", "2001:db8::1", true},
      {"::/0", "10.0.0.1", false},
      // An IPv4 sender on a dual-stack socket is matched as the IPv4 address it is.
      {"10.20.0.0/16", "::ffff:10.20.1.2", true},
      {"10.20.0.0/16", "::ffff:10.30.1.2", false},
      {"::ffff:0:0/96", "::ffff:10.20.1.2", false},
  };
  for (const Case& c : cases) {
    auto range = AddressRange::parse(c.range);
    ASSERT_TRUE(range) << c.range << ": " << range.message();
    const sockaddr_storage a = address(c.address);
    EXPECT_EQ(range->contains(reinterpret_cast<const sockaddr*>(&a)), c.inside)
        << c.range << " and " << c.address;
  }
}

TEST(AddressRange, WritesItselfAsParsed) {
  for (const char* text : {"127.0.0.0/8", "10.1.2.3", "::1", "fd00::/8", "0.0.0.0/0"}) {
    auto range = AddressRange::parse(text);
    ASSERT_TRUE(range) << text;
    EXPECT_EQ(range->text(), text);
  }
}

TEST(AddressRange, RefusesWhatIsNoRange) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"localhost",
       "\"localhost\" is not an address range (such as \"10.0.0.0/8\" or \"fd00::/8\")"},
      {"10.0.0/8", "\"10.0.0/8\" is not an address range (such as \"10.0.0.0/8\" or \"fd00::/8\")"},
      {"10.0.0.0/33", "\"10.0.0.0/33\": the prefix length after / must be a number from 0 to 32"},
      {"fd00::/129", "\"fd00::/129\": the prefix length after / must be a number from 0 to 128"},
      {"10.0.0.0/", "\"10.0.0.0/\": the prefix length after / must be a number from 0 to 32"},
      {"10.0.0.0/8x", "\"10.0.0.0/8x\": the prefix length after / must be a number from 0 to 32"},
      {"10.1.2.3/8",
       "\"10.1.2.3/8\" has bits set after its first 8: write the range's first "
       "address"},
  };
  for (const Case& c : cases) {
    auto range = AddressRange::parse(c.text);
    ASSERT_FALSE(range) << c.text;
    EXPECT_EQ(range.message(), c.message);
  }
}

TEST(AddressText, SaysAddressAndPortAsPeopleWriteThem) {
  sockaddr_storage a = address("10.1.2.3");
  reinterpret_cast<sockaddr_in*>(&a)->sin_port = htons(2575);
  EXPECT_EQ(address_text(reinterpret_cast<sockaddr*>(&a)), "10.1.2.3:2575");
  a = address("fd00::1");
  reinterpret_cast<sockaddr_in6*>(&a)->sin6_port = htons(2575);
  EXPECT_EQ(address_text(reinterpret_cast<sockaddr*>(&a)), "[fd00::1]:2575");
  a = address("::ffff:10.1.2.3");
  reinterpret_cast<sockaddr_in6*>(&a)->sin6_port = htons(40000);
  EXPECT_EQ(address_text(reinterpret_cast<sockaddr*>(&a)), "10.1.2.3:40000");
}

TEST(ListenerSettings, ReadFromTheFile) {
  auto s = parse_settings(
      "[listener]\nallow = [\"10.20.0.0/16\", \"::1\"]\nmax_connections = 8\nidle_seconds = 5\n"
      "tls_certificate = \"tls/cert.pem\"\ntls_key = \"tls/key.pem\"\n"
      "tls_client_ca = \"tls/ca.pem\"\n",
      "zelko.toml");
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ(s->listener.allow, (std::vector<AddressRange>{*AddressRange::parse("10.20.0.0/16"),
                                                          *AddressRange::parse("::1")}));
  EXPECT_EQ(s->listener.max_connections, 8);
  EXPECT_EQ(s->listener.idle_seconds, 5);
  EXPECT_EQ(s->listener.tls_certificate, "tls/cert.pem");
  EXPECT_EQ(s->listener.tls_key, "tls/key.pem");
  EXPECT_EQ(s->listener.tls_client_ca, "tls/ca.pem");

  auto defaults = parse_settings("", "zelko.toml");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->listener.allow, loopback_ranges());
  EXPECT_TRUE(defaults->listener.tls_certificate.empty());
}

TEST(ListenerSettings, FaultsNameFileLineAndWhat) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"[listener]\nallow = [\"10.0.0.0/8\", \"everyone\"]\n",
       "zelko.toml:2:24: listener.allow: \"everyone\" is not an address range (such as "
       "\"10.0.0.0/8\" or \"fd00::/8\")"},
      {"[listener]\nallow = \"10.0.0.0/8\"\n",
       "zelko.toml:2:9: listener.allow must be a list of address ranges"},
      {"[listener]\nallow = [10]\n", "zelko.toml:2:10: listener.allow must hold texts only"},
      {"[listener]\nmax_connections = 0\n",
       "zelko.toml:2:19: listener.max_connections must be between 1 and 10000"},
      {"[listener]\nidle_seconds = 0\n",
       "zelko.toml:2:16: listener.idle_seconds must be between 1 and 86400"},
      {"[listener]\ntls_certificate = \"cert.pem\"\n",
       "zelko.toml:2:19: listener.tls_certificate and listener.tls_key are set together, or "
       "neither"},
      {"[listener]\ntls_key = \"key.pem\"\n",
       "zelko.toml:2:11: listener.tls_certificate and listener.tls_key are set together, or "
       "neither"},
      {"[listener]\ntls_client_ca = \"ca.pem\"\n",
       "zelko.toml:2:17: listener.tls_client_ca needs listener.tls_certificate and "
       "listener.tls_key"},
      {"[listener]\nport = 2575\n", "zelko.toml:2:1: unknown setting listener.port"},
  };
  for (const Case& c : cases) {
    auto s = parse_settings(c.text, "zelko.toml");
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.message(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace zelko::core
