// Where the tests find the source tree and the build tree.
namespace zelko::testing {
const char* source_dir() { return ZELKO_SOURCE_DIR; }
const char* binary_dir() { return ZELKO_BINARY_DIR; }
}  // namespace zelko::testing
