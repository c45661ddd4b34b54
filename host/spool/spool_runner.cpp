/*
 * Takes claimed jobs one at a time, turns each report into a file and a command line, runs that
 * command and writes the result back to the queue. run repeats run_due until it is stopped;
 * run_due claims a job, has deliver try it, and passes the Outcome to finish, which picks the
 * job's next state and counts it in the tally. deliver leaves the job's state alone, so a claimed
 * job stays claimed until finish ends it through mark. stop_ is shared by deliver, mark and
 * run_due; it is null when run_due is called outside run, and then no stop flag cuts the pass
 * short.
 */
#include "host/spool/spool_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/core/clock.h"
#include "host/core/cp437.h"
#include "host/core/error_codes.h"
#include "host/core/whole_file.h"
#include "host/services/error_log.h"
#include "host/services/sites_store.h"
#include "host/spool/delivery_program.h"
#include "host/spool/report_loader.h"
#include "host/spool/report_render.h"
#include "host/spool/report_render_pdf.h"
#include "host/spool/spool_alerts.h"
#include "host/spool/spool_orphans.h"
#include "platform/sites.h"
#include "platform/spooler.h"

namespace zelko::spool {
namespace {

// One day in seconds, the cap retry_wait puts on its doubling. mark has a local constant of the
// same name that hides this one.
constexpr uint32_t kLongestWait = 86400;

std::string job_name(const SpoolJob& job) { return "job " + std::to_string(job.id); }

// A file for the delivery program, owner read and write only, made new and written whole; one
// left over by a runner that stopped while holding this job is replaced. A file that could not
// be written whole is removed, and the failure names errno.
Result<std::filesystem::path> write_delivery_file(const std::filesystem::path& temp_dir,
                                                  const SpoolJob& job, const char* extension,
                                                  const std::string& bytes) {
  const std::filesystem::path path = temp_dir / delivery_file_name(job.id, job.attempts, extension);
  int fd = -1;
  for (int tries = 0; tries < 2 && fd < 0; ++tries) {
    // O_EXCL and O_NOFOLLOW make the open fail on a name already taken, a link included, instead
    // of writing through it. The first EEXIST unlinks the old entry and tries once more; a second
    // one is reported. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST && tries == 0) ::unlink(path.c_str());
  }
  auto failed = [&path](const char* what, int error) {
    return Status::io_error(std::string(what) + " " + path.string() + ": " + std::strerror(error) +
                            " (errno " + std::to_string(error) + ")");
  };
  if (fd < 0) return failed("cannot create", errno);
  int error = core::write_and_sync(fd, bytes);
  // close can be the first call to report a failed write, so its result counts too, but it must
  // not replace an earlier error. The error is kept in a variable because the unlink below may
  // change errno.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(path.c_str());
    return failed("cannot write", error);
  }
  return path;
}

// Fills every placeholder of every argument.
std::vector<std::string> fill_template(
    const std::vector<std::string>& command,
    const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<std::string> argv;
  for (const std::string& arg : command) {
    std::string out;
    // Scans left to right and copies whatever matches no key. An inserted value is not scanned
    // again, so a title that contains "{job}" stays as it is. With queue "lp1", the argument
    // "-d{queue}" becomes "-dlp1". A value with blanks stays inside its one argument, as nothing
    // is split here.
    for (size_t i = 0; i < arg.size();) {
      bool replaced = false;
      for (const auto& [key, value] : values) {
        if (arg.compare(i, key.size(), key) == 0) {
          out += value;
          i += key.size();
          replaced = true;
          break;
        }
      }
      if (!replaced) out.push_back(arg[i++]);
    }
    argv.push_back(std::move(out));
  }
  return argv;
}

// Strips blanks only, not tabs or line ends, from both ends. For "  lp1 " the first kept index is
// 2 and the last 4, so 4 - 2 + 1 = 3 characters remain; a text of blanks alone gives an empty
// string.
std::string trim(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace

// How one try ended, from deliver to finish. kFail is for causes another try cannot cure, kRetry
// for those that may pass, and kHold for a job that waits for a setting without running out of
// attempts.
struct SpoolRunner::Outcome {
  // kGiveBack: queued again at once, without counting the attempt (this runner stops).
  enum Kind { kDone, kRetry, kFail, kHold, kGiveBack } kind;
  std::string text;  // what was done, or why not
};

SpoolRunner::SpoolRunner(db::Installation& installation, std::string name)
    : installation_(installation), name_(std::move(name)) {}

void SpoolRunner::report(const std::string& line) const {
  if (report_) report_(line);
}

// Checks the site first, then loads, renders and writes the report, and runs the program last, so
// a job that cannot go out fails before anything is started. Every way out returns an Outcome; the
// caller must hand it to finish, or the job stays claimed.
SpoolRunner::Outcome SpoolRunner::deliver(const SpoolJob& job) {
  const core::Settings& settings = installation_.settings();
  db::Database& db = installation_.db();
  if (job.kind != JOB_KIND_REPORT_FILE) {
    return {Outcome::kFail, "job kind " + std::to_string(job.kind) +
                                " is not a report file; there is nothing to print"};
  }
  auto site = services::load_site(db, job.site);
  // Only a site known to be missing fails the job for good. Any other read error may be passing
  // trouble with the database and is retried.
  if (site.is_not_found()) {
    return {Outcome::kFail, "site " + std::to_string(job.site) +
                                " no longer exists: it was deleted after the job was queued"};
  }
  if (!site) return {Outcome::kRetry, "the site directory cannot be read: " + site.message()};
  const services::SiteRow& row = *site;
  const std::string name = core::shown(row.name);

  std::string number;
  if (row.type == SITE_TYPE_DISPLAY) {
    return {Outcome::kFail,
            "site " + name + " is a display site: its reports are shown, not spooled"};
  } else if (row.type == SITE_TYPE_PRINTER) {
    if (trim(row.print_queue).empty()) {
      return {Outcome::kFail, "printer site " + name + " names no system print queue"};
    }
  } else if (row.type == SITE_TYPE_FAX) {
    auto params = services::load_site_params(db, row.unique);
    if (!params) return {Outcome::kRetry, "the site directory cannot be read: " + params.message()};
    const std::optional<std::string> phone = services::site_phone(*params);
    if (!phone) {
      return {Outcome::kFail,
              "FAX site " + name + " has no number: its parameter 3 is not phone \"NUMBER\""};
    }
    if (Status s = services::check_fax_number(*phone); !s) {
      return {Outcome::kFail, "FAX site " + name + ": " + s.message()};
    }
    number = trim(*phone);
    // Tested after the number, so a FAX site with a bad number fails at once even while no gateway
    // is set up; only jobs that could be sent are held.
    if (settings.spool.fax_command.empty()) {
      return {Outcome::kHold,
              "waiting for a FAX gateway: none is set up (spool.fax_command in zelko.toml)"};
    }
  } else {
    return {Outcome::kFail, "site " + name + " has type " + std::to_string(row.type) +
                                ", which takes no print jobs"};
  }

  // The report travels with the job; only a job queued before it did is read from TEMP.
  auto kept = load_job_report(db, job.id);
  // Not found is the one error that lets the job fall back to its file. Any other must be retried,
  // since reading the file instead could fail a job for good whose stored report is intact.
  if (!kept && !kept.is_not_found()) {
    return {Outcome::kRetry, "the job's report cannot be read: " + kept.message()};
  }
  if (!kept && job.path.empty()) return {Outcome::kFail, "the job names no report file"};
  auto loaded = kept ? load_report_bytes(job.path, std::move(*kept), settings.printing)
                     : load_report_file(job.path, installation_.temp_dir(), settings.printing);
  if (!loaded) return {Outcome::kFail, loaded.message()};
  const ReportDocument& document = loaded->document;
  if (document.pages.empty()) {
    return {Outcome::kFail, "report file " + job.path + " holds no lines to print"};
  }

  const std::string title =
      job.title.empty() ? "Zelko job " + std::to_string(job.id) : core::cp437_to_utf8(job.title);
  const bool fax = row.type == SITE_TYPE_FAX;
  // A FAX goes out as PDF whatever format the installation prints in, because the gateway command
  // is given its file as {pdf}.
  const core::PrintFormat format = fax ? core::PrintFormat::kPdf : settings.printing.format;
  // Starts as a failure because a Result needs a value or a status; each case below replaces it.
  Result<std::string> rendered = Status::invalid("");
  const char* extension = ".pdf";
  switch (format) {
    case core::PrintFormat::kPdf:
      // The flag is set before the check, so the font is examined once per runner and not for each
      // job. A problem is only reported; rendering goes on.
      if (!font_checked_) {
        font_checked_ = true;
        if (auto problem = pdf_font_problem(settings.printing)) report(*problem);
      }
      rendered = render_pdf(document, settings.printing, job.title);
      break;
    case core::PrintFormat::kText:
      rendered = render_text(document);
      extension = ".txt";
      break;
    case core::PrintFormat::kRaw:
      rendered = render_raw(loaded->bytes, settings.printing);
      extension = ".prn";
      break;
  }
  if (!rendered) return {Outcome::kFail, "report file " + job.path + ": " + rendered.message()};

  auto file = write_delivery_file(installation_.temp_dir(), job, extension, *rendered);
  if (!file) {
    // Never handed on in part; a full disk may have room at the next try.
    services::log_error(installation_, core::kDeliveryFile.source, core::kDeliveryFile.code,
                        core::utf8_to_cp437(job_name(job) + ": " + file.message()));
    return {Outcome::kRetry, file.message()};
  }

  const std::string job_text = std::to_string(job.id);
  std::vector<std::string> argv;
  std::string done;
  if (fax) {
    argv = fill_template(
        settings.spool.fax_command,
        {{"{number}", number}, {"{title}", title}, {"{pdf}", file->string()}, {"{job}", job_text}});
    done = "sent to FAX " + number + " of site " + name;
  } else {
    const std::string queue = trim(row.print_queue);
    argv = fill_template(
        settings.spool.print_command,
        {{"{queue}", queue}, {"{title}", title}, {"{file}", file->string()}, {"{job}", job_text}});
    done = "printed on queue " + queue + " of site " + name;
  }
  const std::string program = std::filesystem::path(argv.front()).filename().string();
  // Blocks until the program ends, the time-out passes or the stop flag is set. The flag is passed
  // as a pointer, so a stop that comes during the run is seen.
  auto run = run_program(argv, std::chrono::seconds(settings.spool.command_timeout), stop_);
  std::error_code ec;
  // Removed before the result is looked at, so that no way out below leaves it behind. A later try
  // renders the report and writes its file again. An error in removing it does not change the
  // outcome.
  std::filesystem::remove(*file, ec);
  if (!run) return {Outcome::kRetry, run.message()};
  // Must come before the succeeded test: a program ended by the stop would otherwise count as a
  // failed attempt.
  if (run->stopped) {
    return {Outcome::kGiveBack, run->failure(program) + "; it may have been delivered in part"};
  }
  if (!run->succeeded()) return {Outcome::kRetry, run->failure(program)};
  return {Outcome::kDone, done};
}

// Turns an Outcome into the job's new state. The tally and the report line follow only when the
// queue took the change, so they never claim a state that was not stored; otherwise the failed
// status goes back to run_due.
Status SpoolRunner::finish(const SpoolJob& job, const Outcome& outcome, DeliveryTally& tally) {
  const core::SpoolSettings& spool = installation_.settings().spool;
  db::Database& db = installation_.db();
  const uint32_t now = core::clock_now();
  bool finished = false;
  Status status;
  switch (outcome.kind) {
    case Outcome::kDone:
      status = mark([&] { return mark_done(db, job, now); });
      if (status) {
        ++tally.done;
        finished = true;
        report(job_name(job) + " done: " + outcome.text);
      }
      break;
    case Outcome::kFail:
      status = mark([&] { return mark_failed(db, job, now, outcome.text); });
      if (status) {
        ++tally.failed;
        finished = true;
        report(job_name(job) + " failed: " + outcome.text);
      }
      break;
    case Outcome::kRetry:
      // attempts already includes the try that just ended. With max_attempts 3, tries 1 and 2 are
      // queued again and the third fails the job for good.
      if (job.attempts >= spool.max_attempts) {
        const std::string reason = job.attempts == 1
                                       ? "its one attempt failed: " + outcome.text
                                       : "all " + std::to_string(job.attempts) +
                                             " attempts failed; the last: " + outcome.text;
        status = mark([&] { return mark_failed(db, job, now, reason); });
        if (status) {
          ++tally.failed;
          finished = true;
          report(job_name(job) + " failed: " + reason);
        }
      } else {
        const uint32_t wait = retry_wait(job.attempts, spool.retry_seconds);
        const std::string reason = "attempt " + std::to_string(job.attempts) + " of " +
                                   std::to_string(spool.max_attempts) + " failed: " + outcome.text;
        status = mark([&] { return mark_retry(db, job, now, now + wait, reason); });
        if (status) {
          ++tally.retried;
          report(job_name(job) + " tried again in " + std::to_string(wait) + " s: " + reason);
        }
      }
      break;
    case Outcome::kHold:
      // The wait is the plain retry_seconds, not the growing one of retry_wait, so a held job is
      // looked at again at a steady pace.
      status = mark([&] {
        return mark_held(db, job, now, now + static_cast<uint32_t>(spool.retry_seconds),
                         outcome.text);
      });
      if (status) {
        ++tally.held;
        report(job_name(job) + " waits: " + outcome.text);
      }
      break;
    case Outcome::kGiveBack:
      // Due again at now, with no wait, so another runner can take it up at once.
      status = mark([&] { return mark_held(db, job, now, now, outcome.text); });
      if (status) {
        ++tally.held;
        report(job_name(job) + " given back to the queue: " + outcome.text);
      }
      break;
  }
  // The report outlives its job only while the job may still be delivered, unless the
  // installation keeps finished reports: the job's copy goes, and the file when it lies in this
  // machine's TEMP (a file of another machine's is left to that machine's clean-up).
  if (finished && spool.delete_finished_reports) {
    if (Status s = forget_job_report(db, job.id); !s) {
      report(job_name(job) + ": its report cannot be deleted: " + s.message());
    }
    if (!job.path.empty() && lies_in_directory(job.path, installation_.temp_dir())) {
      std::error_code ec;
      std::filesystem::remove(job.path, ec);
    }
  }
  return status;
}

// Repeats end_job only while the connection is lost; any other failure returns at once. As end_job
// may run several times, it must be fit to be repeated.
Status SpoolRunner::mark(const std::function<Status()>& end_job) {
  constexpr auto kLongestWait = std::chrono::seconds(8);
  constexpr auto kGiveUpAfter = std::chrono::seconds(60);
  Status status = end_job();
  auto wait = std::chrono::milliseconds(250);
  // The sleeps are 0.25, 0.5, 1, 2 and 4 s, then 8 s each. The limit is tested before a sleep:
  // after 55.75 s one more 8 s wait still starts, so the last try comes at about 63.75 s. A stop
  // ends the loop early, but the first try is always made.
  for (std::chrono::milliseconds waited{0}; !status && installation_.db().connection_lost() &&
                                            waited < kGiveUpAfter && !(stop_ && stop_->load());
       waited += wait, wait = std::min<std::chrono::milliseconds>(wait * 2, kLongestWait)) {
    if (waited.count() == 0) report("the database server cannot be reached: " + status.message());
    std::this_thread::sleep_for(wait);
    status = end_job();
  }
  return status;
}

Result<DeliveryTally> SpoolRunner::run_due() {
  const core::SpoolSettings& spool = installation_.settings().spool;
  db::Database& db = installation_.db();
  DeliveryTally tally;
  // Comes before the claims, so that jobs given back here can be delivered in this same pass.
  auto given_back = give_back_stale_jobs(
      db, core::clock_now(), static_cast<uint32_t>(spool.reclaim_seconds), spool.max_attempts);
  if (!given_back) return given_back.status();
  tally.given_back = *given_back;
  if (tally.given_back == 1) report("1 job left delivering by a stopped runner was given back");
  if (tally.given_back > 1) {
    report(std::to_string(tally.given_back) +
           " jobs left delivering by a stopped runner were given back");
  }
  // One pass in queue order: a job tried in this pass waits for the next, whatever its wait.
  int64_t after = 0;
  for (;;) {
    auto job = claim_next_job(db, name_, core::clock_now(), after);
    if (job.is_not_found()) break;
    if (!job) return job.status();
    after = job->id;
    const Outcome outcome = deliver(*job);
    // A job whose end could not be stored is reported and the pass goes on; a failed claim, above,
    // ends the pass and returns the error without the tally.
    if (Status s = finish(*job, outcome, tally); !s) report(job_name(*job) + ": " + s.message());
    if (stop_ && stop_->load()) break;
  }
  auto undelivered = note_undelivered_reports(installation_, core::clock_now());
  if (!undelivered) {
    report("the reports not delivered cannot be told of: " + undelivered.message());
  } else {
    for (const std::string& told : undelivered->told) report("error log: " + told);
  }
  return tally;
}

void SpoolRunner::remove_left_over_files() {
  // The setting is in hours and the age limit in seconds: 24 gives 86400.
  const uint32_t max_age =
      static_cast<uint32_t>(installation_.settings().spool.orphan_hours) * 3600;
  auto removed =
      spool::remove_left_over_files(installation_.db(), installation_.temp_dir(), max_age);
  if (!removed) {
    report("the files left over in TEMP cannot be removed: " + removed.message());
    return;
  }
  for (const LeftOverFile& file : *removed) {
    report("removed " + left_over_text(file) + " from TEMP: no job refers to it");
  }
}

void SpoolRunner::run(const std::atomic<bool>& stop) {
  using std::chrono::steady_clock;
  constexpr auto kCleanUpInterval = std::chrono::hours(1);
  const auto interval = std::chrono::seconds(installation_.settings().spool.poll_seconds);
  // From here deliver, mark and run_due can see the flag. It belongs to the caller, so the pointer
  // is cleared again before returning.
  stop_ = &stop;
  remove_left_over_files();
  auto next_clean_up = steady_clock::now() + kCleanUpInterval;
  while (!stop.load()) {
    auto tally = run_due();
    if (!tally) report("the spool queue cannot be read: " + tally.message());
    // Looked at only between passes, so a long pass delays the clean-up. The next one is counted
    // from the end of this one.
    if (steady_clock::now() >= next_clean_up) {
      remove_left_over_files();
      next_clean_up = steady_clock::now() + kCleanUpInterval;
    }
    const auto wake = steady_clock::now() + interval;
    // Sleeps in steps of 100 ms so that a stop is noticed soon, even with a long poll interval.
    while (!stop.load() && steady_clock::now() < wake) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  stop_ = nullptr;
}

std::string default_runner_name() {
  char host[256] = {};
  // The buffer starts zeroed and its last byte is never offered to gethostname, so a name cut
  // short still ends with a NUL.
  if (gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "localhost");
  return std::string(host) + ":" + std::to_string(getpid());
}

uint32_t retry_wait(int attempts, int retry_seconds) {
  // A first wait below 1 is raised to 1, as doubling 0 would never grow. With 60 s, attempts 1, 2
  // and 3 give 60, 120 and 240; attempt 12 reaches 122880 and is cut to 86400. The loop stops once
  // the cap is reached, so many attempts cannot overflow.
  uint64_t wait = static_cast<uint64_t>(std::max(retry_seconds, 1));
  for (int i = 1; i < attempts && wait < kLongestWait; ++i) wait *= 2;
  return static_cast<uint32_t>(std::min<uint64_t>(wait, kLongestWait));
}

}  // namespace zelko::spool
