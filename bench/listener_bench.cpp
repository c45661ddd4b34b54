// The results listener on loopback: ten-result messages sent by 1 and by 8 connections, each
// sender waiting for its acknowledgement before it sends the next, as interface engines do.
// For each it prints the messages a second and the median and 99th-percentile time from the
// last byte of a message sent to its acknowledgement received; and, measured in the same run,
// the file import's rate for the same messages, with the listener's ratio to it.
//
//   zelko_listener_bench [--messages N] [--runs K] [--connections C]
//
// N messages per connection (default 2500), K runs of each (default 3), the median run shown;
// C senders only, instead of 1 and then 8 (for a profile of one case):
//
//   disk=write_and_fdatasync p50_ms=Y p99_ms=Z
//   import=file msgs_per_s=X
//   listener=NAME msgs_per_s=X p50_ms=Y p99_ms=Z ratio_to_file=R msgs_per_commit=C msgs_per_sync=S
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/hl7_feed.h"
#include "host/db/installation.h"
#include "tools/hl7/feed.h"
#include "tools/hl7/importer.h"
#include "tools/hl7/listener/listener.h"
#include "tools/hl7/listener/mllp_client.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kResults = 10;
constexpr int kFileMessages = 10000;

struct Figures {
  double messages_per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  double per_commit = 0;  // messages a commit, and a sync of the journal
  double per_sync = 0;
};

class Quiet : public zelko::hl7::ListenerEvents {
 public:
  void log(const std::string&) override {}
  void message(const zelko::hl7::MessageSource&,
               const zelko::hl7::MessageOutcome& outcome) override {
    if (outcome.outcome == zelko::hl7::Outcome::kRefused) ++refused;
  }
  int refused = 0;
};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "zelko_listener_bench: %s\n", why.c_str());
  std::exit(1);
}

double file_import_rate(const fs::path& dir) {
  const fs::path feed = dir / "feed.hl7";
  {
    std::ofstream out(feed, std::ios::binary);
    for (int m = 0; m < kFileMessages; ++m) {
      out << '\x0b' << zelko::bench::result_message(m, kResults) << "\x1c\r";
    }
  }
  zelko::bench::FeedLab lab(dir / "file-lab");
  const int fd = ::open(feed.c_str(), O_RDONLY);
  zelko::hl7::Importer importer({});
  const auto start = Clock::now();
  const zelko::Status s = zelko::hl7::import_feed(fd, importer, nullptr);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  if (!s || importer.counts().imported != static_cast<size_t>(kFileMessages)) {
    fail("the file import did not import every message: " + s.message());
  }
  return kFileMessages / seconds;
}

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
  std::nth_element(values.begin(), values.begin() + at, values.end());
  return values[at];
}

