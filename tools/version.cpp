// Identifies the tools library in diagnostics.
namespace zelko::tools {
const char* tools_version() { return "0.1"; }
}  // namespace zelko::tools
