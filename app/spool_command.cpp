// `zelko spool run|list|retry|purge`: the print spooler's runner and its administration.
#include <signal.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/commands.h"
#include "host/core/clock.h"
#include "host/db/installation.h"
#include "host/spool/spool_listing.h"
#include "host/spool/spool_orphans.h"
#include "host/spool/spool_queue.h"
#include "host/spool/spool_runner.h"
#include "platform/dates.h"

namespace zelko::app {
namespace {

// One set of arguments serves all the subcommands, and each reads just the fields it has options
// for: id stays 0 unless retry was given, and before stays empty unless purge was.
struct SpoolArguments {
  std::optional<std::string> install;
  const CLI::App* root = nullptr;  // for `zelko --install DIR spool ...`
  bool once = false;
  std::optional<std::string> name;
  std::optional<std::string> state;
  int64_t id = 0;
  std::string before;
};

// Set by the signal handler and handed to the runner's loop by run_runner. Nothing sets it back to
// false, so a second call of run_runner without --once in the same process would start with the
// stop already requested.
std::atomic<bool> stop_requested{false};

// Does no more than store the flag, because stream output is not allowed in a signal handler;
// run_runner prints the closing line once the loop has ended.
extern "C" void request_stop(int) { stop_requested.store(true); }

// Returns the exit code on failure and nothing on success. Each subcommand calls this before it
// dereferences current_installation().
std::optional<int> open_installation(const SpoolArguments& args, const char* command) {
  return open_admin_installation(args.install, *args.root, std::string("spool ") + command);
}

// Both modes share the same set-up: with --once the runner makes a single pass and returns,
// otherwise it works until a signal asks it to stop.
int run_runner(const SpoolArguments& args) {
  if (auto failed = open_installation(args, "run")) return *failed;
  // A file size limit makes a write fail, which the runner handles, instead of killing it in
  // the middle of a job.
  signal(SIGXFSZ, SIG_IGN);
  db::Installation& inst = *db::current_installation();
  spool::SpoolRunner runner(inst, args.name ? *args.name : spool::default_runner_name());
  runner.on_report([](const std::string& line) {
    // std::endl flushes each line, so that progress shows at once even when standard output is a
    // pipe or a file.
    std::cout << spool::clock_text(core::clock_now()) << "  " << line << std::endl;
  });
  // No handler for SIGINT or SIGTERM is installed in this mode. The exit code tells whether the
  // queue could be read, not whether the deliveries worked: a tally with failed jobs still returns
  // kExitOk.
  if (args.once) {
    runner.remove_left_over_files();
    auto tally = runner.run_due();
    if (!tally) {
      std::cerr << "zelko spool run: the spool queue cannot be read: " << tally.message() << "\n";
      return kExitFailure;
    }
    std::cout << "Delivered " << tally->done << ", to be tried again " << tally->retried
              << ", failed " << tally->failed << ", waiting " << tally->held << ".\n";
    return kExitOk;
  }
  // The zeroed flags leave out SA_RESTART, so a signal can interrupt a blocking system call
  // instead of having it resumed. The handlers go in before the loop starts, so that a signal
  // arriving in between is remembered in the flag.
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::cout << "Spool runner " << runner.name() << " serving " << inst.root().string()
            << "; stop it with Ctrl-C." << std::endl;
  runner.run(stop_requested);
  std::cout << "Spool runner " << runner.name() << " stopped." << std::endl;
  return kExitOk;
}

int run_list(const SpoolArguments& args) {
  spool::JobFilter filter;
  // The state name is checked before the installation is opened, so a misspelt one is refused
  // without touching the queue. Without --state the filter keeps its defaults.
  if (args.state) {
    filter.state = spool::job_state_from_name(*args.state);
    if (!filter.state) {
      std::cerr << "zelko spool list: --state takes queued, delivering, done or failed, not "
                << *args.state << "\n";
      return kExitFailure;
    }
  }
  if (auto failed = open_installation(args, "list")) return *failed;
  auto jobs = spool::list_jobs(db::current_installation()->db(), filter);
  if (!jobs) {
    std::cerr << "zelko spool list: the spool queue cannot be read: " << jobs.message() << "\n";
    return kExitFailure;
  }
  if (jobs->empty()) {
    std::cout << (args.state ? "No " + *args.state + " spool jobs." : "No spool jobs.") << "\n";
    return kExitOk;
  }
  for (const std::string& line : spool::job_table(*jobs)) std::cout << line << "\n";
  return kExitOk;
}

// The job number is not checked here: requeue_job decides whether that job can be queued again,
// and its message is shown when it cannot.
int run_retry(const SpoolArguments& args) {
  if (auto failed = open_installation(args, "retry")) return *failed;
  if (Status s = spool::requeue_job(db::current_installation()->db(), args.id, core::clock_now());
      !s) {
    std::cerr << "zelko spool retry: " << s.message() << "\n";
    return kExitFailure;
  }
  std::cout << "Job " << args.id << " is queued again; a spool runner delivers it next.\n";
  return kExitOk;
}

// Works in two stages: first the finished jobs and their report files, then the files in the
// temporary directory that no job refers to. Each stage prints its own result, and a failure in
// the second does not undo the first.
int run_purge(const SpoolArguments& args) {
  if (auto failed = open_installation(args, "purge")) return *failed;
  uint32_t day = 0, second = 0;
  // Parsed only after the installation is open, because the date order belongs to it. date_parse
  // returns 0 on success; the time of day it also yields goes unused, as purge_jobs is given the
  // day alone.
  if (date_parse(args.before.c_str(), static_cast<int>(args.before.size()), 0, 0, 2, &day,
                 &second) != 0) {
    // Today's date, the first eight characters of the clock text, shows the expected order by
    // example.
    std::cerr << "zelko spool purge: --before " << args.before
              << " is not a date in the installation's date order (today is "
              << spool::clock_text(core::clock_now()).substr(0, 8) << ")\n";
    return kExitFailure;
  }
  db::Installation& inst = *db::current_installation();
  auto tally = spool::purge_jobs(inst.db(), day, inst.temp_dir());
  if (!tally) {
    std::cerr << "zelko spool purge: " << tally.message() << "\n";
    return kExitFailure;
  }
  std::cout << "Removed " << tally->jobs << " finished job" << (tally->jobs == 1 ? "" : "s")
            << " and " << tally->files << " report file" << (tally->files == 1 ? "" : "s")
            << " from before " << spool::clock_text(day).substr(0, 8) << ".\n";

  // The setting is in hours and the call takes seconds: 24 becomes 86400. The cast comes first so
  // that the multiplication is done unsigned.
  const int hours = inst.settings().spool.orphan_hours;
  auto left_over = spool::remove_left_over_files(inst.db(), inst.temp_dir(),
                                                 static_cast<uint32_t>(hours) * 3600);
  if (!left_over) {
    std::cerr << "zelko spool purge: " << left_over.message() << "\n";
    return kExitFailure;
  }
  // The count also shapes the sentence: 0 gives "Removed 0 files" and a closing full stop, 2 gives
  // a colon and then one line for each file.
  const size_t count = left_over->size();
  std::cout << "Removed " << count << (count == 1 ? " file" : " files")
            << " that no job refers to from " << inst.temp_dir().string() << ", last written more "
            << "than " << hours << (hours == 1 ? " hour" : " hours") << " ago"
            << (count == 0 ? "." : ":") << "\n";
  for (const spool::LeftOverFile& file : *left_over) {
    std::cout << "  " << spool::left_over_text(file) << "\n";
  }
  return kExitOk;
}

}  // namespace

Subcommand add_spool_command(CLI::App& app) {
  auto args = std::make_shared<SpoolArguments>();
  // Must be set before the callback runs, since open_installation dereferences it without a test.
  args->root = &app;
  CLI::App* spool = app.add_subcommand("spool", "The print spooler: deliver and manage print jobs");
  // Exactly one subcommand is accepted, which is why all of them can bind their install option to
  // the same field.
  spool->require_subcommand(1);

  CLI::App* run = spool->add_subcommand(
      "run",
      "Deliver queued jobs to their printer and FAX sites; without --once, keep running "
      "and deliver new jobs as they are queued");
  add_install_option(run, args->install);
  run->add_flag("--once", args->once, "Deliver the jobs that are due now, then stop");
  run->add_option("--name", args->name,
                  "This runner's name in the queue (default: host name and process id)");

  CLI::App* list = spool->add_subcommand(
      "list", "Show the jobs: state, site, title, times, attempts and the reason of a failure");
  add_install_option(list, args->install);
  list->add_option("--state", args->state,
                   "Only jobs in this state: queued, delivering, done, "
                   "failed");

  CLI::App* retry = spool->add_subcommand(
      "retry",
      "Queue a failed job again with its attempts counted from 0, or try a waiting "
      "job now");
  add_install_option(retry, args->install);
  retry->add_option("ID", args->id, "The job's number, as spool list shows it")->required();

  CLI::App* purge = spool->add_subcommand(
      "purge",
      "Remove finished (done or failed) jobs and their report files, and the files in TEMP "
      "that no job refers to and that are older than spool.orphan_hours");
  add_install_option(purge, args->install);
  purge
      ->add_option("--before", args->before,
                   "Remove the jobs finished before this date (in the installation's date "
                   "order)")
      ->required();

  // Copying args into the callback keeps the parsed values alive after this function returns; the
  // subcommand pointers stay valid only as long as app does.
  return {spool, [args, run, list, retry, purge]() -> int {
            if (run->parsed()) return run_runner(*args);
            if (list->parsed()) return run_list(*args);
            if (retry->parsed()) return run_retry(*args);
            if (purge->parsed()) return run_purge(*args);
            return kExitFailure;
          }};
}

}  // namespace zelko::app
