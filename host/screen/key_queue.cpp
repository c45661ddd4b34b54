// The key queue: keys pushed by the program come first, then keys a poll has already taken from
// the backend, then the backend itself.
#include "host/core/idle.h"
#include "host/screen/state.h"

namespace zelko::screen {

namespace {

bool take_queued(InputEvent* event) {
  Toolkit& t = toolkit();
  if (!t.pushed.empty()) {
    *event = t.pushed.front();
    t.pushed.pop_front();
    return true;
  }
  if (!t.polled.empty()) {
    *event = t.polled.front();
    t.polled.pop_front();
    return true;
  }
  return false;
}

}  // namespace

InputEvent next_input(bool wait) {
  InputEvent event;
  if (take_queued(&event)) return event;
  if (!wait) return backend()->read(0);
  // The screen is always shown as it is before the user is asked for a key.
  present_now();
  core::run_idle_hooks();
  return backend()->read(-1);
}

InputEvent next_input_timed(int timeout_ms) {
  InputEvent event;
  if (take_queued(&event)) return event;
  present_now();
  return backend()->read(timeout_ms);
}

}  // namespace zelko::screen

using zelko::screen::toolkit;

ZELKO_API int key_ready(void) {
  auto& t = toolkit();
  if (!t.pushed.empty() || !t.polled.empty()) return 1;
  zelko::screen::InputEvent event = zelko::screen::backend()->read(0);
  if (event.key == 0) return 0;
  t.polled.push_back(event);
  return 1;
}

ZELKO_API int key_read(void) {
  auto& t = toolkit();
  zelko::screen::InputEvent event = zelko::screen::next_input(true);
  if (event.key == 0 && !t.running.empty()) t.input_ended = true;
  t.click = event.key == KEY_CLICK ? event : zelko::screen::InputEvent{};
  return event.key;
}

ZELKO_API void key_push(int key) {
  zelko::screen::InputEvent event;
  event.key = key;
  toolkit().pushed.push_front(event);
}

ZELKO_API int key_ascii(int key) { return key & 0xFF; }

ZELKO_API int key_insert_mode(void) { return toolkit().insert_mode ? 1 : 0; }
