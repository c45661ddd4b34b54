// What the fault tests share: the seed their random moments come from (a fixed one in `make
// test`; ZELKO_FAULT_SEED=random or a number for others), the number of faults each test injects
// (ZELKO_FAULT_POINTS, default 6), and the figures each test prints at its end: faults injected,
// survived (every check held afterwards) and data lost (records, reports or jobs that the
// uninterrupted run has and the run after the fault does not).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace zelko::testing {

uint64_t fault_seed();
int fault_points();

// The checks of one fault: each problem found is a test failure that names the fault and the
// seed, and the fault counts as survived only when there was none.
class FaultCheck {
 public:
  explicit FaultCheck(std::string fault) : fault_(std::move(fault)) {}
  // A problem unless the condition holds; returns the condition.
  bool expect(bool condition, const std::string& problem);
  void problem(const std::string& text);
  void lost(size_t items) { lost_ += items; }
  bool survived() const { return problems_ == 0; }
  size_t lost() const { return lost_; }

 private:
  std::string fault_;
  int problems_ = 0;
  size_t lost_ = 0;
};

// The faults of one test: their random moments, seeded from the seed and the test's name, and
// their figures, printed when it ends.
class FaultRounds {
 public:
  FaultRounds();
  ~FaultRounds();
  FaultRounds(const FaultRounds&) = delete;
  FaultRounds& operator=(const FaultRounds&) = delete;

  double uniform(double from, double to);
  uint64_t uniform_int(uint64_t from, uint64_t to);  // both included
  std::chrono::microseconds moment(std::chrono::microseconds within);

  // What a fault's checks found. A fault not injected (a kill that came after the program had
  // ended) is counted apart; its checks count all the same.
  void record(const FaultCheck& check, bool injected = true);

 private:
  std::mt19937_64 random_;
  int injected_ = 0, survived_ = 0, missed_ = 0;
  size_t lost_ = 0;
};

// Starts the program, lets it run for the time given and kills it (SIGKILL); injected says
// whether it was still running then. Returns how it ended.
ProgramRun kill_after(const std::filesystem::path& program, const std::vector<std::string>& args,
                      std::chrono::microseconds delay, bool& injected,
                      const ProgramOptions& options = {});

// The wall-clock time the function took.
template <typename Function>
std::chrono::microseconds timed(Function function) {
  const auto start = std::chrono::steady_clock::now();
  function();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

}  // namespace zelko::testing
