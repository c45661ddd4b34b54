// The application menu bar: its definition file (TOML, documented in host/screen/README.md)
// and the bar on the top screen line with its pull-down menus. menubar_open, menubar_key and
// menubar_close (platform/menubar.h) work on the one bar of the station.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/core/status.h"

namespace zelko::screen {

struct MenuItem {
  std::string label;  // code page 437, without the '~' that marks its hot letter
  char hot = 0;       // the letter that chooses it in an open menu (capital), 0 for none
  int hot_at = -1;    // its place in the label
  int key = 0;        // the key that runs it from anywhere, 0 for none
  int command = 0;
  int hot_key = -1;  // the station's hot key it runs (0-19), shown with its program; -1 none
  bool separator = false;
};

struct Menu {
  std::string title;
  char hot = 0;  // Alt with this letter opens the menu
  int hot_at = -1;
  std::vector<MenuItem> items;
};

struct MenuBinding {
  int key;
  int command;
};

struct MenuBarColours {
  int bar = 0x70;
  int hot = 0x74;
  int selected = 0x30;
  int selected_hot = 0x34;
};

struct MenuBarDefinition {
  std::vector<Menu> menus;
  std::vector<MenuBinding> bindings;  // item keys and the keys bound without an item
  std::string hint;                   // shown at the right end of the bar
  MenuBarColours colours;

  // The command of a key, 0 when the bar does not know the key.
  int command_for(int key) const;
};

// Reads a definition. A fault gives a Status reading "SOURCE:LINE: where: what is wrong".
Result<MenuBarDefinition> parse_menu_bar(std::string_view text, std::string_view source_name);

// The menu bar files menubar_open accepts are at most this large.
inline constexpr size_t kMaxMenuBytes = 256 * 1024;

}  // namespace zelko::screen
