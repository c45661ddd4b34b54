#include "app/report_password.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace zelko::app {
namespace {

// What is read of a password file: a password and its line end, with room to spare so that a
// longer line is seen to be too long rather than cut.
constexpr size_t kFileReadMax = 4096;

void wipe(void* bytes, size_t n) { explicit_bzero(bytes, n); }

// Echo stays off only while the password is typed; a signal meanwhile gives the terminal its
// modes back before the program ends.
int tty_fd = -1;
struct termios saved_modes;
volatile sig_atomic_t modes_saved = 0;

extern "C" void give_terminal_back_and_die(int signal_number) {
  if (modes_saved) tcsetattr(tty_fd, TCSAFLUSH, &saved_modes);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

class QuietTerminal {
 public:
  explicit QuietTerminal(int fd) {
    tty_fd = fd;
    if (tcgetattr(fd, &saved_modes) != 0) return;
    modes_saved = 1;
    struct sigaction action {};
    action.sa_handler = give_terminal_back_and_die;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
      sigaction(kFatalSignals[i], &action, &old_[i]);
    }
    struct termios quiet = saved_modes;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= static_cast<tcflag_t>(ICANON);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  ~QuietTerminal() {
    if (!modes_saved) return;
    tcsetattr(tty_fd, TCSAFLUSH, &saved_modes);
    modes_saved = 0;
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
      sigaction(kFatalSignals[i], &old_[i], nullptr);
    }
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

 private:
  struct sigaction old_[std::size(kFatalSignals)]{};
};

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// One line from the descriptor into a wiped buffer; false at the end of input before any line.
bool read_line(int fd, Password* password) {
  std::array<char, 256> line{};
  size_t length = 0;
  bool any = false, ended = false;
  while (!ended) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') {
      ended = true;
    } else if (length < line.size()) {
      line[length++] = c;
    } else {
      length = line.size();  // too long: kept at the limit, refused below
    }
  }
  const bool fits = password->take_line(std::string_view(line.data(), length));
  wipe(line.data(), line.size());
  return any && fits;
}

}  // namespace

Password::~Password() { wipe(bytes_.data(), bytes_.size()); }

bool Password::take_line(std::string_view bytes) {
  wipe(bytes_.data(), bytes_.size());
  length_ = 0;
  size_t end = bytes.find('\n');
  if (end == std::string_view::npos) end = bytes.size();
  if (end > 0 && bytes[end - 1] == '\r') --end;
  if (end > bytes_.size()) return false;
  std::memcpy(bytes_.data(), bytes.data(), end);
  length_ = end;
  return true;
}

Result<std::unique_ptr<Password>> password_from_terminal(const std::string& prompt) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return Status::error(
        "the password is asked at the terminal, and this process has none; give it in a file "
        "only you may read with --password-file FILE");
  }
  auto password = std::make_unique<Password>();
  write_all(fd, prompt);
  bool got = false;
  {
    QuietTerminal quiet(fd);
    got = read_line(fd, password.get());
  }
  write_all(fd, "\n");
  ::close(fd);
  if (!got) return Status::error("no password was typed, or it is too long");
  return password;
}

Result<std::unique_ptr<Password>> password_from_file(const std::string& path) {
  // Non-blocking, so that a FIFO named by mistake is refused rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return Status::error("--password-file: " + path + " cannot be opened: " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::error("--password-file: " + path + " is not a regular file");
  }
  if ((st.st_mode & 077) != 0) {
    ::close(fd);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    return Status::error("--password-file: " + path + " has mode " + mode +
                         ", which lets others at it; only its owner may read it (chmod 600 " +
                         path + ")");
  }
  std::array<char, kFileReadMax> bytes{};
  size_t length = 0;
  bool failed = false;
  while (length < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + length, bytes.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    length += static_cast<size_t>(n);
  }
  ::close(fd);
  auto password = std::make_unique<Password>();
  const bool fits = password->take_line(std::string_view(bytes.data(), length));
  wipe(bytes.data(), bytes.size());
  if (failed) return Status::error("--password-file: " + path + " cannot be read");
  if (!fits) return Status::error("--password-file: the first line of " + path + " is too long");
  if (password->text().empty()) {
    return Status::error("--password-file: " + path + " holds no password on its first line");
  }
  return password;
}

}  // namespace zelko::app
