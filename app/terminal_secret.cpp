/*
 * Reads a secret line into a fixed buffer that is wiped on destruction, with terminal echo off
 * around the read. ask_secret creates an EchoOff, prompts, reads, and lets the destructor bring
 * the echo back. The saved modes and signal actions are file-level so that the signal handler can
 * reach them, hence only one EchoOff may live at a time.
 */
#include "app/terminal_secret.h"

#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace zelko::app {
namespace {

// One terminal at a time has its echo off; a signal meanwhile gives it its modes back before
// the program ends.
int quiet_fd = -1;
struct termios saved_modes;
volatile sig_atomic_t modes_saved = 0;
constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction old_actions[std::size(kFatalSignals)];

// The signal is blocked while its handler runs, so the raise takes effect on return and the
// program ends by that very signal.
extern "C" void give_terminal_back_and_die(int signal_number) {
  if (modes_saved) tcsetattr(quiet_fd, TCSAFLUSH, &saved_modes);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Echo off on the terminal of the descriptor while it lives.
class EchoOff {
 public:
  explicit EchoOff(int fd);
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
};

}  // namespace

// Unlike a plain memset before destruction, explicit_bzero is not optimized away.
Secret::~Secret() { explicit_bzero(bytes_.data(), bytes_.size()); }

void Secret::clear() {
  explicit_bzero(bytes_.data(), bytes_.size());
  length_ = 0;
  too_long_ = false;
}

bool Secret::equals(const Secret& other) const {
  return length_ == other.length_ && too_long_ == other.too_long_ &&
         ::memcmp(bytes_.data(), other.bytes_.data(), length_) == 0;
}

bool Secret::read_line(int fd) {
  clear();
  bool any = false;
  for (;;) {
    char c = 0;
    // Reads single bytes so that nothing past the newline is consumed; the next line stays for the
    // next Secret.
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    if (length_ < bytes_.size()) {
      bytes_[length_++] = c;
    } else {
      // Reading goes on to the newline, so the excess is not taken for the next line.
      too_long_ = true;
    }
  }
  if (length_ > 0 && bytes_[length_ - 1] == '\r') --length_;
  return any;
}

bool Secret::take_line(std::string_view bytes) {
  clear();
  size_t end = bytes.find('\n');
  if (end == std::string_view::npos) end = bytes.size();
  // Dropped before the size test, so 128 bytes followed by CR LF still fit.
  if (end > 0 && bytes[end - 1] == '\r') --end;
  if (end > bytes_.size()) {
    too_long_ = true;
    return false;
  }
  ::memcpy(bytes_.data(), bytes.data(), end);
  length_ = end;
  return true;
}

EchoOff::EchoOff(int fd) {
  // When the descriptor is no terminal, modes_saved stays 0 and the destructor does nothing.
  if (tcgetattr(fd, &saved_modes) != 0) return;
  quiet_fd = fd;
  modes_saved = 1;
  struct sigaction action {};
  action.sa_handler = give_terminal_back_and_die;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &action, &old_actions[i]);
  }
  struct termios quiet = saved_modes;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= static_cast<tcflag_t>(ICANON);
  tcsetattr(fd, TCSAFLUSH, &quiet);
}

EchoOff::~EchoOff() {
  if (!modes_saved) return;
  // The modes return before the old signal actions, so a signal in between finds the echo already
  // on. TCSANOW keeps input typed ahead.
  tcsetattr(quiet_fd, TCSANOW, &saved_modes);
  modes_saved = 0;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &old_actions[i], nullptr);
  }
}

bool ask_secret(int terminal, int shown_on, std::string_view prompt, Secret* secret) {
  bool got = false;
  {
    EchoOff quiet(terminal);
    write_all(shown_on, prompt);
    got = secret->read_line(terminal);
  }
  // The user's Enter was not echoed, so the line is ended here.
  write_all(shown_on, "\n");
  return got;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace zelko::app
