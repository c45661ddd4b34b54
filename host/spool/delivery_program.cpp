#include "host/spool/delivery_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

extern char** environ;

namespace zelko::spool {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStopGrace = std::chrono::seconds(2);
// After the program has exited, a child it left behind may still hold its output open.
constexpr auto kDrainGrace = std::chrono::milliseconds(200);
constexpr size_t kMaxReasonText = 200;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    close();
    fd_ = fd;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
  }
};

// Reads what is there; false at the end of the stream.
bool drain(Fd& fd, std::string& into) {
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n > 0) {
      const size_t room = kMaxCapturedOutput - std::min(into.size(), kMaxCapturedOutput);
      into.append(buffer.data(), std::min(room, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    fd.close();
    return false;
  }
}

void record_status(int status, ProgramRun& run) {
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
}

// Ends the program's whole process group: politely first.
void stop_group(pid_t pid, ProgramRun& run) {
  kill(-pid, SIGTERM);
  const auto give_up = Clock::now() + kStopGrace;
  int status = 0;
  while (Clock::now() < give_up) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      record_status(status, run);
      kill(-pid, SIGKILL);  // whatever it left behind
      return;
    }
    if (r < 0 && errno != EINTR) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  record_status(status, run);
}

std::string last_message(const std::string& text) {
  size_t end = text.size();
  while (end > 0) {
    const size_t start = text.rfind('\n', end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    std::string line = text.substr(from, end - from);
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    }
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos) {
      line = line.substr(first, line.find_last_not_of(' ') - first + 1);
      if (line.size() > kMaxReasonText) line = line.substr(0, kMaxReasonText) + "...";
      return line;
    }
    if (start == std::string::npos) break;
    end = start;
  }
  return "";
}

// The file execve runs: the name itself when it holds a slash, else the first executable of
// that name on PATH.
std::optional<std::string> program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t from = 0;
  for (;;) {
    const size_t end = dirs.find(':', from);
    std::string dir = dirs.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (end == std::string::npos) return std::nullopt;
    from = end + 1;
  }
}

// What the guard needs, made before the fork: after it, only async-signal-safe calls.
struct GuardPlan {
  const char* path;
  char* const* argv;
  char* const* envp;
  int input, output, errors, lifeline, exec_failure;
  int max_fd;
};

// The guard's descriptors once it has placed them.
constexpr int kLifelineFd = 3;
constexpr int kExecFailureFd = 4;

