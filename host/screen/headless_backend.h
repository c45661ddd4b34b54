// A backend with no terminal: a cell grid that tests read as text, and a scripted key queue.
// When the script runs dry while a form waits for a key, the idle hook may add keys; if it adds
// none, every running form ends (form_run returns), so a test never hangs.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/screen/backend.h"

namespace zelko::screen {

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend();

  // Queues key codes, or the keys that type a text (code page 437 bytes).
  void push_keys(std::initializer_list<int> keys);
  void push_key(int key);
  void type_text(std::string_view text);
  void push_click(int row, int column);
  // Called when a key is wanted and none is queued.
  void on_idle(std::function<void()> hook);
  // True when the last wait found no key (cleared by queuing one).
  bool script_ran_dry() const;
  size_t keys_pending() const;

  // The screen as shown last: 25 lines of 80 characters, code page 437 turned into UTF-8,
  // joined with '\n'.
  std::string text() const;
  std::string row(int r) const;  // one line, UTF-8, 80 characters
  Cell cell(int r, int c) const;
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const;
  const std::vector<int>& tones() const;  // pitches sounded, in order
  int presents() const;                   // how many times the screen was shown
  // The terminal handed to another program: the notices given, one per suspend; whether it is
  // handed over now; how many times it was taken back.
  const std::vector<std::string>& notices() const;
  bool suspended() const;
  int resumes() const;

  void present(const Cell* cells, int cursor_row, int cursor_column, bool cursor_visible) override;
  // A wait (timeout not 0) with nothing queued asks the idle hook once; a poll never does.
  InputEvent read(int timeout_ms) override;
  void tone(int pitch, int duration) override;
  void suspend(std::string_view notice) override;
  void resume() override;
  bool input_closed() const override;  // the script ran dry

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zelko::screen
