// Any bytes as a results listener's connection receives them: framing, preparing, answering.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelko::fuzz::mllp_input(data, size);
  return 0;
}
