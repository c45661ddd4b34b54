// Where a full-screen list of the host's programs stands (the error log, the spool queue): the
// chosen entry and the first entry its window of rows shows, moved by the list keys.
#pragma once

#include <cstddef>

namespace zelko::screen {

struct ListPosition {
  int rows = 1;  // of the window
  size_t top = 0, chosen = 0;

  // Moves the choice by `by` entries of a list of count, stopping at the first and the last,
  // and scrolls the window to it. An empty list changes nothing.
  void move(long by, size_t count);
  // Scrolls the window the least that shows the chosen entry.
  void keep_in_view();
  // Up and Down move by one entry, PgUp and PgDn by a window, Home and End to the ends. Returns
  // false, changing nothing, for any other key.
  bool follow_key(int key, size_t count);
};

}  // namespace zelko::screen
