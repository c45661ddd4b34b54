// The spool runner: takes queued jobs in order and delivers each report to its site. A
// printer site's file goes to its system print queue through the print command (lp unless the
// installation says otherwise); a FAX site's PDF goes to the FAX gateway command with the
// site's number. A try that fails is repeated with a growing wait up to the installation's
// number of attempts; a job that cannot be delivered at all (its site or report file gone,
// a damaged report, a number that is no number) fails at once with the reason. Several
// runners may serve one installation: each job is claimed by one of them (spool_queue.h).
// After every pass the runner tells of reports not delivered (spool_alerts.h); when it starts
// and once an hour it removes the files left over in TEMP (spool_orphans.h).
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "host/core/status.h"
#include "host/db/installation.h"
#include "host/spool/spool_queue.h"

namespace zelko::spool {

struct DeliveryTally {
  int done = 0;
  int retried = 0;  // queued again for a later try
  int failed = 0;   // failed for good
  int held = 0;     // waiting for a FAX gateway to be set up, or given back by a stopping runner
  int given_back = 0;
  int handled() const { return done + retried + failed + held; }
};

class SpoolRunner {
 public:
  // Works on the installation's database and settings, under a name that tells runners
  // apart in the queue. The installation must outlive the runner.
  SpoolRunner(db::Installation& installation, std::string name);

  // Called with one line for each job handled ("job 4 done: ...").
  void on_report(std::function<void(const std::string&)> report) { report_ = std::move(report); }

  // Gives back jobs left delivering by runners that stopped, then delivers every job that is
  // due now, oldest first, each at most once per call, then tells of the reports that are not
  // delivered.
  Result<DeliveryTally> run_due();
  // Removes the files left over in TEMP and reports each.
  void remove_left_over_files();
  // remove_left_over_files, then run_due and a wait of the installation's poll interval until
  // stop is set, with the files left over removed again once an hour. Database trouble is
  // reported and tried again after the wait; only stop ends it. A delivery program still
  // running when stop is set is ended, and its job goes back to the queue.
  void run(const std::atomic<bool>& stop);

  const std::string& name() const { return name_; }

 private:
  struct Outcome;
  Outcome deliver(const SpoolJob& job);
  Status finish(const SpoolJob& job, const Outcome& outcome, DeliveryTally& tally);
  // Ends a job in the queue; on a connection to the database server that was lost meanwhile,
  // tries again for a while, so that a job delivered is not given back and delivered twice.
  Status mark(const std::function<Status()>& end_job);
  void report(const std::string& line) const;

  db::Installation& installation_;
  std::string name_;
  std::function<void(const std::string&)> report_;
  const std::atomic<bool>* stop_ = nullptr;  // while run() runs
  bool font_checked_ = false;                // a PDF font that cannot be used is said once
};

// This process's runner name: host name and process id.
std::string default_runner_name();

// The wait before try number attempts + 1 after attempts failed tries: the installation's
// first wait, doubled for each further try, at most a day.
uint32_t retry_wait(int attempts, int retry_seconds);

}  // namespace zelko::spool
