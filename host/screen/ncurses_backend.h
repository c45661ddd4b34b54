// The terminal backend: shows the 80x25 screen model on the terminal with ncursesw (code page
// 437 as Unicode, attributes as colour pairs) and turns the terminal's input bytes into key
// codes and clicks with the one table of host/screen/keys.cpp. Only this file and its .cpp
// know about the terminal.
#pragma once

#include <memory>

#include "host/core/status.h"
#include "host/screen/backend.h"

namespace zelko::screen {

class NcursesBackend : public Backend {
 public:
  // Takes over the terminal of standard input and output. Fails, with a message naming the
  // terminal type, when they are not a terminal, when TERM is not set or not known, or when the
  // terminal cannot show a form (no cursor addressing: "dumb", a printing terminal).
  static Result<std::unique_ptr<NcursesBackend>> open();
  // Gives the terminal back; one without an alternate screen (vt100, the Linux console) is
  // cleared, so that no report data stays on it.
  ~NcursesBackend() override;
  NcursesBackend(const NcursesBackend&) = delete;
  NcursesBackend& operator=(const NcursesBackend&) = delete;

  void present(const Cell* cells, int cursor_row, int cursor_column, bool cursor_visible) override;
  // While the terminal is smaller than 80x25 it shows a notice instead of the screen and waits
  // for a resize; Q or Ctrl-C there ends the input.
  InputEvent read(int timeout_ms) override;
  void tone(int pitch, int duration) override;  // the terminal bell
  void suspend(std::string_view notice) override;
  void resume() override;
  bool input_closed() const override;
  void set_cursor_block(bool block) override;

  // How long a lone ESC waits for the rest of a sequence.
  static constexpr int kEscapeWaitMs = 50;

 private:
  NcursesBackend();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelko::screen
