/*
 * Runs an external program without a shell, captures what it writes and turns a bad outcome into
 * one line of text. run_program starts the child in its own process group, then loops over three
 * things: whether it has exited, whether the deadline has passed, and what its two pipes hold. A
 * program that overruns is ended by stop_group. The ProgramRun filled on the way is what failure
 * later reads to word the message.
 */
#include "host/services/spool_delivery_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace zelko::services {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStopGrace = std::chrono::seconds(2);
// After the program has exited, a child it left behind may still hold its output open.
constexpr auto kDrainGrace = std::chrono::milliseconds(200);
constexpr size_t kMaxReasonText = 200;

// Owns one descriptor and closes it when destroyed; copying is barred because two owners would
// close the same number twice. A value of -1 means closed, which run_program reads as the end of
// that stream.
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
    // Close-on-exec keeps these descriptors out of started programs. The copies that dup2 puts on
    // 1 and 2 do not carry the flag, so the child still gets its output streams.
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
      // Past the limit the bytes are read but dropped, since a program facing a full pipe would
      // block. With room for 100 more and 4096 read, 100 are kept.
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
  // A negative pid addresses the process group, whose id equals the pid because run_program spawns
  // with process group 0. Children the program started get the signal too.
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

// Searches backwards for the last line that is not blank, with control characters turned into
// blanks. For "a\nbad paper\n \n" it passes over the empty end and the blank line and returns "bad
// paper".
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

}  // namespace

std::string ProgramRun::failure(const std::string& program) const {
  std::string what;
  // The timeout is tested first because stopping the program usually records a signal as well,
  // which would hide the real cause.
  if (timed_out) {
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

// An error result means the program was not started. One that fails or runs out of time still
// gives a ProgramRun, so callers must look at its fields.
Result<ProgramRun> run_program(const std::vector<std::string>& argv,
                               std::chrono::milliseconds timeout) {
  if (argv.empty() || argv.front().empty()) return Status::error("no program to run");
  Pipe out, err;
  if (!out.open() || !err.open()) {
    return Status::error("cannot make pipes for " + argv.front() + ": " + std::strerror(errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    // posix_spawnp returns the error number itself, so errno is not used here.
    return Status::error("cannot start " + argv.front() + ": " + std::strerror(spawned));
  }
  // The parent must give up its write ends, or the pipes would never report the end of the stream.
  out.write.close();
  err.write.close();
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
    // Output may still arrive after the exit, so the loop goes on until both streams end or
    // kDrainGrace has passed.
    if (exited && (!reading || Clock::now() - exited_at > kDrainGrace)) break;
    if (!exited && Clock::now() >= deadline) {
      run.timed_out = true;
      stop_group(pid, run);
      break;
    }
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    for (Fd* fd : {&out.read, &err.read}) {
      if (fd->get() >= 0) fds[count++] = pollfd{fd->get(), POLLIN, 0};
    }
    if (count > 0) {
      // Waiting at most 50 ms lets the loop come back to check for the exit and the deadline even
      // when the program is silent.
      poll(fds.data(), count, 50);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Both reads are non-blocking, so the result of poll need not be looked at.
    if (out.read.get() >= 0) drain(out.read, run.output);
    if (err.read.get() >= 0) drain(err.read, run.errors);
  }
  // Picks up what was written between the last pass and the exit or stop.
  if (out.read.get() >= 0) drain(out.read, run.output);
  if (err.read.get() >= 0) drain(err.read, run.errors);
  return run;
}

}  // namespace zelko::services
