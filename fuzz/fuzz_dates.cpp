// Any bytes as a date text for the date service.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelko::fuzz::dates_input(data, size);
  return 0;
}
