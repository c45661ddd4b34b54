/*
 * Gives fault tests repeatable random moments, gathers what their checks find and kills programs
 * partway through. A FaultCheck collects the problems of one fault, and record adds it to the
 * totals that the FaultRounds destructor prints. Draws share one engine, so an extra draw shifts
 * the values of those after it.
 */
#include "tests/faults/fault_suite.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace zelko::testing {
namespace {

constexpr uint64_t kFixedSeed = 20260316;
constexpr int kDefaultPoints = 6;

// FNV-1a: the same number for a test's name in every build.
uint64_t name_hash(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

std::string test_name() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

}  // namespace

uint64_t fault_seed() {
  // Worked out once per process, so that with "random" the seed printed in messages is the one the
  // engines started from.
  static const uint64_t seed = []() -> uint64_t {
    const char* text = std::getenv("ZELKO_FAULT_SEED");
    if (text == nullptr || *text == '\0') return kFixedSeed;
    if (std::string(text) == "random") return std::random_device{}() * 0x9E3779B97F4A7C15ull;
    return std::strtoull(text, nullptr, 10);
  }();
  return seed;
}

int fault_points() {
  const char* text = std::getenv("ZELKO_FAULT_POINTS");
  // atoi gives 0 for text such as "abc"; the next line turns that, or -3, into the default of 6.
  const int points = text && *text ? std::atoi(text) : kDefaultPoints;
  return points > 0 ? points : kDefaultPoints;
}

bool FaultCheck::expect(bool condition, const std::string& problem_text) {
  if (!condition) problem(problem_text);
  return condition;
}

void FaultCheck::problem(const std::string& text) {
  ++problems_;
  ADD_FAILURE() << fault_ << ": " << text << "\n(ZELKO_FAULT_SEED=" << fault_seed()
                << " makes it again)";
}

// Mixing in the name gives tests different moments under one seed, and gives a test run alone the
// same ones as in a full run.
FaultRounds::FaultRounds() : random_(fault_seed() ^ name_hash(test_name())) {}

FaultRounds::~FaultRounds() {
  std::printf("[  faults  ] %s: %d faults injected, %d survived, %zu data lost",
              test_name().c_str(), injected_, survived_, lost_);
  if (missed_ > 0) std::printf("; %d more came after the program had ended", missed_);
  std::printf(" (seed %llu)\n", static_cast<unsigned long long>(fault_seed()));
  std::fflush(stdout);
}

double FaultRounds::uniform(double from, double to) {
  return std::uniform_real_distribution<double>(from, to)(random_);
}

uint64_t FaultRounds::uniform_int(uint64_t from, uint64_t to) {
  return std::uniform_int_distribution<uint64_t>(from, to)(random_);
}

std::chrono::microseconds FaultRounds::moment(std::chrono::microseconds within) {
  // The cast drops the fraction: within 1000 microseconds the result is 0 to 999.
  return std::chrono::microseconds(
      static_cast<int64_t>(uniform(0, static_cast<double>(within.count()))));
}

void FaultRounds::record(const FaultCheck& check, bool injected) {
  if (injected) {
    ++injected_;
    if (check.survived()) ++survived_;
  } else {
    ++missed_;
  }
  lost_ += check.lost();
}

ProgramRun kill_after(const std::filesystem::path& program, const std::vector<std::string>& args,
                      std::chrono::microseconds delay, bool& injected,
                      const ProgramOptions& options) {
  StartedProgram started(program, args, options);
  std::this_thread::sleep_for(delay);
  // SIGKILL cannot be caught, so the program gets no chance to tidy up before the wait collects
  // its end.
  injected = started.signal(SIGKILL);
  return started.wait();
}

}  // namespace zelko::testing
