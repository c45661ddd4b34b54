// Key buffers of the lab files as the record manager's calls take them, packed as the keys' bytes
// lie: for tests that read the files the way the report does.
#pragma once

#include <cstdint>

namespace zelko::testing {

#pragma pack(push, 1)
// The requests file's key 0: request kind, patient number.
struct RequestKey0 {
  uint8_t kind;
  uint32_t patient;
};
// The result index's key 0: kind, result number, the two key words, state.
struct IndexKey0 {
  uint8_t kind;
  uint32_t result;
  uint16_t word_2, word_3;
  uint8_t state;
};
// The result index's key 2: kind, state, date.
struct IndexKey2 {
  uint8_t kind;
  uint8_t state;
  uint32_t date;
};
#pragma pack(pop)

}  // namespace zelko::testing
