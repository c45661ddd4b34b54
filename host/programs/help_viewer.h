// The help viewer: a module's help file, its topics by context number, and the popup that shows
// one topic over the current screen. helpsys_go (platform/help.h) is the module's door to it.
//
// The help file is TOML (UTF-8; every character must exist in code page 437):
//
//   [general]                 required: shown for a context without a topic of its own, below a
//   title = "..."             note saying so; title at most 60 characters
//   text = """..."""
//
//   [[topic]]                 any number of them
//   context = 1101            a number from 1 to 65535, or a list of them: [1104, 1105]; each
//   title = "..."             number belongs to one topic only
//   text = """..."""
//
// Each line of a text is shown as written. A line wider than the viewer is broken between
// words, and its continuation lines start under the line's own indentation (under the text of
// a "- " item). A tab moves to the next multiple of 4 columns; other control characters are a
// fault. Any other key, or a fault, makes the file damaged; the viewer then says where
// ("FILE:LINE: what is wrong") instead of showing help.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/status.h"

namespace zelko::programs {

inline constexpr size_t kHelpTitleMax = 60;
inline constexpr size_t kHelpTextMax = 64 * 1024;
inline constexpr size_t kHelpFileMax = 1024 * 1024;

struct HelpTopic {
  std::vector<uint16_t> contexts;  // empty for the general topic
  std::string title;               // code page 437
  std::string text;                // code page 437, lines separated by '\n'
};

struct HelpFile {
  HelpTopic general;
  std::vector<HelpTopic> topics;
  // The topic of a context number; null when it has none of its own.
  const HelpTopic* find(uint16_t context) const;
};

// Reads a help file's text; source_name names it in faults.
Result<HelpFile> parse_help_file(std::string_view text, std::string_view source_name);

// A text's lines as the viewer shows them in the given width.
std::vector<std::string> wrap_help_text(std::string_view text, size_t width);

// What the viewer shows: the title on its border and the lines. topic_shown is false when the
// file could not be used and the lines say why.
struct HelpPage {
  std::string title;
  std::vector<std::string> lines;
  bool topic_shown = false;
};

// The page for a context: its own topic, else the general topic below a note, else why there
// is none. A path with backslashes is read with the host's separator. A damaged file is also
// written to the error log.
HelpPage help_page(std::string_view path, uint16_t context, size_t width);

// The viewer's text width.
inline constexpr size_t kHelpWidth = 72;

// Shows the page in a popup until ESC.
void run_help_viewer(const HelpPage& page);

}  // namespace zelko::programs
