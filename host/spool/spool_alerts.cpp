#include "host/spool/spool_alerts.h"

#include "host/core/clock.h"
#include "host/core/cp437.h"
#include "host/core/error_codes.h"
#include "host/core/idle.h"
#include "host/screen/canvas.h"
#include "host/screen/toolkit.h"
#include "host/services/error_log.h"
#include "host/services/service_db.h"
#include "host/services/status_line.h"
#include "platform/report_form.h"

namespace zelko::spool {
namespace {

std::string plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What the error log says of the job, UTF-8.
std::string told_text(const SpoolJob& job, uint32_t now) {
  const std::string site = job.site_name.empty() ? "site " + std::to_string(job.site) + " (gone)"
                                                 : "site " + core::shown(job.site_name);
  const std::string title = job.title.empty() ? "a report" : core::cp437_to_utf8(job.title);
  const std::string what = "Spool job " + std::to_string(job.id) + ", " + title + " for " + site;
  if (job.state == JobState::kFailed) {
    return what + ", failed and was not delivered: " + job.reason;
  }
  const int minutes = static_cast<int>((now - std::min(now, job.queued_at)) / 60);
  std::string why = job.reason;
  if (job.state == JobState::kDelivering) {
    why = "runner " + job.runner + " is delivering it";
  } else if (why.empty()) {
    why = "no spool runner has tried it (zelko spool run delivers it)";
  }
  return what + ", is not delivered " + plural(minutes, "minute", "minutes") +
         " after it was queued: " + why;
}

struct Watch {
  bool on = false;
  // What the queue's count was read at: the database as this connection and others left it,
  // the minute, and the installation.
  db::Database::ChangeMark mark;
  uint32_t minute = 0;
  uint64_t generation = 0;
  std::string text;
};
Watch& watch() {
  static Watch w;
  return w;
}

bool unchanged(Watch& w, db::Database& db, uint32_t now) {
  return w.generation == db::installation_generation() && w.minute == now / 60 &&
         w.mark == db.change_mark();
}

void refresh_status() {
  Watch& w = watch();
  db::Installation* installation = db::current_installation();
  if (!w.on || !installation) return;
  db::Database& db = installation->db();
  const uint32_t now = core::clock_now();
  if (!unchanged(w, db, now)) {
    // A queue that cannot be read now keeps the last count; it is read again next time.
    if (auto noted = note_undelivered_reports(*installation, now)) {
      w.text = core::utf8_to_cp437(undelivered_text(noted->count));
      w.generation = db::installation_generation();
      w.minute = now / 60;
      w.mark = db.change_mark();
    }
  }
  // Put back every time: a sign-off clears the whole line.
  const std::string before = screen::status_text();
  services::show_undelivered_status(w.text);
  if (screen::status_text() != before) screen::present();
}

}  // namespace

AlertTimes alert_times(const core::Settings& settings) {
  AlertTimes times;
  times.report = static_cast<uint32_t>(settings.spool.alert_minutes) * 60;
  times.critical = static_cast<uint32_t>(settings.spool.critical_alert_minutes) * 60;
  times.critical_title = CRITICAL_REPORT_TITLE;
  return times;
}

Result<UndeliveredReports> note_undelivered_reports(db::Installation& installation, uint32_t now) {
  db::Database& db = installation.db();
  const AlertTimes times = alert_times(installation.settings());
  // Mostly there is nothing new to tell: a read says so without waiting for the write lock,
  // which an import may hold for a while.
  auto before = count_undelivered(db, now, times);
  if (!before) return before.status();
  UndeliveredReports reports;
  reports.count = before->all;
  if (before->untold == 0) return reports;

  db::Database::Transaction tx(db);
  if (!tx.begun()) return tx.begun();
  auto jobs = take_untold_undelivered(db, now, times);
  if (!jobs) return jobs.status();
  for (const SpoolJob& job : *jobs) {
    const std::string text = told_text(job, now);
    if (!services::log_error(installation, core::kUndelivered.source, core::kUndelivered.code,
                             core::utf8_to_cp437(text))) {
      return Status::io_error("the error log cannot be written: " + db.last_error());
    }
    reports.told.push_back(text);
  }
  auto count = count_undelivered(db, now, times);
  if (!count) return count.status();
  reports.count = count->all;
  if (Status s = tx.commit(); !s) return s;
  return reports;
}

std::string undelivered_text(int count) {
  if (count <= 0) return "";
  return plural(count, "report", "reports") + " not delivered";
}

void watch_undelivered_reports(bool on) {
  Watch& w = watch();
  w = Watch{};
  w.on = on;
  core::add_idle_hook(&refresh_status);
  if (!on) services::show_undelivered_status("");
}

}  // namespace zelko::spool
