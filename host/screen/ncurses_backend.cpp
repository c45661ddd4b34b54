/*
 * Paints a grid of cells through ncursesw, but reads keys and mouse clicks as raw bytes and
 * decodes them without curses. present stores the cells and draw passes on those that changed;
 * read alternates between taking decoded events from a byte buffer and waiting in poll. A resize
 * signal only puts a byte in a pipe that the same poll watches, so the curses work happens outside
 * the handler. resume must follow suspend, because it restores the terminal modes saved there.
 */
#include "host/screen/ncurses_backend.h"

// Our key names first: curses defines macros of the same names (KEY_UP...), which must not
// reach platform/keys.h.
#include "host/screen/keys.h"
#include "host/screen/terminal_cells.h"
#include "host/screen/terminal_type.h"

#ifndef _XOPEN_SOURCE_EXTENDED
// Must be set before curses.h is included, or the wide-character calls used in draw (setcchar,
// mvadd_wch) may not be declared.
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace zelko::screen {
namespace {

// Mode 1000 reports mouse buttons, and 1006 selects the SGR form of those reports. kMouseOff
// undoes the two in reverse order.
constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1000l";

int resize_pipe[2] = {-1, -1};

// Runs as a signal handler, so it keeps to the async-signal-safe write and restores errno for the
// code it interrupted. If the pipe is full the byte is lost harmlessly: the unread ones already
// announce a resize.
void on_resize(int) {
  const int saved = errno;
  if (resize_pipe[1] >= 0) {
    const char byte = 'r';
    [[maybe_unused]] ssize_t n = ::write(resize_pipe[1], &byte, 1);
  }
  errno = saved;
}

// Continues after partial writes and interrupted calls; on any other error the rest of the text is
// dropped. It bypasses the stdio buffer.
void write_all(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, text, left);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    text += n;
    left -= static_cast<size_t>(n);
  }
}

// A capability the terminal has: a string that is neither absent nor of another kind.
bool has_string(const char* name) {
  // Needs the terminal description that newterm loads.
  const char* value = tigetstr(name);
  return value != nullptr && value != reinterpret_cast<const char*>(-1) && *value != '\0';
}

// Clears a terminal that keeps what was drawn once curses has let it go.
void clear_plain_terminal(bool alternate_screen) {
  if (alternate_screen || !has_string("clear")) return;
  putp(tigetstr("clear"));
  // putp goes through stdio, so without the flush the clear could arrive after text that write_all
  // sends directly.
  std::fflush(stdout);
}

// The steady clock keeps timeouts right when the system time is changed.
uint64_t steady_ms() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

struct NcursesBackend::Impl {
  SCREEN* screen = nullptr;
  std::array<Cell, kRows * kColumns> wanted{};  // the model as last presented
  std::array<Cell, kRows * kColumns> shown{};   // what the terminal shows
  bool full_redraw = true;
  int cursor_row = 0, cursor_column = 0;
  bool cursor_visible = false, cursor_block = false;
  bool sixteen_colours = false;
  std::map<int, short> pairs;
  short next_pair = 1;
  std::string input;
  uint64_t pending_since = 0;  // when the unfinished sequence in input began
  bool closed = false;
  bool too_small = false;
  bool alternate_screen = false;  // the terminal restores what it showed before
  struct sigaction old_winch {};

  // Colour pairs are made on first use and kept for the life of the screen. The key is unique
  // while background is below 16: foreground 7 on background 1 gives 113. Pair 0, the terminal's
  // default colours, serves when there is no colour or no pair is left.
  short pair_for(int foreground, int background) {
    if (!has_colors()) return 0;
    const int key = foreground * 16 + background;
    auto it = pairs.find(key);
    if (it != pairs.end()) return it->second;
    if (next_pair >= COLOR_PAIRS || next_pair >= 32767) return 0;
    init_pair(next_pair, static_cast<short>(foreground), static_cast<short>(background));
    pairs[key] = next_pair;
    return next_pair++;
  }

