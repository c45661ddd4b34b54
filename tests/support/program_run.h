// Runs a program of the build the way a user would, and keeps what it wrote and how it ended.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zelko::testing {

struct ProgramRun {
  int exit_status = -1;  // the program's exit status; 128 + signal when a signal ended it
  std::string out;       // what it wrote to standard output
  std::string err;       // and to standard error
};

struct ProgramOptions {
  std::filesystem::path working_dir;       // empty: the test's own
  std::map<std::string, std::string> env;  // set on top of the test's environment
  std::vector<std::string> unset_env;      // removed from it
  std::string input;                       // standard input; it is not a terminal
};

// Runs the program with the arguments (an argument vector, no shell) and waits for it.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const ProgramOptions& options = {});

}  // namespace zelko::testing
