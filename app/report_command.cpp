// `zelko report`: the abnormal or critical results report without a person at the form, for
// cron and scripts. The report module itself runs on the headless screen with its form filled
// in from the options (report_batch.h), so the checks, the confidentiality rules and the
// routing are the form's own. A display site's report comes out as UTF-8 text; a printer or FAX
// site's goes to the spool queue. The exit status says which way it went.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/admin_text.h"
#include "app/commands.h"
#include "app/module_loader.h"
#include "app/out_file.h"
#include "app/report_batch.h"
#include "app/report_password.h"
#include "host/core/clock.h"
#include "host/core/cp437.h"
#include "host/core/whole_file.h"
#include "host/db/installation.h"
#include "host/programs/main_menu.h"
#include "host/services/doctors.h"
#include "host/services/host_session.h"
#include "host/services/messages.h"
#include "host/services/padded_text.h"
#include "host/services/signon_guard.h"
#include "host/services/sites.h"
#include "host/services/technologists.h"
#include "host/spool/report_render.h"
#include "host/spool/spool_listing.h"
#include "platform/dates.h"
#include "platform/doctors.h"
#include "platform/sites.h"

namespace zelko::app {
namespace {

namespace fs = std::filesystem;

// Exit statuses of `zelko report`; 1 (failure) and 2 (the settings are wrong) are every
// command's.
constexpr int kReportShown = kExitOk;
constexpr int kReportQueued = 3;
constexpr int kReportNothingFound = 4;
constexpr int kReportInvalid = 5;

constexpr size_t kCodeWidth = DOCLOC_CODE_LENGTH;
constexpr size_t kDateWidth = 10;
constexpr size_t kSiteWidth = SITE_NAME_LENGTH;

struct ReportArguments {
  std::optional<std::string> install;
  std::optional<std::string> kind;
  std::optional<std::string> doctor, from, to, site;
  std::optional<std::string> tech, password_file, out;
  bool quiet = false;
};

// The options as the form takes them, code page 437.
struct CheckedArguments {
  ReportEntries entries;
  std::string tech;
};

void say(const std::string& text) { std::cerr << "zelko report: " << text << "\n"; }

int invalid(const std::string& text) {
  say(text);
  return kReportInvalid;
}

int failed(const std::string& text) {
  say(text);
  return kExitFailure;
}

// An option's text as the installation stores it; refused when it holds what a form field can
// not: a character outside the code page, a control character, more than its width.
Result<std::string> field_text(const char* option, const std::optional<std::string>& value,
                               size_t width, const char* what) {
  if (!value) return std::string();
  if (services::has_control_character(*value)) {
    return Status::invalid(std::string(option) + ": \"" + *value + "\" holds a control character");
  }
  auto stored = stored_text(option, *value);
  if (!stored) return stored.status();
  if (stored->size() > width) {
    return Status::invalid(std::string(option) + ": \"" + *value + "\" is longer than the " +
                           std::to_string(width) + " characters " + what);
  }
  return stored;
}

Result<CheckedArguments> check_arguments(const ReportArguments& args,
                                         const std::vector<std::string>& extras) {
  if (!extras.empty()) {
    return Status::invalid("\"" + extras.front() +
                           "\" is not an option of zelko report (zelko report --help lists them)");
  }
  CheckedArguments checked;
  if (!args.kind) return Status::invalid("--kind: say which report, abnormal or critical");
  if (core::same_ignoring_case(*args.kind, "critical")) {
    checked.entries.critical = true;
  } else if (!core::same_ignoring_case(*args.kind, "abnormal")) {
    return Status::invalid("--kind: \"" + *args.kind + "\" is no report; say abnormal or critical");
  }
  if (!args.site || services::trim_trailing(*args.site).empty()) {
    return Status::invalid("--site: name the site the report goes to (zelko site list shows them)");
  }
  struct Field {
    const char* option;
    const std::optional<std::string>& value;
    size_t width;
    const char* what;
    std::string* into;
  };
  for (const Field& f : {
           Field{"--doctor", args.doctor, kCodeWidth, "a doctor or location code has",
                 &checked.entries.doctor},
           Field{"--from", args.from, kDateWidth, "of a date", &checked.entries.from},
           Field{"--to", args.to, kDateWidth, "of a date", &checked.entries.to},
           Field{"--site", args.site, kSiteWidth, "a site name has", &checked.entries.site},
       }) {
    auto text = field_text(f.option, f.value, f.width, f.what);
    if (!text) return text.status();
    *f.into = *text;
  }
  if (args.password_file && !args.tech) {
    return Status::invalid(
        "--password-file: it gives the password of --tech CODE, and no --tech "
        "was given");
  }
  if (args.tech) {
    auto named = field_text("--tech", args.tech, services::kSignonNameWidth,
                            "a technologist code or sign-on name has");
    if (!named) return named.status();
    if (services::trim_trailing(*named).empty()) {
      return Status::invalid("--tech: the technologist code or sign-on name is empty");
    }
    checked.tech = *named;
  }
  if (args.out && args.out->empty()) return Status::invalid("--out: the file name is empty");
  return checked;
}

std::string date_order_text() {
  switch (db::current_installation()->settings().date_order) {
    case core::DateOrder::kDayMonthYear:
      return "day/month/year";
    case core::DateOrder::kYearMonthDay:
      return "year/month/day";
    case core::DateOrder::kMonthDayYear:
      break;
  }
  return "month/day/year";
}

bool is_date(const std::string& text) {
  uint32_t clock = 0, second = 0;
  return date_parse(text.c_str(), static_cast<int>(text.size()), 0, 0, 2, &clock, &second) == 0;
}

uint32_t date_of(const std::string& text) {
  uint32_t clock = 0, second = 0;
  date_parse(text.c_str(), static_cast<int>(text.size()), 0, 0, 2, &clock, &second);
  return clock;
}

bool site_named(const std::string& name) {
  SiteHandle handle = 0;
  if (site_open(&handle) != 0) return false;
  const bool found = site_find_name(handle, name.c_str(), static_cast<int>(name.size())) == 0;
  site_close(handle);
  return found;
}

std::string site_names() {
  auto sites = services::list_sites();
  if (!sites || sites->empty()) return "";
  std::string names;
  for (const services::SiteInfo& s : *sites) {
    names += (names.empty() ? "" : ", ") + core::cp437_to_utf8(s.name);
  }
  return names;
}

// What is wrong with each option the form refused, field by field. The form names only the
// last field that failed; the others are found with the same services so that one run says all.
std::vector<std::string> invalid_entries(const ReportEntries& e, int focus) {
  std::vector<std::string> found;
  std::vector<int> fields;
  const std::string order = " (the installation writes dates as " + date_order_text() + ")";

  const std::string code = services::padded(services::trim_trailing(e.doctor), kCodeWidth);
  DocLocRecord record{};
  if (!services::trim_trailing(e.doctor).empty() && docloc_lookup(code.c_str(), &record) != 0) {
    found.push_back("--doctor: no doctor or location has the code " + core::shown(e.doctor) +
                    " (zelko doctor list shows them)");
    fields.push_back(FIELD_CODE);
  }
  const bool from_given = !services::trim_trailing(e.from).empty();
  const bool to_given = !services::trim_trailing(e.to).empty();
  if (from_given && !is_date(e.from)) {
    found.push_back("--from: " + core::shown(e.from) + " is not a valid date" + order);
    fields.push_back(FIELD_START_DATE);
  }
  if (to_given && !is_date(e.to)) {
    found.push_back("--to: " + core::shown(e.to) + " is not a valid date" + order);
    fields.push_back(FIELD_END_DATE);
  } else if (found.empty() && from_given && to_given && date_of(e.to) < date_of(e.from)) {
    found.push_back("--to: " + core::shown(e.to) + " is before --from " + core::shown(e.from));
    fields.push_back(FIELD_END_DATE);
  }
  if (!site_named(e.site)) {
    const std::string names = site_names();
    found.push_back("--site: no site is named " + core::shown(e.site) +
                    (names.empty() ? "" : "; the sites are: " + names));
    fields.push_back(FIELD_SITE);
  }
  if (focus >= 0 && std::find(fields.begin(), fields.end(), focus) == fields.end()) {
    const char* option = option_of_field(focus);
    found.push_back(std::string(*option ? option : "the report form") +
                    ": refused by the report form (field " + std::to_string(focus) + ")");
  }
  return found;
}

// Signs the technologist named by code or sign-on name (in any case) on as the sign-on screen
// does: the sign-on name and the password through the passwords file's key 0, checked against
// the stored hash, a failure counted and logged. Invalid for what the person gave (an unknown
// technologist, a password missing, unreadable or wrong); any other failure is the host's.
Status sign_on(const std::string& named, const ReportArguments& args) {
  db::Database& db = db::current_installation()->db();
  auto found = services::find_named_technologist(db, named);
  if (!found) return found.status();
  if (found->empty()) {
    return Status::invalid("--tech: no technologist has the code or sign-on name " +
                           core::shown(named) + " (zelko tech list shows them)");
  }
  if (found->size() > 1) {
    std::string codes;
    for (const services::Technologist& t : *found) {
      codes += (codes.empty() ? "" : ", ") + core::cp437_to_utf8(t.code);
    }
    return Status::invalid("--tech: " + core::shown(named) +
                           " names several technologists, in other capitals (" + codes +
                           "); name one by its code as it is written");
  }
  const services::Technologist& tech = found->front();
  const std::string shown = core::cp437_to_utf8(tech.code);
  const std::string name = core::cp437_to_utf8(tech.signon_name);
  auto password =
      args.password_file
          ? password_from_file(*args.password_file)
          : password_from_terminal("Password for technologist " + shown + " (" + name + "): ");
  if (!password) {
    return Status::invalid((args.password_file ? "" : "--tech: ") + password.message());
  }
  if ((*password)->text().empty()) return Status::invalid("--tech: no password was typed");
  if (const uint32_t wait = services::signon_wait(db, tech.signon_name); wait > 0) {
    say("too many failed sign-ons as " + name + ": this try waits " + std::to_string(wait) + " s");
  }
  services::SignonPlace place("zelko report --tech");
  auto record = services::look_up_signon(tech.signon_name, (*password)->text());
  password->reset();
  if (!record && !record.is_not_found()) return record.status();
  if (!record || services::trim_trailing(services::field_text(
                     record->tech_code, sizeof record->tech_code)) != tech.code) {
    return Status::invalid("--tech: the password of technologist \"" + shown + "\" is wrong");
  }
  services::sign_on_technologist(*record);
  programs::note_technologist();
  return Status::ok();
}

// --out is for a display site; a printer or FAX site's report goes to the spool queue, never
// to a file. The path itself is judged by OutFile.
Result<std::optional<OutFile>> check_out(const ReportArguments& args,
                                         const ReportEntries& entries) {
  if (!args.out) return std::optional<OutFile>();
  auto site = services::find_site(entries.site);
  if (site && site->type != SITE_TYPE_DISPLAY) {
    return Status::invalid("--out: the site \"" + core::cp437_to_utf8(site->name) +
                           "\" is a printer or FAX site, whose report goes to the spool queue; "
                           "--out is for a display site's report");
  }
  auto out = OutFile::check(*args.out);
  if (!out) return out.status();
  return std::optional<OutFile>(std::move(out.value()));
}

// The report file named by the display entry, as text, then gone from TEMP.
int show_report(const ReportOutcome& outcome, const std::optional<OutFile>& out) {
  const std::string& path = outcome.display->path;
  if (!outcome.report) return failed(outcome.report.message());
  const std::string text = spool::render_text(outcome.report->document);
  if (out) {
    if (Status s = out->write(text); !s) {
      return failed(s.message() + "; the report stays in " + path);
    }
  } else {
    std::cout.flush();
    if (const int error = core::write_fully(STDOUT_FILENO, text); error != 0) {
      return failed(std::string("the report cannot be written to standard output: ") +
                    std::strerror(error) + "; it stays in " + path);
    }
  }
  // It was read from the installation's TEMP (spool::load_report_file): the run's own.
  std::error_code ec;
  fs::remove(path, ec);
  return kReportShown;
}

// The page that takes the place of last run's report when nothing matched, so that a file a
// schedule keeps writing never shows an old report as if it were current.
std::string nothing_matched_page(const ReportEntries& entries) {
  const db::Installation& inst = *db::current_installation();
  std::string doctor = "every doctor and location";
  const std::string code(services::trim_trailing(entries.doctor));
  if (!code.empty()) {
    doctor = core::cp437_to_utf8(code);
    auto found = services::find_docloc(code);
    if (found) {
      doctor = core::cp437_to_utf8(services::display_name(*found)) + " (" +
               core::cp437_to_utf8(found->code) + ")";
    }
  }
  const std::string from = core::cp437_to_utf8(services::trim_trailing(entries.from));
  const std::string to = core::cp437_to_utf8(services::trim_trailing(entries.to));
  std::string dates = "every date";
  if (!from.empty() && !to.empty()) {
    dates = from + " to " + to;
  } else if (!from.empty()) {
    dates = "from " + from + " on";
  } else if (!to.empty()) {
    dates = "up to " + to;
  }
  return std::string(entries.critical ? CRITICAL_REPORT_TITLE : ABNORMAL_REPORT_TITLE) + "\n" +
         inst.settings().lab_name + "\n\n" +  //
         "Doctor:  " + doctor + "\n" +        //
         "Dates:   " + dates + "\n" +         //
         "Made:    " + spool::clock_text(core::clock_now()) + " by zelko report\n\n" +
         "No result matched this report: there is nothing to report for this doctor and these "
         "dates.\n";
}

// A run that logged many entries (a result that cannot be filtered logs one each) is said in
// brief: the error log keeps them all.
constexpr size_t kErrorsSaid = 20;

void say_errors(const ReportOutcome& outcome) {
  size_t said = 0;
  for (const services::ErrorLogEntry& e : outcome.errors) {
    if (said++ == kErrorsSaid) {
      say("... and more entries of this run; the error log holds them all");
      break;
    }
    char code[16];
    std::snprintf(code, sizeof code, "%08X", e.code);
    say("the error log says: error " + std::string(code) + " from " +
        core::cp437_to_utf8(services::trim_trailing(e.source)) + ": " +
        core::cp437_to_utf8(e.text));
  }
}

int make_report(const ReportArguments& args, const CLI::App& root, const CLI::App& parser) {
  auto checked = check_arguments(args, parser.remaining());
  if (!checked) return invalid(checked.message());
  const ReportEntries& entries = checked->entries;

  // `zelko --station N report ...` runs as that station, as the station command would.
  db::OpenOptions options;
  if (const CLI::Option* station = root.get_option_no_throw("--station");
      station && station->count() > 0) {
    options.station_number = station->as<long>();
  }
  if (auto failure = open_admin_installation(args.install, root, "report", options)) {
    return *failure;
  }
  db::Installation& inst = *db::current_installation();
  const fs::path messages_file = inst.data_dir() / core::kMessagesFile;
  if (auto messages = services::MessageTexts::load(messages_file); !messages) {
    say(messages.message());
    return kExitBadSettings;
  }
  auto session = services::HostSession::create();
  if (!session) return failed(session.message());
  auto out = check_out(args, entries);
  if (!out) return invalid(out.message());
  if (!checked->tech.empty()) {
    if (Status s = sign_on(checked->tech, args); !s) {
      say(s.message());
      return s.is_invalid() ? kReportInvalid : kExitFailure;
    }
  }
  auto module = LoadedModule::load(inst.module_dir() / inst.settings().module.file);
  if (!module) return failed(module.message());

  auto outcome = run_report_form(**session, (*module)->appstart(), entries);
  if (!outcome) return failed(outcome.message());
  // Quiet, a run that went its way says nothing: cron mails only what needs a look.
  const bool went_wrong = outcome->end == ReportEnd::kInvalid || outcome->end == ReportEnd::kFailed;
  const bool talk = !args.quiet || went_wrong;
  for (const ShownMessage& m : outcome->messages) {
    if (talk && !m.text.empty()) say(core::cp437_to_utf8(m.text));
  }
  say_errors(*outcome);
  switch (outcome->end) {
    case ReportEnd::kShown:
      return show_report(*outcome, *out);
    case ReportEnd::kQueued: {
      std::string jobs;
      for (int64_t id : outcome->jobs) jobs += (jobs.empty() ? "" : ", ") + std::to_string(id);
      if (talk) {
        say("the report is queued for \"" + core::cp437_to_utf8(entries.site) + "\"" +
            (jobs.empty()
                 ? ""
                 : (outcome->jobs.size() == 1 ? " as spool job " : " as spool jobs ") + jobs) +
            "; zelko spool list shows its delivery");
      }
      return kReportQueued;
    }
    case ReportEnd::kNothingFound:
      if (*out) {
        if (Status s = (*out)->write(nothing_matched_page(entries)); !s) {
          return failed("nothing matched, and the page that says so cannot be written: " +
                        s.message());
        }
      }
      if (talk) {
        say(std::string("no report was made: nothing matched") +
            (*out ? "; " + (*out)->path() + " now says so" : ""));
      }
      return kReportNothingFound;
    case ReportEnd::kInvalid: {
      if (!outcome->problem.empty()) return invalid(core::cp437_to_utf8(outcome->problem));
      for (const std::string& why : invalid_entries(entries, outcome->invalid_field)) say(why);
      return kReportInvalid;
    }
    case ReportEnd::kFailed:
      break;
  }
  return failed(outcome->problem.empty()
                    ? "the report could not be made"
                    : "the report could not be made: " + core::cp437_to_utf8(outcome->problem));
}

// A report that was not made leaves --out's file as it was, and says so.
int run_report(const ReportArguments& args, const CLI::App& root, const CLI::App& parser) {
  // A file size limit makes a write fail, which is reported, instead of killing the run.
  signal(SIGXFSZ, SIG_IGN);
  const int status = make_report(args, root, parser);
  const bool made =
      status == kReportShown || status == kReportQueued || status == kReportNothingFound;
  if (!made && args.out) {
    if (const std::string left = out_left_alone(*args.out); !left.empty()) say(left);
  }
  return status;
}

}  // namespace

Subcommand add_report_command(CLI::App& app) {
  auto args = std::make_shared<ReportArguments>();
  CLI::App* report = app.add_subcommand(
      "report", "Run the report as a technologist would at the form, for cron and scripts");
  report->footer(
      "The same checks, confidentiality and routing as at the form. A display site's report\n"
      "is written to standard output (or --out FILE) as UTF-8 text, pages separated by form\n"
      "feeds; a printer or FAX site's is queued for the spool runner. Messages go to standard\n"
      "error. Without --tech nobody is signed on, and a display report leaves out confidential\n"
      "results.\n"
      "Exit status: 0 the report was written, 3 it was queued, 4 nothing matched, 5 an option\n"
      "was refused (the message names it), 1 failure, 2 zelko.toml or DATA/messages.toml is\n"
      "wrong.");
  report->allow_extras();
  add_install_option(report, args->install);
  report->add_option("--kind", args->kind, "abnormal or critical, in any case (required)");
  report->add_option("--doctor", args->doctor,
                     "Only this doctor's or location's patients (default: every doctor)");
  report->add_option("--from", args->from,
                     "The first day, in the installation's date order (default: no limit)");
  report->add_option("--to", args->to, "The last day (default: no limit)");
  report->add_option("--site", args->site,
                     "The site the report goes to, its name in any case (required)");
  report->add_option("--tech", args->tech,
                     "Sign on as this technologist, named by code or sign-on name in any case; "
                     "the password is asked at the terminal");
  report->add_option("--password-file", args->password_file,
                     "Read --tech's password from the first line of this file, which only its "
                     "owner may read");
  report->add_option("--out", args->out,
                     "Write a display site's report to this file in place of standard output");
  report->add_flag("--quiet", args->quiet,
                   "Say nothing on standard error unless an option was refused, the report "
                   "could not be made or the error log was written to");
  const CLI::App* root = &app;
  return {report, [args, root, report] { return run_report(*args, *root, *report); },
          kReportInvalid};
}

}  // namespace zelko::app
