// Any text as a screen library, resolved against the module's symbol lists.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelko::fuzz::screen_library_input(data, size);
  return 0;
}
