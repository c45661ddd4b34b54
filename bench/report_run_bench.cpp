// The report run on the large benchmark lab, headless, to a printer site: the critical report
// for every doctor over the whole year to a site that may receive confidential results, the
// same to one that may not (so the confidentiality filter works on every record), and the
// abnormal report. For each it prints the median wall time, the peak resident memory, `ratio`
// to the direct baseline (the same reads straight against SQLite) and `stream` to the streaming
// baseline (one join yielding the same rows), and what the progress counters cost. Every
// measured run is a process of its own, so that its peak memory is its own.
//
//   zelko_report_bench [--lab DIR] [--entries N] [--runs K] [--report NAME]... [--tests-server]
//
// The lab is made with `zelko init DIR --bench N` when DIR holds none of that size.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bench/delay_proxy.h"
#include "host/core/clock.h"
#include "host/db/database.h"
#include "host/db/installation.h"
#include "host/screen/headless_backend.h"
#include "host/screen/toolkit.h"
#include "host/services/host_session.h"
#include "host/spool/spool_queue.h"
#include "module/entry/module_state.h"
#include "platform/platform.h"
#include "tools/bench_lab/baseline_reads.h"
#include "tools/bench_lab/bench_lab.h"

// posix_spawn takes the environment explicitly, and passing this one gives children the parent's
// own.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zelko::bench_lab::BenchLab;

// One report to measure. The report run sees only the site and learns from it whether confidential
// results may go there, while the baselines see only confidential_allowed. The two must say the
// same for a kind, or the row counts differ and run_parent reports a disagreement.
struct ReportKind {
  const char* name;
  bool critical;
  const char* site;
  bool confidential_allowed;
};

// The order matters: with no --report given, the first kind is also the one used for the
// unpresented and counters runs and for the limit in seconds.
const ReportKind kReports[] = {
    {"critical", true, zelko::bench_lab::kConfidentialPrinter, true},
    {"critical_filtered", true, zelko::bench_lab::kRestrictedPrinter, false},
    {"abnormal", false, zelko::bench_lab::kConfidentialPrinter, true},
};

// The largest allowed report median divided by the direct baseline's: 1.2 s against 1.0 s gives
// 1.2 and passes.
constexpr double kRatioTarget = 1.3;
constexpr double kCriticalSecondsTarget = 1.5;
constexpr double kPeakMbTarget = 128;
constexpr double kCountersPercentTarget = 5;

