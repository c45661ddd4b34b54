// Screen library files: named screens in TOML, their names resolved through the caller's symbol
// list. The format is documented in host/screen/README.md. screen_lib_open (platform/screen.h)
// reads a file with parse_screen_library; the parser itself touches no file and no log, so that
// it can run on any buffer (fuzzing).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/core/status.h"
#include "host/screen/state.h"
#include "platform/screen.h"

namespace zelko::screen {

// Symbol list sections.
enum SymbolSection : int {
  kSectionFieldFuncs = 0,
  kSectionVariables = 1,
  kSectionKeyHandlers = 2,
  kSectionBorders = 5,
  kSectionMouseHandlers = 6,
  kSectionUserValues = 9,
  kSectionWindowClasses = 10,
};

struct ScreenTemplate {
  std::string name;
  FormLayout layout;  // fields carry their initial texts
};

struct ScreenLibrary {
  std::string source;
  std::vector<ScreenTemplate> screens;
  const ScreenTemplate* find(std::string_view name) const;
};

// Reads a library from text. A fault gives a Status whose message reads
// "SOURCE:LINE: where: what is wrong".
Result<ScreenLibrary> parse_screen_library(std::string_view text, std::string_view source_name,
                                           const SymbolEntry* symbols);

// The file size screen_lib_open accepts; larger files are refused as damaged.
inline constexpr size_t kMaxLibraryBytes = 1 << 20;

}  // namespace zelko::screen
