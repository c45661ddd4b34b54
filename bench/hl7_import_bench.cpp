// The HL7 importer on a large feed: 100,000 OBX segments must import in well under a minute,
// and the memory the process holds must not grow with the feed. The feed is made once per run
// into a temporary file and imported into a fresh installation each iteration. And one message
// of many repetitions (OBX-8 and OBX-5): its time must grow with its length, not its square.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "bench/hl7_feed.h"
#include "host/services/catalogue.h"
#include "tools/hl7/feed.h"
#include "tools/hl7/importer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kObservations = 100000;

// A feed of messages with per_message OBX each, MLLP-framed, 100,000 OBX in all.
fs::path make_feed(const fs::path& dir, int per_message) {
  const fs::path file = dir / ("feed" + std::to_string(per_message) + ".hl7");
  std::ofstream out(file, std::ios::binary);
  const int messages = kObservations / per_message;
  for (int m = 0; m < messages; ++m) {
    out << "\x0b" << zelko::bench::result_message(m, per_message) << "\x1c\r";
  }
  return file;
}

using Lab = zelko::bench::FeedLab;

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// One import of file into a fresh installation, the import alone timed; false, with the
// benchmark skipped, when the counts are not what was expected.
template <typename Expected>
bool timed_import(benchmark::State& state, const fs::path& dir, const fs::path& file,
                  const zelko::hl7::ImportOptions& options, Expected expected) {
  state.PauseTiming();
  auto lab = std::make_unique<Lab>(dir / "lab");
  const int fd = open(file.c_str(), O_RDONLY);
  state.ResumeTiming();
  zelko::hl7::Importer importer(options);
  const zelko::Status s = zelko::hl7::import_feed(fd, importer, nullptr);
  state.PauseTiming();
  close(fd);
  const bool imported = s && expected(importer.counts());
  lab.reset();
  if (!imported) {
    state.SkipWithError("the messages did not import");
    return false;
  }
  state.ResumeTiming();
  return true;
}

// state.range(0): OBX segments per message.
void BM_Import100000Observations(benchmark::State& state) {
  const fs::path dir = zelko::bench::make_temp_dir("zelko-hl7-bench");
  const fs::path feed = make_feed(dir, static_cast<int>(state.range(0)));
  const long rss_before = peak_rss_kb();
  for (auto _ : state) {
    if (!timed_import(state, dir, feed, {},
                      [](const zelko::hl7::ImportCounts& c) { return c.refused == 0; })) {
      break;
    }
  }
  state.counters["observations_per_s"] =
      benchmark::Counter(kObservations, benchmark::Counter::kIsIterationInvariantRate);
  // Peak memory growth while importing: stays near the reader's buffer and one message.
  state.counters["peak_rss_growth_kb"] = static_cast<double>(peak_rss_kb() - rss_before);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_Import100000Observations)->Arg(1)->Arg(10)->Unit(benchmark::kSecond)->Iterations(1);

// One message whose OBX-8 and whose TX value each repeat state.range(0) times.
fs::path make_repeated(const fs::path& dir, int repetitions) {
  const fs::path file = dir / ("repeated" + std::to_string(repetitions) + ".hl7");
  std::ofstream out(file, std::ios::binary);
  out << "MSH|^~\\&|LIS|MAIN|||20240301100000||ORU^R01|R1|P|2.5\r"
      << "PID|1||MRN1||Doe^Ann||19700101|F\r"
      << "OBR|1||LN1|CHEM|||20240301080000\r"
      << "OBX|1|NM|GLU||6.8|mmol/L|10 - 100|H";
  for (int i = 1; i < repetitions; ++i) out << "~H";
  out << "|||F\rOBX|2|TX|NA||line";
  for (int i = 1; i < repetitions; ++i) out << "~line";
  out << "||||||F\r";
  return file;
}

// state.range(0): repetitions of each of the two fields. The time per repetition stays the
// same from 100,000 to 200,000: parsing is linear in the message's length.
void BM_ImportRepetitions(benchmark::State& state) {
  const fs::path dir = zelko::bench::make_temp_dir("zelko-hl7-repeat");
  const fs::path message = make_repeated(dir, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The TX value goes to the text companion of the numeric NA, which the import makes.
    if (!timed_import(state, dir, message, {.add_procedures = true},
                      [](const zelko::hl7::ImportCounts& c) { return c.imported == 1; })) {
      break;
    }
  }
  state.counters["ns_per_repetition"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_ImportRepetitions)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