const ReportKind* find_report(const std::string& name) {
  for (const ReportKind& k : kReports) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

// VmHWM is the highest resident size the process has reached, in kB, so it can be read once at the
// end. The offset 6 skips the label, and atol skips the blanks and stops at the unit. Without such
// a line the result is 0.
long peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The form's dates and the baselines' range: the lab's whole year.
struct YearRange {
  std::string start_text, end_text;
  uint32_t start, end;
};

// For 2024 the form gets 01/01/24 and 12/31/24, and the baselines get the same days as clock
// values. clock_from_civil gives the start of a day, so 86399 seconds are added to take in
// December 31 up to its last second.
YearRange year_range(int year) {
  char start[16], end[16];
  std::snprintf(start, sizeof start, "01/01/%02d", year % 100);
  std::snprintf(end, sizeof end, "12/31/%02d", year % 100);
  return {start, end, zelko::core::clock_from_civil(year, 1, 1),
          zelko::core::clock_from_civil(year, 12, 31) + 86399};
}

// ---- Measured runs, each in a child process: one line of "key=value" words on stdout. ----

// The headless screen with its presenting switched off: the model is kept, nothing is shown.
class UnpresentedBackend : public zelko::screen::Backend {
 public:
  explicit UnpresentedBackend(std::unique_ptr<zelko::screen::HeadlessBackend> inner)
      : inner_(std::move(inner)) {}
  void present(const zelko::screen::Cell*, int, int, bool) override {}
  zelko::screen::InputEvent read(int timeout_ms) override { return inner_->read(timeout_ms); }
  void tone(int pitch, int duration) override { inner_->tone(pitch, duration); }
  bool input_closed() const override { return inner_->input_closed(); }

 private:
  std::unique_ptr<zelko::screen::HeadlessBackend> inner_;
};

// The mark taken before a run, so that remove_jobs_after can tell the run's jobs from older ones.
// MAX over an empty table is NULL, which COALESCE turns into 0, below the id of any job queued
// later.
int64_t newest_job(zelko::db::Database& db) {
  auto s = db.prepare("SELECT COALESCE(MAX(job_id), 0) FROM spool_jobs");
  return s && s->step() ? s->column_int(0) : 0;
}

// Takes back what a run queued: the report files and their spool jobs, so that runs do not
// pile up in the lab.
int remove_jobs_after(zelko::db::Database& db, int64_t last) {
  int removed = 0;
  auto jobs = zelko::spool::list_spool_jobs();
  if (!jobs) return 0;
  for (const zelko::spool::SpoolJob& job : *jobs) {
    // With last = 41, job 41 stays and job 42 goes. A report file that cannot be removed does not
    // keep its row from being deleted, since the error code is not looked at.
    if (job.id <= last) continue;
    std::error_code ec;
    fs::remove(job.path, ec);
    auto d = db.prepare("DELETE FROM spool_jobs WHERE job_id = ?1");
    if (d) {
      d->bind(1, job.id);
      (void)d->run();
    }
    ++removed;
  }
  return removed;
}

// `report`, `unpresented` (the same with the screen's presenting off) and `counters` (only the
// field 6 updates of a scan of the lab, without the scan).
int child_report(const fs::path& lab, const BenchLab& stamp, const ReportKind& kind,
                 const std::string& mode) {
  auto inst = zelko::db::Installation::open(lab);
  if (!inst) {
    std::fprintf(stderr, "%s\n", inst.message().c_str());
    return 1;
  }
  zelko::db::set_current_installation(std::move(inst.value()));
  auto session = zelko::services::HostSession::create();
  if (!session) {
    std::fprintf(stderr, "%s\n", session.message().c_str());
    return 1;
  }
  auto headless = std::make_unique<zelko::screen::HeadlessBackend>();
  // Taken before the pointer is moved away. Moving a unique_ptr leaves the object where it is, so
  // this reference still reaches the headless screen when UnpresentedBackend wraps it.
  zelko::screen::HeadlessBackend& screen = *headless;
  if (mode == "unpresented") {
    zelko::screen::set_backend(std::make_unique<UnpresentedBackend>(std::move(headless)));
  } else {
    zelko::screen::set_backend(std::move(headless));
  }
  zelko::db::Database& db = zelko::db::current_installation()->db();
  const int64_t last_job = newest_job(db);
  const YearRange year = year_range(stamp.options.year);

  Clock::time_point began;
  double seconds = 0;
  std::string scanned, printed;
  int idle = 0;
  // The callback drives the program while Appstart runs. In a report run the first idle fills in
  // the form and presses F2, and the second, when the program waits for input again, stops the
  // clock; later idles change nothing. In counters mode the first idle does all the work. It
  // captures locals by reference, so they must outlive Appstart.
  screen.on_idle([&] {
    ++idle;
    if (idle == 1 && mode == "counters") {
      began = Clock::now();
      char text[24];
      // One update for each index entry of the lab, the number a scan of the whole lab would make.
      // The time is thus the full cost of the counter with no record read.
      for (uint64_t n = 1; n <= stamp.entries; ++n) {
        // As the run makes the text: "%ld" of the count.
        *std::to_chars(text, text + sizeof text - 1, static_cast<long>(n)).ptr = '\0';
        field_set_text(report_form, text, FIELD_SCANNED);
        field_redraw(report_form, FIELD_SCANNED);
      }
      seconds = seconds_since(began);
      scanned = field_get_text(report_form, FIELD_SCANNED);
    } else if (idle == 1) {
      field_set_text(report_form, "", FIELD_CODE);
      field_set_text(report_form, year.start_text.c_str(), FIELD_START_DATE);
      field_set_text(report_form, year.end_text.c_str(), FIELD_END_DATE);
      // Exactly one of the two boxes is marked and the other is emptied, so nothing left in the
      // form can turn the run into a different report.
      field_set_text(report_form, kind.critical ? "" : "\xFB", FIELD_ABNORMAL);
      field_set_text(report_form, kind.critical ? "\xFB" : "", FIELD_CRITICAL);
      field_set_text(report_form, kind.site, FIELD_SITE);
      screen.push_key(KEY_F2);
      // The clock starts once the form is filled and the key is queued, so opening the
      // installation and setting up the session are not in the figure, though their memory is in
      // the peak.
      began = Clock::now();
    } else if (idle == 2) {
      seconds = seconds_since(began);
      scanned = field_get_text(report_form, FIELD_SCANNED);
      printed = field_get_text(report_form, FIELD_PRINTED);
    }
  });
  if (Appstart((*session)->context()) != 0) return 1;
  // Read before remove_jobs_after, so that the cleaning up cannot raise the peak.
  const long peak = peak_kb();
  const int queued = remove_jobs_after(db, last_job);
  // The words measure parses. An empty value becomes 0, because the row comparison in run_parent
  // needs a number on both sides; a counters run, which prints no report, gives printed=0.
  std::printf("seconds=%.6f peak_kb=%ld scanned=%s printed=%s queued=%d\n", seconds, peak,
              scanned.empty() ? "0" : scanned.c_str(), printed.empty() ? "0" : printed.c_str(),
              queued);
  return 0;
}

// `direct` and `stream`: the baselines on a read-only connection of their own.
int child_baseline(const fs::path& lab, const BenchLab& stamp, const ReportKind& kind,
                   const std::string& mode) {
  auto db = zelko::db::Database::open((lab / "DATA" / "lab.db").string(), false);
  if (!db || !(*db)->make_read_only()) {
    std::fprintf(stderr, "cannot open the lab's database\n");
    return 1;
  }
  const YearRange year = year_range(stamp.options.year);
  zelko::bench_lab::ReportQuery query;
  query.critical = kind.critical;
  query.confidential_allowed = kind.confidential_allowed;
  query.start = year.start;
  query.end = year.end;
  // Only the query is timed, as only the run itself is in child_report; opening the database comes
  // before.
  const Clock::time_point began = Clock::now();
  auto result = mode == "direct" ? zelko::bench_lab::direct_report_reads(**db, query)
                                 : zelko::bench_lab::streaming_report_rows(**db, query);
  const double seconds = seconds_since(began);
  if (!result) {
    std::fprintf(stderr, "%s baseline: %s\n", mode.c_str(), result.message().c_str());
    return 1;
  }
  std::printf("seconds=%.6f peak_kb=%ld scanned=%llu printed=%zu requests=%llu lines=%llu\n",
              seconds, peak_kb(), static_cast<unsigned long long>(result->scanned),
              result->rows.size(), static_cast<unsigned long long>(result->requests),
              static_cast<unsigned long long>(result->lines));
  return 0;
}

// ---- The parent: the lab, the runs, the figures. ----

fs::path own_path() {
  // The link names the running binary whatever the current directory is. The callers build on it:
  // the zelko program is looked for in the same directory, and the lab and server directories go
  // one level higher.
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("zelko_report_bench") : p;
}

// Runs a program with an argument vector (no shell) and gives back its standard output, or
// nullopt when it failed.
std::optional<std::string> run_program(const std::vector<std::string>& args) {
  int out[2];
  // Close-on-exec: only the dup2'd copy reaches the child, so that a server it starts in the
  // background does not keep the pipe open.
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // posix_spawn wants a null-terminated array of char pointers. These point into args, which
  // outlives the call.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before reading, or read would never see the end of the
  // output. When the spawn failed no writer is left, and the loop ends at once.
  close(out[1]);
  std::string text;
  char buffer[4096];
  // The output is drained before waitpid: a child that writes more than the pipe holds would block
  // until someone reads, and waiting for it first would hang both.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  // An exit status other than 0 and a death by signal both count as failure, and the output read
  // so far is dropped.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return text;
}

using Words = std::map<std::string, std::string>;

// Splits at white space and then at the first equals sign: "seconds=1.250000 queued=1" gives two
// entries. Words without the sign are skipped, and a repeated key keeps its last value.
Words parse_words(const std::string& line) {
  Words words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) words[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return words;
}

struct Options {
  fs::path lab;
  uint64_t entries = 1'000'000;
  int runs = 5;
  std::vector<ReportKind> reports;  // the runs asked for, every one when none is named
  // The server as the tests run it (small shared buffers) instead of as an administrator
  // would set it up for the lab (pg_bench_server.conf).
  bool tests_server = false;
};

// Makes sure the lab holds a benchmark lab of the asked size, making it when it does not.
std::optional<BenchLab> ready_lab(const Options& options) {
  std::optional<BenchLab> stamp = zelko::bench_lab::read_stamp(options.lab);
  // An existing lab is used again only when format, size and seed all match, so that figures from
  // different days stand for the same data. A lab of 1,000,000 entries does not fit --entries 5000
  // and is made anew.
  const bool fits = stamp && stamp->format == zelko::bench_lab::kFormatVersion &&
                    stamp->entries == options.entries &&
                    stamp->options.seed == zelko::bench_lab::kDefaultSeed;
  if (fits) return stamp;
  std::error_code ec;
  if (fs::exists(options.lab, ec)) {
    // Only a directory with a readable stamp may be replaced. Without one it may hold anything,
    // and a mistyped --lab would otherwise delete it.
    if (!stamp) {
      std::fprintf(stderr, "%s exists and holds no benchmark lab; name another with --lab\n",
                   options.lab.c_str());
      return std::nullopt;
    }
    fs::remove_all(options.lab, ec);
  }
  std::printf("Making the benchmark lab of %llu entries in %s ...\n",
              static_cast<unsigned long long>(options.entries), options.lab.c_str());
  std::fflush(stdout);
  const fs::path zelko = own_path().parent_path() / "zelko";
  const Clock::time_point began = Clock::now();
  auto made = run_program(
      {zelko.string(), "init", options.lab.string(), "--bench", std::to_string(options.entries)});
  if (!made) {
    std::fprintf(stderr, "%s init --bench failed\n", zelko.c_str());
    return std::nullopt;
  }
  std::printf("%sMade in %.1f s.\n", made->c_str(), seconds_since(began));
  // The stamp is read back from the disk, so the counts printed later are those of the lab as
  // made, and a lab without a stamp still ends the run.
  return zelko::bench_lab::read_stamp(options.lab);
}

// The runs of one mode of one report. Times are summed up by their median, but memory by its
// maximum, since a single run over the limit matters. Row counts come from the last run alone.
struct Samples {
  std::vector<double> seconds;
  long peak_kb = 0;
  Words last;

  void add(const Words& w) {
    seconds.push_back(std::atof(w.at("seconds").c_str()));
    peak_kb = std::max(peak_kb, std::atol(w.at("peak_kb").c_str()));
    last = w;
  }
  // Sorts a copy, so the samples keep their order. Five runs give the third smallest; four give
  // the mean of the second and third, so 1.0, 1.2, 1.4 and 2.0 give 1.3.
  double median() const {
    std::vector<double> s = seconds;
    std::sort(s.begin(), s.end());
    if (s.empty()) return 0;
    const size_t m = s.size() / 2;
    return s.size() % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
  }
  double peak_mb() const { return static_cast<double>(peak_kb) / 1024.0; }
};

// Starts this same binary with --child, which main hands to child_report or child_baseline, and
// reads back the line it prints. Only the two words that Samples::add needs are checked here; the
// others, such as printed and queued, depend on the mode, and the caller must ask only for those
// the mode prints.
std::optional<Words> measure(const fs::path& lab, const std::string& mode, const ReportKind& kind) {
  auto out = run_program({own_path().string(), "--lab", lab.string(), "--child", mode, kind.name});
  if (!out) {
    std::fprintf(stderr, "the %s run of %s failed\n", mode.c_str(), kind.name);
    return std::nullopt;
  }
  Words w = parse_words(*out);
  if (!w.count("seconds") || !w.count("peak_kb")) {
    std::fprintf(stderr, "the %s run of %s said nothing usable: %s\n", mode.c_str(), kind.name,
                 out->c_str());
    return std::nullopt;
  }
  return w;
}

// ---- The same runs on PostgreSQL: a local server on its Unix socket, and through a proxy that
// adds kAddedDelay to every round trip. ----

constexpr double kVsSqliteLocalTarget = 2.0;
// Looser than the local limit, because every round trip of this run also pays kAddedDelay.
constexpr double kVsSqliteDelayedTarget = 4.0;
constexpr std::chrono::microseconds kAddedDelay{500};
constexpr const char* kServerDatabase = "zelko_bench";

// The throwaway server of the tests' script, stopped when this goes, however the runs end.
class BenchServer {
 public:
  BenchServer(fs::path dir, bool tests_settings)
      : dir_(std::move(dir)), tests_settings_(tests_settings) {}
  ~BenchServer() {
    if (started_) (void)run_program({script(), "stop", dir_.string()});
  }
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;

  bool start() {
    std::vector<std::string> command = {script(), "start", dir_.string()};
    if (!tests_settings_) {
      command.insert(command.end(), {"--settings", settings()});
    }
    // Stays false when the script fails, and the destructor then has nothing to stop.
    started_ = run_program(command).has_value();
    return started_;
  }
  std::string settings_name() const {
    return tests_settings_ ? "the tests' settings" : "bench/pg_bench_server.conf";
  }
  // The superuser's URL to the server's postgres database, as the script gives it.
  std::string url() const {
    // A host that is a path means a Unix socket in that directory, so this connection does not
    // pass through the proxy.
    return "postgresql:///postgres?host=" + dir_.string() + "&port=5432&user=zelko";
  }
  // PostgreSQL names its socket file after the port, so the number here must be the one in url().
  // The proxy connects to the file itself and needs the whole path.
  std::string socket() const { return (dir_ / ".s.PGSQL.5432").string(); }

 private:
  static std::string script() { return std::string(ZELKO_SOURCE_DIR) + "/tools/pg_test_server.sh"; }
  static std::string settings() {
    return std::string(ZELKO_SOURCE_DIR) + "/bench/pg_bench_server.conf";
  }
  fs::path dir_;
  bool tests_settings_;
  bool started_ = false;
};

// A copy of the installation directory whose [database] url is the one given.
bool copy_lab_with_url(const fs::path& from, const fs::path& to, const std::string& url) {
  std::error_code ec;
  // A copy left by an earlier run must go first, since fs::copy fails on files that already exist.
  fs::remove_all(to, ec);
  fs::copy(from, to, fs::copy_options::recursive, ec);
  if (ec) return false;
  std::ifstream in(from / "zelko.toml");
  std::ostringstream settings;
  for (std::string line; std::getline(in, line);) {
    // Lines that begin with "url = " are replaced whole, and the others are copied as they stand.
    // The input comes from the source directory, so the copy made above is simply overwritten.
    settings << (line.rfind("url = ", 0) == 0 ? "url = \"" + url + "\"" : line) << "\n";
  }
  std::ofstream out(to / "zelko.toml", std::ios::trunc);
  out << settings.str();
  return static_cast<bool>(out);
}

struct ServerRuns {
  std::map<std::string, Samples> local, delayed;
};

// Starts the server, loads the lab into it once, and measures every report over two links to that
// one database. The two installation directories differ in their url, so a difference in time
// comes from the link and not from the data. Each early return still stops the server through its
// destructor.
std::optional<ServerRuns> run_on_server(const Options& options) {
  const fs::path build = own_path().parent_path().parent_path();
  BenchServer server(build / "bench-pg", options.tests_server);
  std::printf("\nPostgreSQL: a server of its own in %s, with %s ...\n",
              (build / "bench-pg").c_str(), server.settings_name().c_str());
  std::fflush(stdout);
  if (!server.start()) {
    std::fprintf(stderr, "the PostgreSQL server did not start (tools/pg_test_server.sh)\n");
    return std::nullopt;
  }
  const fs::path local_lab = options.lab.string() + "-pg";
  const fs::path delayed_lab = options.lab.string() + "-pg-delayed";
  const Clock::time_point began = Clock::now();
  const std::string loader = std::string(ZELKO_SOURCE_DIR) + "/bench/pg_bench_lab.sh";
  const fs::path zelko = own_path().parent_path() / "zelko";
  if (!run_program({loader, zelko.string(), options.lab.string(), local_lab.string(), server.url(),
                    kServerDatabase})) {
    std::fprintf(stderr, "the lab could not be put on the server (bench/pg_bench_lab.sh)\n");
    return std::nullopt;
  }
  std::printf("The lab loaded into PostgreSQL by COPY in %.1f s.\n", seconds_since(began));
  // Declared after the server and so destroyed before it. By then the measuring processes have
  // exited, which lets the proxy's threads end and be joined while the server still runs.
  auto proxy = zelko::bench::DelayProxy::start(server.socket(), kAddedDelay);
  if (!proxy) {
    std::fprintf(stderr, "the delaying proxy: %s\n", proxy.message().c_str());
    return std::nullopt;
  }
  // The port is whichever free one the proxy was given, so this url holds for the present run
  // only. sslmode=disable leaves out the request for TLS, which would cost one more delayed round
  // trip for each connection.
  const std::string delayed_url = "postgresql://127.0.0.1:" + std::to_string((*proxy)->port()) +
                                  "/" + kServerDatabase + "?user=zelko&sslmode=disable";
  if (!copy_lab_with_url(local_lab, delayed_lab, delayed_url)) {
    std::fprintf(stderr, "cannot make %s\n", delayed_lab.c_str());
    return std::nullopt;
  }
  std::printf("%d runs of each, on the local socket and with %.1f ms added to every round trip.\n",
              options.runs, static_cast<double>(kAddedDelay.count()) / 1000.0);
  std::fflush(stdout);
  ServerRuns runs;
  for (int run = 0; run < options.runs; ++run) {
    for (const ReportKind& kind : options.reports) {
      // The pointers into the maps stay valid while more reports are added, because a std::map
      // does not move its elements.
      for (auto [lab, samples] : {std::pair{&local_lab, &runs.local[kind.name]},
                                  std::pair{&delayed_lab, &runs.delayed[kind.name]}}) {
        auto w = measure(*lab, "report", kind);
        if (!w) return std::nullopt;
        samples->add(*w);
      }
    }
  }
  return runs;
}

// Measures everything on SQLite first and prints that table, then repeats the reports on
// PostgreSQL. A failed run on SQLite ends the program at once, since a median over fewer runs
// would not compare with the rest.
int run_parent(const Options& options) {
  const std::optional<BenchLab> lab = ready_lab(options);
  if (!lab) return 1;
  std::printf(
      "Lab %s: %llu index entries of %d, %llu patients, %llu doctors and locations, "
      "%llu abnormal and %llu critical results, %llu with confidential procedures.\n",
      options.lab.c_str(), static_cast<unsigned long long>(lab->entries), lab->options.year,
      static_cast<unsigned long long>(lab->patients),
      static_cast<unsigned long long>(lab->doctors + lab->locations),
      static_cast<unsigned long long>(lab->abnormal_results),
      static_cast<unsigned long long>(lab->critical_results),
      static_cast<unsigned long long>(lab->confidential_results));
  std::printf("%d runs of each, every run a process of its own; medians.\n\n", options.runs);
  std::fflush(stdout);

  // One untimed pass brings the lab's pages into the system's cache for every run alike.
  if (!measure(options.lab, "direct", options.reports.front())) return 1;

  std::map<std::string, Samples> report, direct, stream;
  Samples unpresented, counters;
  // The modes take turns within each round instead of running in blocks, so a spell of load on the
  // machine falls on all of them and not on one side of a ratio.
  for (int run = 0; run < options.runs; ++run) {
    for (const ReportKind& kind : options.reports) {
      for (auto [mode, samples] :
           {std::pair{"report", &report[kind.name]}, std::pair{"direct", &direct[kind.name]},
            std::pair{"stream", &stream[kind.name]}}) {
        auto w = measure(options.lab, mode, kind);
        if (!w) return 1;
        samples->add(*w);
      }
    }
    // The cost of the screen is measured on the first report only, and its "report" samples from
    // the loop above are the other half of the comparison.
    auto w = measure(options.lab, "unpresented", options.reports.front());
    if (!w) return 1;
    unpresented.add(*w);
    w = measure(options.lab, "counters", options.reports.front());
    if (!w) return 1;
    counters.add(*w);
  }

  // Two separate verdicts: agree says that the figures compare equal work and decides the exit
  // status, while targets_met is only printed.
  bool agree = true;
  bool targets_met = true;
  std::printf("%-18s %9s %8s %9s %9s %6s %6s %8s %8s %9s\n", "report", "median_s", "peak_mb",
              "direct_s", "stream_s", "ratio", "stream", "scanned", "rows", "requests");
  for (const ReportKind& kind : options.reports) {
    const Samples& r = report[kind.name];
    const Samples& d = direct[kind.name];
    const Samples& s = stream[kind.name];
    std::printf("%-18s %9.3f %8.1f %9.3f %9.3f %6.2f %6.2f %8s %8s %9s\n", kind.name, r.median(),
                r.peak_mb(), d.median(), s.median(), r.median() / d.median(),
                r.median() / s.median(), r.last.at("scanned").c_str(), r.last.at("printed").c_str(),
                d.last.at("requests").c_str());
    // The module, the direct reads and the join must find the same rows, else the figures
    // compare different work.
    if (r.last.at("printed") != d.last.at("printed") ||
        s.last.at("printed") != d.last.at("printed") ||
        r.last.at("scanned") != d.last.at("scanned") || r.last.at("queued") != "1") {
      std::printf(
          "  %s: the report printed %s rows of %s entries scanned (%s job queued), the "
          "direct reads found %s of %s, the join %s\n",
          kind.name, r.last.at("printed").c_str(), r.last.at("scanned").c_str(),
          r.last.at("queued").c_str(), d.last.at("printed").c_str(), d.last.at("scanned").c_str(),
          s.last.at("printed").c_str());
      agree = false;
    }
    // A ratio of exactly 1.3 still passes, but a peak of exactly 128 MB does not. One report over
    // either limit makes the whole verdict MISSED.
    if (r.median() / d.median() > kRatioTarget || r.peak_mb() >= kPeakMbTarget) {
      targets_met = false;
    }
  }
  const double on = report[options.reports.front().name].median();
  const double off = unpresented.median();
  // The share that presenting adds to the run without it: 1.25 s against 1.00 s is +25%. Noise can
  // make it negative, hence the sign in the output.
  const double presenting = (on - off) / off * 100.0;
  // Here the base is the full run: 0.03 s of updates in a run of 1.20 s is 2.5%. The figure is
  // printed for information, and the limit below is applied to presenting instead.
  const double updates = counters.median() / on * 100.0;
  std::printf(
      "\nProgress counters, run %s: %.3f s with the screen presenting, %.3f s without: %+.1f%%."
      "\nThe %llu counter updates alone (text and redraw of field 6, no scan) take %.3f s, "
      "%.1f%% of the run.\n",
      options.reports.front().name, on, off, presenting,
      static_cast<unsigned long long>(lab->entries), counters.median(), updates);
  // The limit in seconds applies to the first report asked for, so with --report abnormal it is
  // the abnormal report that must keep to it.
  if (on > kCriticalSecondsTarget || presenting >= kCountersPercentTarget) targets_met = false;
  std::printf("Targets (ratio <= %.1f, run %s <= %.1f s, peak < %.0f MB, counters < %.0f%%): %s\n",
              kRatioTarget, options.reports.front().name, kCriticalSecondsTarget, kPeakMbTarget,
              kCountersPercentTarget, targets_met ? "met" : "MISSED");
  std::fflush(stdout);

  // The SQLite table is already printed and flushed, so a server that does not start costs only
  // the second half of the figures.
  const std::optional<ServerRuns> server = run_on_server(options);
  bool server_targets_met = server.has_value();
  if (server) {
    for (const ReportKind& kind : options.reports) {
      for (auto [link, samples, target] :
           {std::tuple{"local", &server->local.at(kind.name), kVsSqliteLocalTarget},
            std::tuple{"delayed", &server->delayed.at(kind.name), kVsSqliteDelayedTarget}}) {
        const Samples& r = report[kind.name];
        // The server must find what SQLite found, else the figures compare different work.
        if (samples->last.at("printed") != r.last.at("printed") ||
            samples->last.at("scanned") != r.last.at("scanned") ||
            samples->last.at("queued") != "1") {
          std::printf(
              "  %s on the server (%s): printed %s rows of %s entries scanned (%s job "
              "queued); on SQLite %s of %s\n",
              kind.name, link, samples->last.at("printed").c_str(),
              samples->last.at("scanned").c_str(), samples->last.at("queued").c_str(),
              r.last.at("printed").c_str(), r.last.at("scanned").c_str());
          agree = false;
        }
        // The base is the same report's median on SQLite: 2.4 s against 1.2 s is 2.0, which just
        // meets the local limit. The peak is that of the measuring process, and the server's own
        // memory is not in it.
        if (samples->median() / r.median() > target || samples->peak_mb() >= kPeakMbTarget) {
          server_targets_met = false;
        }
      }
    }
    std::printf(
        "Targets on the server (vs_sqlite <= %.1f local, <= %.1f delayed, peak < %.0f "
        "MB): %s\n",
        kVsSqliteLocalTarget, kVsSqliteDelayedTarget, kPeakMbTarget,
        server_targets_met ? "met" : "MISSED");
  }

  std::printf("\n");
  // The results once more, one line for each report in the key=value form, apart from the table
  // meant for reading.
  for (const ReportKind& kind : options.reports) {
    const Samples& r = report[kind.name];
    std::printf("report=%s median_s=%.3f peak_mb=%.1f ratio=%.2f stream=%.2f\n", kind.name,
                r.median(), r.peak_mb(), r.median() / direct[kind.name].median(),
                r.median() / stream[kind.name].median());
  }
  if (server) {
    for (const ReportKind& kind : options.reports) {
      for (auto [link, samples] : {std::pair{"local", &server->local.at(kind.name)},
                                   std::pair{"delayed", &server->delayed.at(kind.name)}}) {
        std::printf("report=%s backend=pg link=%s median_s=%.3f peak_mb=%.1f vs_sqlite=%.2f\n",
                    kind.name, link, samples->median(), samples->peak_mb(),
                    samples->median() / report[kind.name].median());
      }
    }
  }
  // Missed targets leave the status at 0. It is 1 when row counts disagree or the PostgreSQL part
  // could not be run.
  return agree && server ? 0 : 1;
}

int usage() {
  std::fprintf(
      stderr,
      "usage: zelko_report_bench [--lab DIR] [--entries N] [--runs K] [--report NAME]...\n"
      "                          [--tests-server]\n"
      "  --lab DIR    the benchmark lab (default: bench-lab beside the build's bin)\n"
      "  --entries N  result-index entries of the lab (default 1000000)\n"
      "  --runs K     measured runs of each report and baseline (default 5)\n"
      "  --report NAME  only this run (critical, critical_filtered, abnormal); repeatable\n"
      "  --tests-server the PostgreSQL server with the tests' settings, not\n"
      "               bench/pg_bench_server.conf\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  options.lab = own_path().parent_path().parent_path() / "bench-lab";
  std::string child_mode, child_report_name;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but stands last matches no branch below and ends in the usage
    // text.
    const bool has_value = i + 1 < argc;
    if (arg == "--lab" && has_value) {
      options.lab = argv[++i];
    } else if (arg == "--entries" && has_value) {
      options.entries = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--runs" && has_value) {
      options.runs = std::atoi(argv[++i]);
    } else if (arg == "--report" && has_value) {
      const ReportKind* kind = find_report(argv[++i]);
      if (!kind) return usage();
      options.reports.push_back(*kind);
    } else if (arg == "--tests-server") {
      options.tests_server = true;
    } else if (arg == "--child" && i + 2 < argc) {
      // The form measure uses: a mode and a report name follow, hence the check for two more
      // arguments.
      child_mode = argv[++i];
      child_report_name = argv[++i];
    } else {
      return usage();
    }
  }
  // Text that is not a number is read as 0 by strtoull and atoi, and so is turned away here along
  // with a plain 0.
  if (options.entries == 0 || options.entries > zelko::bench_lab::kMaxEntries || options.runs < 1) {
    return usage();
  }
  // From here on reports is never empty, which run_parent relies on when it takes the first one.
  if (options.reports.empty()) options.reports.assign(std::begin(kReports), std::end(kReports));
  if (child_mode.empty()) return run_parent(options);

  // A child makes no lab: it takes year and size from the stamp and not from --entries, which the
  // parent does not pass on. A failure here returns 2, which run_program turns into a failed run
  // in the parent.
  const ReportKind* kind = find_report(child_report_name);
  const std::optional<BenchLab> stamp = zelko::bench_lab::read_stamp(options.lab);
  if (!kind || !stamp) return usage();
  if (child_mode == "direct" || child_mode == "stream") {
    return child_baseline(options.lab, *stamp, *kind, child_mode);
  }
  if (child_mode == "report" || child_mode == "unpresented" || child_mode == "counters") {
    return child_report(options.lab, *stamp, *kind, child_mode);
  }
  return usage();
}
