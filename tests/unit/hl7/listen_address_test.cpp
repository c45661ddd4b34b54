// --listen [ADDRESS:]PORT: this machine unless an address is given, and a clear word for
// anything else.
#include "tools/hl7/listener/listen_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/address_range.h"

namespace zelko::hl7 {
namespace {

TEST(ListenAddress, IsThisMachineUnlessAnAddressIsGiven) {
  struct Case {
    const char* text;
    const char* address;
  };
  const std::vector<Case> cases = {
      {"2575", "127.0.0.1:2575"},       {"0", "127.0.0.1:0"},
      {"0.0.0.0:2575", "0.0.0.0:2575"}, {"10.1.2.3:6661", "10.1.2.3:6661"},
      {"[::]:2575", "[::]:2575"},       {"[::1]:2575", "[::1]:2575"},
      {"[fd00::7]:1", "[fd00::7]:1"},
  };
  for (const Case& c : cases) {
    auto a = parse_listen_address(c.text);
    ASSERT_TRUE(a) << c.text << ": " << a.message();
    // The parsed address is passed on as a plain sockaddr, so one call prints both IPv4 and IPv6.
    EXPECT_EQ(core::address_text(reinterpret_cast<const sockaddr*>(&a->address)), c.address);
  }
}

TEST(ListenAddress, SaysWhatIsWrong) {
  // Every refusal below ends in this same usage text, compared to the letter.
  const std::string usage = " (give [ADDRESS:]PORT, such as 2575, 0.0.0.0:2575 or [::]:2575)";
  struct Case {
    const char* text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "--listen : the port must be a number from 0 to 65535" + usage},
      {"65536", "--listen 65536: the port must be a number from 0 to 65535" + usage},
      {"http", "--listen http: the port must be a number from 0 to 65535" + usage},
      {"10.1.2.3:", "--listen 10.1.2.3:: the port must be a number from 0 to 65535" + usage},
      {"localhost:2575",
       "--listen localhost:2575: \"localhost\" is not a numeric IPv4 or IPv6 address" + usage},
      {"::1:2575", "--listen ::1:2575: an IPv6 address goes in brackets" + usage},
      {"[::1]2575",
       "--listen [::1]2575: an IPv6 address in brackets must be followed by :PORT" + usage},
  };
  for (const Case& c : cases) {
    auto a = parse_listen_address(c.text);
    ASSERT_FALSE(a) << c.text;
    EXPECT_EQ(a.message(), c.message);
  }
}

}  // namespace
}  // namespace zelko::hl7
