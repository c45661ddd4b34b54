#include "host/programs/dos_shell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/core/cp437.h"
#include "host/core/error_codes.h"
#include "host/db/installation.h"
#include "host/programs/program_screen.h"
#include "host/screen/backend.h"
#include "host/services/error_log.h"

extern char** environ;

namespace zelko::programs {
namespace {

// The environment of the shell: ours, with ZELKO_INSTALL naming the installation so that the
// zelko commands typed there work on it.
std::vector<std::string> shell_environment(const std::filesystem::path& dir) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "ZELKO_INSTALL=", 14) != 0) env.emplace_back(*e);
  }
  env.push_back("ZELKO_INSTALL=" + dir.string());
  return env;
}

// While the shell runs, the keys that signal the terminal's foreground group are the shell's.
class ShellSignals {
 public:
  ShellSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~ShellSignals() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  ShellSignals(const ShellSignals&) = delete;
  ShellSignals& operator=(const ShellSignals&) = delete;

 private:
  struct sigaction old_int_ {
  }, old_quit_{};
};

// A shell with job control gives the terminal to its own process groups; the station takes it
// back for its group (SIGTTOU blocked, as a background group asking for it would be stopped).
void take_terminal_back() {
  if (!::isatty(STDIN_FILENO) || ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) return;
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

std::string user_shell() {
  const char* shell = std::getenv("SHELL");
  return shell && *shell ? shell : "/bin/sh";
}

Status run_shell(const std::string& shell, const std::filesystem::path& dir) {
  const std::vector<std::string> env_text = shell_environment(dir);
  std::vector<char*> env;
  for (const std::string& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  std::vector<char*> argv = {const_cast<char*>(shell.c_str()), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // The station's errors may go to a file; the shell's prompt and messages belong on the
  // terminal, where its user is (and a shell is interactive only with both on one).
  if (::isatty(STDOUT_FILENO) && !::isatty(STDERR_FILENO)) {
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGWINCH}) {
    sigaddset(&defaults, s);
  }
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const ShellSignals signals;
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    return Status::io_error("The DOS shell " + shell + " could not be started in " + dir.string() +
                            ": " + std::strerror(spawned));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  take_terminal_back();
  return Status::ok();
}

ProgramEnd run_dos_shell(std::string_view) {
  const db::Installation* inst = db::current_installation();
  std::error_code ec;
  const std::filesystem::path dir = inst ? inst->root() : std::filesystem::current_path(ec);
  const std::string shell = user_shell();
  screen::Backend* terminal = screen::backend();
  terminal->suspend("Zelko DOS shell: " + shell + " in " + dir.string() +
                    "\nType exit to return to the report form.");
  const Status ran = run_shell(shell, dir);
  terminal->resume();
  if (!ran) {
    services::log_error(core::kShellFault.source, core::kShellFault.code,
                        core::utf8_to_cp437(ran.message()));
    show_fault_screen("DOS shell", ran.message());
  }
  return ProgramEnd::kDone;
}

}  // namespace zelko::programs
