// Every committed fuzz input (fuzz/corpus/), replayed through what its fuzz target does, so that
// a crash once found stays fixed in the ordinary and sanitizer builds too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_inputs.h"

namespace zelko::fuzz {
namespace {

using Target = void (*)(const uint8_t*, size_t);

size_t replay(const char* corpus, Target target) {
  const std::filesystem::path dir =
      std::filesystem::path(ZELKO_SOURCE_DIR) / "fuzz" / "corpus" / corpus;
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().string());
    target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++count;
  }
  return count;
}

TEST(FuzzCorpus, EveryCommittedInputRunsCleanly) {
  EXPECT_GT(replay("hl7", hl7_input), 0u);
  EXPECT_GT(replay("mllp", mllp_input), 0u);
  EXPECT_GT(replay("screen_library", screen_library_input), 0u);
  EXPECT_GT(replay("dates", dates_input), 0u);
}

}  // namespace
}  // namespace zelko::fuzz
