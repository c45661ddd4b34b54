/*
 * Forks the program onto a new pseudo-terminal and drives it from the parent in one loop: look for
 * the next prompt in the transcript, reply if it is there, otherwise wait for more output. The
 * loop ends when the terminal closes, a write fails or the deadline passes. Only then is the child
 * reaped and its status decoded.
 */
#include "tests/support/terminal_run.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace zelko::testing {
namespace {

bool echoes(int master) {
  struct termios modes {};
  return tcgetattr(master, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
}

}  // namespace

TerminalRun run_on_terminal(const std::filesystem::path& program,
                            const std::vector<std::string>& args,
                            const std::vector<Exchange>& exchanges) {
  TerminalRun run;
  std::vector<std::string> argv_text = {program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These point into argv_text, which must not change from here until execv has used them.
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return run;
  }
  if (pid == 0) {
    ::unsetenv("ZELKO_INSTALL");
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  size_t next = 0, searched_from = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    if (next < exchanges.size()) {
      const size_t at = run.transcript.find(exchanges[next].prompt, searched_from);
      if (at != std::string::npos) {
        // The prompt is up; the reply goes to the program's terminal input.
        searched_from = at + exchanges[next].prompt.size();
        run.echo_at_prompt.push_back(echoes(master));
        const std::string& reply = exchanges[next].reply;
        if (::write(master, reply.data(), reply.size()) < 0) break;
        ++next;
        // Search again before reading: the output already received may hold the next prompt too,
        // and the program may then stay silent.
        continue;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program did not finish; it showed:\n" << run.transcript;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd p{master, POLLIN, 0};
    // A quiet 200 ms goes round again, so the deadline is still checked when the program shows
    // nothing.
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // the program has ended and closed the terminal
    run.transcript.append(buffer, static_cast<size_t>(n));
  }
  run.echo_after = echoes(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  // The deadline's SIGKILL (9) gives 137; a program that could not be executed gives 127.
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace zelko::testing
