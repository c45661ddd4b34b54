// Runs a program of the build the way a user would, and keeps what it wrote and how it ended;
// or starts it and leaves it running, for tests that stop it at a moment of their choosing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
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
  // A limit on the size of every file the program writes (RLIMIT_FSIZE), with SIGXFSZ ignored,
  // so that a write past it fails with EFBIG as a write to a full disk fails with ENOSPC.
  std::optional<uint64_t> file_size_limit;
};

// Runs the program with the arguments (an argument vector, no shell) and waits for it.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const ProgramOptions& options = {});

// A program started and not yet waited for. Destroying it kills what is still running.
class StartedProgram {
 public:
  StartedProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const ProgramOptions& options = {});
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Sends the signal; false when the program had already ended (or never started).
  bool signal(int number);
  // What it has written to standard output, and to standard error, so far.
  std::string out() const;
  std::string err() const;
  // Waits for the end; the output is what the program wrote until then.
  ProgramRun wait();

 private:
  struct Streams;
  pid_t pid_ = -1;
  std::string start_error_;
  std::unique_ptr<Streams> streams_;
  std::optional<ProgramRun> ended_;
};

}  // namespace zelko::testing
