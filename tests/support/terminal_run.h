// Runs a program of the build on a pseudo-terminal of its own, its controlling terminal, the way
// a user at a terminal would: each reply is typed once its prompt has shown, and everything the
// terminal showed is kept.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zelko::testing {

struct TerminalRun {
  int exit_status = -1;     // 128 + signal when a signal ended the program
  std::string transcript;   // everything the terminal showed
  bool echo_after = false;  // the terminal echoes again once the program has ended
  // For each prompt answered: whether the terminal echoed when the prompt showed. A secret's
  // prompt must show only once echo is off, or a reply typed at once is shown and lost.
  std::vector<bool> echo_at_prompt;
};

struct Exchange {
  std::string prompt;
  std::string reply;  // typed as it is; "\x03" is Ctrl-C
};

// Runs the program with the arguments (an argument vector, no shell; ZELKO_INSTALL unset) and
// answers the prompts in order, each searched for after the last one answered. A program still
// running after 60 seconds is killed and the test fails with what it showed.
TerminalRun run_on_terminal(const std::filesystem::path& program,
                            const std::vector<std::string>& args,
                            const std::vector<Exchange>& exchanges);

}  // namespace zelko::testing
