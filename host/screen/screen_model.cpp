// The logical 80x25 screen: the host canvas, the menu bar and the forms composed bottom to top,
// and the throttle that decides when the backend sees it.
#include <atomic>
#include <chrono>
#include <optional>

#include "host/screen/form_def.h"
#include "host/screen/screen_library.h"
#include "host/screen/state.h"
#include "host/screen/toolkit.h"

namespace zelko::screen {
namespace {

// What backend() returns while none is set, so callers need no null test. It shows nothing, and
// input_closed gives true, as no key can come from it.
class NullBackend : public Backend {
 public:
  void present(const Cell*, int, int, bool) override {}
  InputEvent read(int) override { return {}; }
  void tone(int, int) override {}
  bool input_closed() const override { return true; }
};

struct Model {
  std::unique_ptr<Backend> backend;
  NullBackend null_backend;
  Grid grid{};
  int cursor_row = 0, cursor_column = 0;
  bool cursor_visible = false;
  bool dirty = true;
  bool presented_once = false;
  uint64_t last_present = 0;
};

Model& model() {
  static Model m;
  return m;
}

// -1 means the real clock; a value from 0 up replaces it in now_ms.
std::atomic<int64_t> fake_ms{-1};

// Rebuilds the grid from the canvas each time, so a form that moved or closed leaves no trace.
// Later layers cover earlier ones: forms from bottom to top, then the status message, then the
// menu bar. The cursor belongs to the innermost running form if there is one, otherwise to the
// canvas, and stays hidden while a pulldown is open.
void compose() {
  Model& m = model();
  Toolkit& t = toolkit();
  m.grid = t.canvas;
  for (FormHandle h : t.z_order) {
    if (const Form* f = find_form(h)) draw_form(m.grid, *f);
  }
  draw_status_message(m.grid);
  draw_menubar(m.grid);
  m.cursor_visible = false;
  if (menubar_pulldown_open()) return;
  if (!t.running.empty()) {
    if (const Form* f = find_form(t.running.back())) {
      m.cursor_visible = form_cursor(*f, &m.cursor_row, &m.cursor_column);
      backend()->set_cursor_block(f->cursor_mode == CURSOR_OVERWRITE);
    }
    return;
  }
  m.cursor_row = t.canvas_cursor_row;
  m.cursor_column = t.canvas_cursor_column;
  m.cursor_visible = t.canvas_cursor_visible;
}

}  // namespace

// The new backend has been shown nothing yet, so the screen is marked dirty; the throttle still
// applies.
void set_backend(std::unique_ptr<Backend> backend) {
  model().backend = std::move(backend);
  model().dirty = true;
}

Backend* backend() {
  Model& m = model();
  return m.backend ? m.backend.get() : &m.null_backend;
}

Toolkit& toolkit() {
  static Toolkit t;
  return t;
}

namespace {
// Constant-initialized, so that it is set whatever the order the library's files are loaded in.
constinit FaultLog fault_log = nullptr;
}  // namespace

void set_fault_log(FaultLog log) { fault_log = log; }

void log_fault(std::string_view source, uint32_t code, std::string_view text) {
  if (fault_log) fault_log(source, code, text);
}

uint32_t new_handle() {
  Toolkit& t = toolkit();
  uint32_t h = t.next_handle++;
  if (t.next_handle == 0) t.next_handle = 1;  // 0 always means failure
  return h;
}

uint64_t now_ms() {
  const int64_t fake = fake_ms.load();
  if (fake >= 0) return static_cast<uint64_t>(fake);
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void set_fake_milliseconds(std::optional<uint64_t> now) {
  fake_ms.store(now ? static_cast<int64_t>(*now) : -1);
}

void mark_dirty() { model().dirty = true; }

void present_now() {
  Model& m = model();
  compose();
  backend()->present(m.grid.data(), m.cursor_row, m.cursor_column, m.cursor_visible);
  m.dirty = false;
  m.presented_once = true;
  m.last_present = now_ms();
}

// A call that comes too early returns with dirty still set, so a later call shows the change. The
// first present is not held back, nor is one after the clock has gone back, as a smaller fake time
// can make it.
void present_if_due() {
  Model& m = model();
  if (!m.dirty) return;
  const uint64_t now = now_ms();
  if (m.presented_once && now - m.last_present < kPresentIntervalMs && now >= m.last_present) {
    return;
  }
  present_now();
}

// Composes anew without presenting: the dirty mark and the time of the last present stay as they
// are.
const Grid& composed_grid() {
  compose();
  return model().grid;
}

void reset_screen_model() {
  Model& m = model();
  m.grid.fill(Cell{});
  m.dirty = true;
  m.presented_once = false;
  m.last_present = 0;
}

// Empties the toolkit's state but leaves the backend, the fault log and the fake clock in place.
// next_handle also runs on, so a handle from before the reset does not soon name a new object.
void reset() {
  Toolkit& t = toolkit();
  t.running.clear();
  t.z_order.clear();
  t.forms.clear();
  t.definitions.clear();
  t.libraries.clear();
  t.pushed.clear();
  t.polled.clear();
  t.insert_mode = true;
  t.refusal_pitch = kDefaultRefusalPitch;
  t.input_ended = false;
  t.click = InputEvent{};
  t.canvas.fill(Cell{});
  t.canvas_cursor_row = t.canvas_cursor_column = 0;
  t.canvas_cursor_visible = false;
  t.library_error.clear();
  t.menubar_error.clear();
  t.form_def_error.clear();
  t.status_text.clear();
  t.status_message.clear();
  t.hot_key_titles = nullptr;
  reset_menubar();
  reset_screen_model();
}

void set_refusal_tone(std::optional<int> pitch) { toolkit().refusal_pitch = pitch; }

const std::string& last_library_error() { return toolkit().library_error; }
const std::string& last_menubar_error() { return toolkit().menubar_error; }
const std::string& last_form_def_error() { return toolkit().form_def_error; }

}  // namespace zelko::screen

// Marking first makes a present wanted even when nothing has changed, but it still goes through
// the throttle and may wait for a later call.
ZELKO_API void screen_flush(void) {
  zelko::screen::mark_dirty();
  zelko::screen::present_if_due();
}

ZELKO_API void screen_tone(int pitch, int duration) {
  zelko::screen::backend()->tone(pitch, duration);
}