void set_disposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void say_exec_failure(int error) {
  ssize_t n;
  do {
    n = ::write(kExecFailureFd, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
}

// Ends the way the program ended, so that the runner reads the program's status from the guard.
[[noreturn]] void end_as(int status) {
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  set_disposition(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  raise(signal);
  _exit(128 + signal);
}

// The first process of the program's group. It starts the program and waits for it; when the
// runner's end of the lifeline closes before that (the runner died, even by SIGKILL), it ends
// the whole group. It ignores SIGTERM, so that a group stopped by the runner ends the program
// first and the guard then reports how.
[[noreturn]] void run_guard(const GuardPlan& plan) {
  setpgid(0, 0);
  for (int s : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2}) {
    set_disposition(s, SIG_DFL);
  }
  set_disposition(SIGTERM, SIG_IGN);
  // Placed at 0 to 4 by way of descriptors above them, so that none is overwritten early.
  int moved[] = {plan.input, plan.output, plan.errors, plan.lifeline, plan.exec_failure};
  for (int& fd : moved) fd = fcntl(fd, F_DUPFD, 10);
  for (int i = 0; i < 5; ++i) dup2(moved[i], i);
  // Nothing else stays open: above all not the lifelines of other programs of the runner.
  if (close_range(5, ~0U, 0) != 0) {
    for (int fd = 5; fd < plan.max_fd; ++fd) close(fd);
  }
  fcntl(kLifelineFd, F_SETFD, FD_CLOEXEC);
  fcntl(kExecFailureFd, F_SETFD, FD_CLOEXEC);

  sigset_t none;
  sigemptyset(&none);
  const pid_t program = fork();
  if (program == 0) {
    set_disposition(SIGTERM, SIG_DFL);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(plan.path, plan.argv, plan.envp);
    say_exec_failure(errno);
    _exit(127);
  }
  if (program < 0) {
    say_exec_failure(errno);
    _exit(127);
  }
  // Only the program's own descriptors keep the runner reading its output.
  for (int fd : {0, 1, 2, kExecFailureFd}) close(fd);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (;;) {
    int status = 0;
    if (waitpid(program, &status, WNOHANG) == program) end_as(status);
    pollfd lifeline{kLifelineFd, POLLIN, 0};
    if (poll(&lifeline, 1, 50) > 0) break;
  }
  kill(0, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (waitpid(program, &status, WNOHANG) == program) break;
    poll(nullptr, 0, 20);
  }
  kill(0, SIGKILL);
  _exit(1);
}

}  // namespace

std::string ProgramRun::failure(const std::string& program) const {
  std::string what;
  if (stopped) {
    what = program + " was stopped because the spool runner was stopped";
  } else if (timed_out) {
    what = program + " did not finish in time and was stopped";
  } else if (signal != 0) {
    what =
        program + " was ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  } else {
    what = program + " exited with status " + std::to_string(exit_status);
  }
  std::string message = last_message(errors);
  if (message.empty()) message = last_message(output);
  return message.empty() ? what : what + ": " + message;
}

Result<ProgramRun> run_program(const std::vector<std::string>& argv,
                               std::chrono::milliseconds timeout, const std::atomic<bool>* stop) {
  if (argv.empty() || argv.front().empty()) return Status::invalid("no program to run");
  const std::optional<std::string> path = program_path(argv.front());
  if (!path) {
    return Status::not_found("cannot start " + argv.front() + ": " + std::strerror(ENOENT));
  }
  Fd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Pipe out, err, lifeline, exec_failure;
  if (null_input.get() < 0 || !out.open() || !err.open() || !lifeline.open() ||
      !exec_failure.open()) {
    return Status::io_error("cannot make pipes for " + argv.front() + ": " + std::strerror(errno));
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  struct rlimit files {};
  const int max_fd = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                         ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                         : 1024;
  const GuardPlan plan{path->c_str(),
                       args.data(),
                       environ,
                       null_input.get(),
                       out.write.get(),
                       err.write.get(),
                       lifeline.read.get(),
                       exec_failure.write.get(),
                       max_fd};

  // No handler of this process may run in the child before it has set its own.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = fork();
  if (pid == 0) run_guard(plan);
  const int fork_error = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) {
    return Status::io_error("cannot start " + argv.front() + ": " + std::strerror(fork_error));
  }
  setpgid(pid, pid);  // also here, so that the group exists before it is ever signalled
  out.write.close();
  err.write.close();
  lifeline.read.close();
  exec_failure.write.close();

  // The pipe closes when the program has started; an error number comes first when it could not.
  int exec_errno = 0;
  size_t got = 0;
  while (got < sizeof exec_errno) {
    const ssize_t n = ::read(exec_failure.read.get(), reinterpret_cast<char*>(&exec_errno) + got,
                             sizeof exec_errno - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got == sizeof exec_errno) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Status::io_error("cannot start " + argv.front() + ": " + std::strerror(exec_errno));
  }
  fcntl(out.read.get(), F_SETFL, O_NONBLOCK);
  fcntl(err.read.get(), F_SETFL, O_NONBLOCK);

  ProgramRun run;
  const auto deadline = Clock::now() + timeout;
  bool exited = false;
  Clock::time_point exited_at;
  for (;;) {
    if (!exited) {
      int status = 0;
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        record_status(status, run);
        exited = true;
        exited_at = Clock::now();
      }
    }
    const bool reading = out.read.get() >= 0 || err.read.get() >= 0;
    if (exited && (!reading || Clock::now() - exited_at > kDrainGrace)) break;
    if (!exited && (Clock::now() >= deadline || (stop && stop->load()))) {
      (Clock::now() >= deadline ? run.timed_out : run.stopped) = true;
      stop_group(pid, run);
      break;
    }
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    for (Fd* fd : {&out.read, &err.read}) {
      if (fd->get() >= 0) fds[count++] = pollfd{fd->get(), POLLIN, 0};
    }
    if (count > 0) {
      poll(fds.data(), count, 50);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (out.read.get() >= 0) drain(out.read, run.output);
    if (err.read.get() >= 0) drain(err.read, run.errors);
  }
  if (out.read.get() >= 0) drain(out.read, run.output);
  if (err.read.get() >= 0) drain(err.read, run.errors);
  return run;
}

}  // namespace zelko::spool