// What the disk under the installations gives every acknowledgement: a write of a commit's
// journal pages (14 of 4 KiB, at the end of a journal that is reused from its start) and its
// fdatasync.
Figures disk_sync(const fs::path& dir) {
  constexpr int kSyncs = 500;
  constexpr size_t kCommit = 14 * 4096;
  constexpr off_t kJournal = 4 << 20;
  const fs::path file = dir / "sync-probe";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot make " + file.string() + ": " + std::strerror(errno));
  const std::string pages(kCommit, 'x');
  std::vector<double> times;
  off_t at = 0;
  for (int i = 0; i < kSyncs; ++i) {
    const auto start = Clock::now();
    if (::pwrite(fd, pages.data(), pages.size(), at) != static_cast<ssize_t>(pages.size()) ||
        ::fdatasync(fd) != 0) {
      fail("cannot write and sync " + file.string() + ": " + std::strerror(errno));
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    at = (at + static_cast<off_t>(kCommit)) % kJournal;
  }
  ::close(fd);
  fs::remove(file);
  Figures f;
  f.p50_ms = percentile(times, 0.50);
  f.p99_ms = percentile(times, 0.99);
  return f;
}

Figures listen(const fs::path& dir, int connections, int per_connection) {
  zelko::bench::FeedLab lab(dir);
  Quiet events;
  zelko::hl7::ListenerOptions options;
  options.addresses = {"127.0.0.1:0"};
  options.root = zelko::db::current_installation()->root();
  auto listener = zelko::hl7::Listener::open(options, events);
  if (!listener) fail(listener.message());
  std::thread server([&] { (*listener)->run(); });
  const std::string address = (*listener)->addresses().front();

  // The messages are made before the clock starts: what is measured is the listener's work.
  std::vector<std::vector<std::string>> framed(connections);
  for (int c = 0; c < connections; ++c) {
    for (int n = 0; n < per_connection; ++n) {
      framed[c].push_back("\x0b" + zelko::bench::result_message(c * per_connection + n, kResults) +
                          "\x1c\r");
    }
  }
  std::vector<std::vector<double>> latencies(connections);
  std::vector<std::thread> senders;
  const auto start = Clock::now();
  for (int c = 0; c < connections; ++c) {
    senders.emplace_back([&, c] {
      auto client = zelko::hl7::MllpClient::connect(address);
      if (!client) fail(client.message());
      latencies[c].reserve(per_connection);
      for (const std::string& message : framed[c]) {
        if (zelko::Status s = (*client)->send_bytes(message); !s) fail(s.message());
        const auto sent = Clock::now();
        auto ack = (*client)->receive(std::chrono::seconds(60));
        if (!ack) fail("no acknowledgement: " + ack.message());
        if (ack->find("MSA|AA|") == std::string::npos) fail("answered " + *ack);
        latencies[c].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      }
    });
  }
  for (std::thread& t : senders) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  (*listener)->stop();
  server.join();
  const zelko::hl7::ListenerCounters& counters = (*listener)->counters();
  if (events.refused > 0) fail(std::to_string(events.refused) + " messages were refused");
  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  Figures f;
  f.messages_per_second = static_cast<double>(all.size()) / seconds;
  f.p50_ms = percentile(all, 0.50);
  f.p99_ms = percentile(all, 0.99);
  f.per_commit = static_cast<double>(all.size()) / static_cast<double>(counters.commits.load());
  f.per_sync = static_cast<double>(all.size()) / static_cast<double>(counters.syncs.load());
  listener->reset();
  return f;
}

// The run of median rate among runs.
template <typename Measure>
Figures median_run(int runs, Measure measure) {
  std::vector<Figures> all;
  for (int r = 0; r < runs; ++r) all.push_back(measure(r));
  std::sort(all.begin(), all.end(), [](const Figures& a, const Figures& b) {
    return a.messages_per_second < b.messages_per_second;
  });
  return all[all.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int per_connection = 2500;
  int runs = 3;
  std::vector<int> connection_counts = {1, 8};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--messages") == 0) per_connection = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--connections") == 0) connection_counts = {std::atoi(argv[i + 1])};
  }
  if (per_connection < 1 || runs < 1) fail("--messages and --runs take numbers from 1");
  const fs::path dir = zelko::bench::make_temp_dir("zelko-listener-bench");

  const Figures disk = disk_sync(dir);
  std::printf("disk=write_and_fdatasync p50_ms=%.2f p99_ms=%.2f\n", disk.p50_ms, disk.p99_ms);

  const Figures file = median_run(runs, [&](int r) {
    const fs::path run_dir = dir / ("file" + std::to_string(r));
    fs::create_directories(run_dir);
    Figures f;
    f.messages_per_second = file_import_rate(run_dir);
    return f;
  });
  std::printf("import=file msgs_per_s=%.0f\n", file.messages_per_second);
  std::fflush(stdout);

  for (int connections : connection_counts) {
    const Figures f = median_run(runs, [&](int r) {
      return listen(dir / ("listen" + std::to_string(connections) + "-" + std::to_string(r)),
                    connections, per_connection);
    });
    std::printf(
        "listener=%d_connection%s msgs_per_s=%.0f p50_ms=%.2f p99_ms=%.2f "
        "ratio_to_file=%.2f msgs_per_commit=%.1f msgs_per_sync=%.1f\n",
        connections, connections == 1 ? "" : "s", f.messages_per_second, f.p50_ms, f.p99_ms,
        f.messages_per_second / file.messages_per_second, f.per_commit, f.per_sync);
    std::fflush(stdout);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
