// Passwords typed at a terminal or read from a file: a buffer wiped when it goes, and echo
// switched off while one is typed, given back if a signal ends the program meanwhile. Shared
// by the commands that ask for a password (`zelko tech`, `zelko report --tech`).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zelko::app {

class Secret {
 public:
  Secret() = default;
  ~Secret();
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  std::string_view text() const { return std::string_view(bytes_.data(), length_); }
  // The line was longer than the buffer: refused, never cut.
  bool too_long() const { return too_long_; }
  bool equals(const Secret& other) const;

  // Reads one line from the descriptor (without its CR LF or LF); false at the end of input
  // before any line.
  bool read_line(int fd);
  // Takes the first line of the bytes; false when it does not fit.
  bool take_line(std::string_view bytes);

 private:
  void clear();
  std::array<char, 128> bytes_{};
  size_t length_ = 0;
  bool too_long_ = false;
};

// Asks for a secret at a terminal: echo off first, then the prompt on shown_on, one line read
// from terminal, echo back on and the line ended on shown_on. Echo going off throws away what
// was typed before, so the prompt shows only once it is off: a reply typed the moment it shows
// is kept. False when input ended before a line.
bool ask_secret(int terminal, int shown_on, std::string_view prompt, Secret* secret);

// Writes all of the text, going on after interrupted writes; false when a write fails.
bool write_all(int fd, std::string_view text);

}  // namespace zelko::app