  void check_size() {
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      // Curses has to learn the new size here, since LINES and COLS below come from it. If the
      // ioctl fails, the old size stays in force.
      resizeterm(size.ws_row, size.ws_col);
    }
    too_small = LINES < kRows || COLS < kColumns;
    full_redraw = true;
    // Makes the next refresh repaint the whole terminal instead of relying on what curses believes
    // is there.
    clearok(curscr, TRUE);
    if (too_small) {
      show_notice();
    } else {
      erase();
      draw();
    }
  }

  void show_notice() {
    erase();
    const std::string lines[] = {
        "This program needs a terminal of at least 80 x 25 characters.",
        "This one has " + std::to_string(COLS) + " x " + std::to_string(LINES) + ".",
        "Make the window larger to go on, or press Q to quit.",
    };
    int row = 0;
    for (const std::string& line : lines) {
      if (row >= LINES) break;
      mvaddnstr(row++, 0, line.c_str(), COLS);
    }
    curs_set(0);
    refresh();
  }

  void draw() {
    // The wanted cells are kept, so check_size can draw them once the terminal is large enough.
    if (too_small) return;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        const size_t i = static_cast<size_t>(r * kColumns + c);
        if (!full_redraw && wanted[i] == shown[i]) continue;
        const TerminalCell t = terminal_cell(wanted[i], sixteen_colours);
        wchar_t text[2] = {static_cast<wchar_t>(t.glyph), L'\0'};
        cchar_t cc;
        setcchar(&cc, text, t.bold ? A_BOLD : A_NORMAL, pair_for(t.foreground, t.background),
                 nullptr);
        mvadd_wch(r, c, &cc);
        shown[i] = wanted[i];
      }
    }
    full_redraw = false;
    // The cursor is placed after the cells because each mvadd_wch moves it.
    if (cursor_visible) {
      move(cursor_row, cursor_column);
      curs_set(cursor_block ? 2 : 1);
    } else {
      curs_set(0);
    }
    wnoutrefresh(stdscr);
    doupdate();
  }

  void drain_resize_pipe() {
    char buffer[64];
    // Ends when the non-blocking pipe is empty. Several resizes in a row thus lead to one
    // check_size.
    while (::read(resize_pipe[0], buffer, sizeof buffer) > 0) {
    }
  }

  // Waits for input bytes or a resize, at most timeout_ms (negative: for ever).
  void wait(int timeout_ms) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {resize_pipe[0], POLLIN, 0}};
    // A signal also ends the poll early; the callers loop, and the next poll finds the byte the
    // handler left.
    if (::poll(fds, 2, timeout_ms) <= 0) return;
    if (fds[1].revents & POLLIN) {
      drain_resize_pipe();
      check_size();
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[256];
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      // End of input or a lasting read error closes the input for good, while EINTR and EAGAIN
      // only mean trying again.
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
        closed = true;
      } else if (got > 0) {
        input.append(buffer, static_cast<size_t>(got));
      }
    }
  }

  // An event decoded from the bytes received, if there is one.
  bool take_event(bool final, InputEvent* event) {
    // With final false an unfinished sequence stays in the buffer for a later call; with final
    // true the decoder is told that no more bytes are coming.
    while (!input.empty()) {
      const DecodeResult r = decode_input(input, final);
      if (r.status == DecodeResult::Status::kNeedMore) return false;
      input.erase(0, r.length);
      if (r.status == DecodeResult::Status::kSkip) continue;
      // A larger terminal can report clicks outside the grid, such as column 90 of 100; these are
      // dropped.
      if (r.event.key == KEY_CLICK && (r.event.row >= kRows || r.event.column >= kColumns)) {
        continue;
      }
      *event = r.event;
      return true;
    }
    return false;
  }
};

NcursesBackend::NcursesBackend() : impl_(std::make_unique<Impl>()) {}

Result<std::unique_ptr<NcursesBackend>> NcursesBackend::open() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    return Status::invalid("the screen needs a terminal: standard input and output are not one");
  }
  // The screen shows code page 437 as Unicode, so the terminal is spoken to in UTF-8.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  if (resize_pipe[0] < 0) {
    // Close-on-exec: a shell the station hands the terminal to has no use for it.
    if (::pipe2(resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      return Status::io_error("cannot make the resize pipe");
    }
  }
  if (Status usable = check_terminal_type(std::getenv("TERM")); !usable) return usable;
  std::unique_ptr<NcursesBackend> backend(new NcursesBackend());
  Impl& impl = *backend->impl_;
  struct sigaction action {};
  // Installed before newterm, because ncurses sets its own SIGWINCH handler only where the default
  // one is still in place.
  action.sa_handler = on_resize;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGWINCH, &action, &impl.old_winch);
  impl.screen = newterm(nullptr, stdout, stdin);
  if (!impl.screen) {
    ::sigaction(SIGWINCH, &impl.old_winch, nullptr);
    const char* term = std::getenv("TERM");
    return Status::invalid(std::string("the terminal type \"") + (term ? term : "") +
                           "\" is not known to this system");
  }
  set_term(impl.screen);
  impl.alternate_screen = has_string("smcup");
  // In raw mode Ctrl-C arrives as an input byte instead of raising a signal, so read can handle it
  // as a key.
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  // Stops curses from looking for waiting input and cutting a refresh short.
  typeahead(-1);
  if (has_colors()) {
    start_color();
    impl.sixteen_colours = COLORS >= 16;
  }
  curs_set(0);
  refresh();
  write_all(kMouseOn);
  impl.check_size();
  return backend;
}

