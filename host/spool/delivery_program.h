// Running a delivery program (the system's lp, a FAX gateway) from an argument vector, never
// through a shell: no text of a job is ever interpreted by anything but the program itself.
// Its output is captured for the failure reason. It runs in a process group of its own, which
// is ended after a time-out, when the caller is asked to stop, and when the calling process
// dies without a word (a small guard process in the group watches it), so that no print
// outlives the runner that started it.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "host/core/status.h"

namespace zelko::spool {

struct ProgramRun {
  int exit_status = -1;  // when it exited
  int signal = 0;        // when a signal ended it
  bool timed_out = false;
  bool stopped = false;  // ended because the caller was asked to stop
  std::string output;    // standard output, at most kMaxCapturedOutput bytes
  std::string errors;    // standard error, likewise
  bool succeeded() const { return exit_status == 0 && signal == 0 && !timed_out && !stopped; }
  // What went wrong, in one line, for a job's reason: how it ended and its last message.
  std::string failure(const std::string& program) const;
};

inline constexpr size_t kMaxCapturedOutput = 64 * 1024;

// Starts argv[0] (looked up on PATH when it has no slash) with the rest as its arguments,
// standard input from /dev/null, in a process group of its own. Waits at most timeout, or until
// stop is set, then stops the group (SIGTERM, SIGKILL a moment later). Fails only when it could
// not start.
Result<ProgramRun> run_program(const std::vector<std::string>& argv,
                               std::chrono::milliseconds timeout,
                               const std::atomic<bool>* stop = nullptr);

}  // namespace zelko::spool
