/*
 * Keeps a list's chosen entry and its visible window in step: each list key becomes a move, which
 * clamps the choice and then scrolls.
 */
#include "host/screen/list_position.h"

#include <algorithm>

#include "platform/keys.h"

namespace zelko::screen {

void ListPosition::move(long by, size_t count) {
  if (count == 0) return;
  const long last = static_cast<long>(count) - 1;
  // Signed arithmetic lets a move pass the ends before it is clamped: from entry 2, -10 gives -8
  // and then 0.
  chosen = static_cast<size_t>(std::clamp(static_cast<long>(chosen) + by, 0L, last));
  keep_in_view();
}

void ListPosition::keep_in_view() {
  const size_t window = static_cast<size_t>(rows);
  if (chosen < top) top = chosen;
  // With 10 rows and top 0, choosing entry 12 sets top to 3.
  if (chosen >= top + window) top = chosen + 1 - window;
}

bool ListPosition::follow_key(int key, size_t count) {
  switch (key) {
    case KEY_UP:
      move(-1, count);
      return true;
    case KEY_DOWN:
      move(1, count);
      return true;
    case KEY_PGUP:
      move(-rows, count);
      return true;
    case KEY_PGDN:
      move(rows, count);
      return true;
    case KEY_HOME:
      move(-static_cast<long>(count), count);
      return true;
    case KEY_END:
      move(static_cast<long>(count), count);
      return true;
    default:
      return false;
  }
}

}  // namespace zelko::screen
