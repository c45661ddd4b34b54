// How the test harness gives up: the test fails with the reason and stops at once, also when
// the failure happens inside a constructor.
#pragma once

#include <string>

namespace zelko::testing {

[[noreturn]] void setup_failure(const std::string& what);

}  // namespace zelko::testing
