// Any bytes through the HL7 reader, parser and ORU^R01 mapping.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelko::fuzz::hl7_input(data, size);
  return 0;
}