NcursesBackend::~NcursesBackend() {
  write_all(kMouseOff);
  if (impl_->screen) {
    endwin();
    // Comes after endwin, which leaves the old contents on such a terminal, and before delscreen
    // frees the description that the clear string comes from.
    clear_plain_terminal(impl_->alternate_screen);
    delscreen(impl_->screen);
  }
  ::sigaction(SIGWINCH, &impl_->old_winch, nullptr);
}

void NcursesBackend::present(const Cell* cells, int cursor_row, int cursor_column,
                             bool cursor_visible) {
  Impl& impl = *impl_;
  // cells must hold kRows * kColumns entries; they are copied, so the caller may reuse its buffer.
  std::copy(cells, cells + kRows * kColumns, impl.wanted.begin());
  impl.cursor_row = cursor_row;
  impl.cursor_column = cursor_column;
  impl.cursor_visible = cursor_visible;
  impl.draw();
}

InputEvent NcursesBackend::read(int timeout_ms) {
  Impl& impl = *impl_;
  const uint64_t start = steady_ms();
  // Time left of the caller's timeout: of 200 ms with 150 spent, 50; after 250, 0. A negative
  // timeout stays -1, which poll takes as no limit.
  auto remaining = [&]() -> int {
    if (timeout_ms < 0) return -1;
    const uint64_t spent = steady_ms() - start;
    return spent >= static_cast<uint64_t>(timeout_ms) ? 0 : timeout_ms - static_cast<int>(spent);
  };
  InputEvent event;
  bool first = true;
  while (!impl.closed) {
    if (impl.too_small) {
      // Only a resize or the quit keys mean anything until the terminal is large enough.
      while (impl.take_event(true, &event)) {
        if (event.key == key_for_char('q') || event.key == key_for_char('Q') ||
            event.key == 0x2E03) {
          impl.closed = true;
          return {};
        }
      }
      // The first pass always polls, so a timeout of 0 still picks up input that is already there.
      if (!first && remaining() == 0) return {};
      first = false;
      impl.wait(remaining());
      continue;
    }
    if (impl.take_event(false, &event)) return event;
    if (!impl.input.empty()) {
      // The start of a sequence: give the rest a moment, then take what came as it is. A poll
      // does not wait for it; a later call finishes it.
      if (impl.pending_since == 0) impl.pending_since = steady_ms();
      const uint64_t waited = steady_ms() - impl.pending_since;
      if (waited >= kEscapeWaitMs) {
        impl.pending_since = 0;
        if (impl.take_event(true, &event)) return event;
        continue;
      }
      const int left = remaining();
      if (left == 0) {
        impl.wait(0);
        if (impl.take_event(false, &event)) return event;
        return {};
      }
      // Sleeps until the sequence's limit or the caller's, whichever is nearer: after 20 of 50 ms
      // it waits 30, or 10 if the caller has only 10 left.
      const int wait_for = static_cast<int>(kEscapeWaitMs - waited);
      impl.wait(left < 0 ? wait_for : std::min(left, wait_for));
      continue;
    }
    impl.pending_since = 0;
    const int left = remaining();
    if (!first && left == 0) return {};
    first = false;
    impl.wait(left);
  }
  return {};
}

void NcursesBackend::tone(int pitch, int duration) {
  (void)pitch;
  (void)duration;
  beep();
}

void NcursesBackend::suspend(std::string_view notice) {
  write_all(kMouseOff);
  // Saves the curses terminal modes before endwin leaves them, for reset_prog_mode in resume.
  def_prog_mode();
  endwin();
  clear_plain_terminal(impl_->alternate_screen);
  if (!notice.empty()) write_all((std::string(notice) + "\n").c_str());
}

void NcursesBackend::resume() {
  reset_prog_mode();
  write_all(kMouseOn);
  // Repaints everything, as the terminal may have been written to or resized in the meantime.
  impl_->check_size();
}

bool NcursesBackend::input_closed() const { return impl_->closed; }

// Takes effect at the next draw.
void NcursesBackend::set_cursor_block(bool block) { impl_->cursor_block = block; }

}  // namespace zelko::screen
