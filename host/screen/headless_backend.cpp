/*
 * Plays the part of screen and keyboard in memory. Keys and clicks enter one queue at the back and
 * read takes them from the front, while present copies the shown cells aside for the accessors to
 * report. Both sides live in one State behind state_, whose queue the idle hook may refill while
 * read is waiting. The dry flag ties them together: a wait that finds nothing sets it, and queuing
 * an event clears it.
 */
#include "host/screen/headless_backend.h"

#include <array>
#include <deque>

#include "host/screen/keys.h"
#include "host/screen/terminal_cells.h"

namespace zelko::screen {

struct HeadlessBackend::State {
  std::array<Cell, kRows * kColumns> cells{};
  int cursor_row = 0, cursor_column = 0;
  bool cursor_visible = false;
  std::deque<InputEvent> queue;
  std::function<void()> idle;
  // Set by a wait that found nothing even after any hook ran; a poll leaves it as it was.
  bool dry = false;
  std::vector<int> tones;
  int presents = 0;
  std::vector<std::string> notices;  // one per suspend
  bool suspended = false;
  int resumes = 0;
};

HeadlessBackend::HeadlessBackend() : state_(std::make_shared<State>()) {}

void HeadlessBackend::push_keys(std::initializer_list<int> keys) {
  for (int key : keys) push_key(key);
}

void HeadlessBackend::push_key(int key) {
  InputEvent event;
  event.key = key;
  state_->queue.push_back(event);
  state_->dry = false;
}

void HeadlessBackend::type_text(std::string_view text) {
  // The cast keeps bytes from 0x80 up from turning negative. 'A' is queued as 0x1E41, and a
  // control byte as its bare value, so '\n' becomes 0x0A.
  for (char c : text) push_key(key_for_char(static_cast<unsigned char>(c)));
}

void HeadlessBackend::push_click(int row, int column) {
  InputEvent event;
  event.key = KEY_CLICK;
  event.row = row;
  event.column = column;
  event.buttons = kButtonLeft;
  state_->queue.push_back(event);
  state_->dry = false;
}

void HeadlessBackend::on_idle(std::function<void()> hook) { state_->idle = std::move(hook); }

bool HeadlessBackend::script_ran_dry() const { return state_->dry; }

size_t HeadlessBackend::keys_pending() const { return state_->queue.size(); }

std::string HeadlessBackend::row(int r) const {
  if (r < 0 || r >= kRows) return {};
  return cells_row_utf8(state_->cells.data(), r);
}

std::string HeadlessBackend::text() const { return cells_text_utf8(state_->cells.data()); }

Cell HeadlessBackend::cell(int r, int c) const {
  if (r < 0 || r >= kRows || c < 0 || c >= kColumns) return Cell{};
  // Row by row: cell(1, 2) is index 1 * 80 + 2 = 82.
  return state_->cells[static_cast<size_t>(r * kColumns + c)];
}

int HeadlessBackend::cursor_row() const { return state_->cursor_row; }
int HeadlessBackend::cursor_column() const { return state_->cursor_column; }
bool HeadlessBackend::cursor_visible() const { return state_->cursor_visible; }
const std::vector<int>& HeadlessBackend::tones() const { return state_->tones; }
int HeadlessBackend::presents() const { return state_->presents; }

void HeadlessBackend::present(const Cell* cells, int cursor_row, int cursor_column,
                              bool cursor_visible) {
  // The caller must pass a full grid of kRows * kColumns cells, since the copy is given no length.
  std::copy(cells, cells + kRows * kColumns, state_->cells.begin());
  state_->cursor_row = cursor_row;
  state_->cursor_column = cursor_column;
  state_->cursor_visible = cursor_visible;
  ++state_->presents;
}

InputEvent HeadlessBackend::read(int timeout_ms) {
  State& s = *state_;
  if (s.queue.empty() && timeout_ms != 0) {
    // A poll never asks the hook: only a real wait for a key does.
    if (s.idle) s.idle();
    // Tested again because the hook may have queued events; only when it did not is the script
    // dry.
    if (s.queue.empty()) {
      s.dry = true;
      return {};
    }
  }
  if (s.queue.empty()) return {};
  InputEvent event = s.queue.front();
  s.queue.pop_front();
  return event;
}

void HeadlessBackend::tone(int pitch, int duration) {
  (void)duration;
  state_->tones.push_back(pitch);
}

void HeadlessBackend::suspend(std::string_view notice) {
  state_->notices.emplace_back(notice);
  state_->suspended = true;
}

void HeadlessBackend::resume() {
  state_->suspended = false;
  ++state_->resumes;
}

const std::vector<std::string>& HeadlessBackend::notices() const { return state_->notices; }
bool HeadlessBackend::suspended() const { return state_->suspended; }
int HeadlessBackend::resumes() const { return state_->resumes; }

bool HeadlessBackend::input_closed() const { return state_->dry && state_->queue.empty(); }

}  // namespace zelko::screen
