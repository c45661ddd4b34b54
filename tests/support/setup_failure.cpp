/*
 * Records a gtest failure, then throws the same text to unwind the caller.
 */
#include "tests/support/setup_failure.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zelko::testing {

void setup_failure(const std::string& what) {
  ADD_FAILURE() << what;
  throw std::runtime_error(what);
}

}  // namespace zelko::testing
