/*
 * Runs the report module once with keys in place of a person and works out how the run ended.
 * run_report_form finds the keys for the run command, installs a headless screen whose idle
 * callback is FormFiller, and routes the context's get_message through noting_get_message. While
 * appstart runs, the filler types and checks the entries and the log collects messages into the
 * outcome. Afterwards the hooks are taken out, the file list is drained, and read_end turns
 * messages into a ReportEnd. The log is reached through one global pointer, so only one run can be
 * in progress at a time.
 */
#include "app/report_batch.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <utility>

#include "host/core/station_programs.h"
#include "host/db/installation.h"
#include "host/screen/backend.h"
#include "host/screen/headless_backend.h"
#include "host/screen/keys.h"
#include "host/screen/menubar.h"
#include "host/screen/toolkit.h"
#include "host/services/file_list.h"
#include "host/services/messages.h"
#include "host/services/padded_text.h"
#include "host/spool/spool_queue.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace zelko::app {
namespace {

// The session's get_message, with every message the module asks for noted on the way: the
// platform's callback carries no context, so the run in progress is found here.
struct MessageLog {
  HostContext* context = nullptr;
  void (*host_get_message)(int, char*, int) = nullptr;
  std::vector<ShownMessage>* messages = nullptr;
};
// Set only while appstart runs; it points to a local of run_report_form, which clears it before
// returning.
MessageLog* message_log = nullptr;

void noting_get_message(int index, char* buffer, int size) {
  MessageLog* log = message_log;
  if (!log) {
    services::get_host_message(index, buffer, size);
    return;
  }
  if (log->host_get_message) {
    log->host_get_message(index, buffer, size);
  } else if (buffer && size > 0) {
    // With no host callback the module still gets an ended, empty string and not whatever its
    // buffer held.
    buffer[0] = '\0';
  }
  ShownMessage shown;
  // The callback's index counts from 0 and message numbers from 1, so index 4 is noted as message
  // 5.
  shown.number = index + 1;
  // The field is noted now because the cursor may move later; read_end uses it to say which entry
  // was refused. With no form open it stays -1.
  if (log->context->active_form != 0) shown.field = form_current_field(log->context->active_form);
  if (buffer && size > 0) shown.text = std::string(services::field_text(buffer, size));
  log->messages->push_back(std::move(shown));
}

// How a person reaches the run command: its key, else through its menu by the keyboard.
Result<std::vector<int>> run_command_keys(const db::Installation& inst) {
  const std::filesystem::path file = inst.module_dir() / inst.settings().module.name;
  std::ifstream in(file, std::ios::binary);
  if (!in) return Status::io_error(file.string() + ": the report's menu bar file cannot be read");
  std::string text;
  // One byte more than the limit is asked for, so a file that is too large shows itself without
  // being read whole.
  text.resize(screen::kMaxMenuBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > screen::kMaxMenuBytes) {
    return Status::invalid(file.string() + ": the report's menu bar file is too large");
  }
  auto def = screen::parse_menu_bar(text, file.string());
  if (!def) return def.status();
  // A key bound to the command is preferred, since it does not depend on the layout of the menus.
  for (const screen::MenuBinding& b : def->bindings) {
    if (b.command == COMMAND_RUN) return std::vector<int>{b.key};
  }
  for (const screen::Menu& menu : def->menus) {
    int place = 0;
    for (const screen::MenuItem& item : menu.items) {
      // Separators are not counted as places. In a menu of one item, a separator and the run item,
      // place is 1, and the keys are Alt with the menu's letter, Home, one Down and Enter.
      if (item.separator) continue;
      if (item.command == COMMAND_RUN) {
        std::vector<int> keys = {screen::alt_key_for_char(menu.hot), KEY_HOME};
        keys.insert(keys.end(), static_cast<size_t>(place), KEY_DOWN);
        keys.push_back(KEY_ENTER);
        return keys;
      }
      ++place;
    }
  }
  return Status::invalid(file.string() +
                         ": the report's menu bar has no key or menu item for the run command (" +
                         std::to_string(COMMAND_RUN) + ")");
}

struct TypedField {
  int field;
  const std::string* text;
};

// The key script, given out in steps whenever the form waits for a key: first the entries are
// typed, then, once the fields are seen to hold them, the run command is given. When the form
// waits again, nothing more comes and it ends.
class FormFiller {
 public:
  FormFiller(HostContext* context, const ReportEntries& entries, std::vector<int> run_keys,
             screen::HeadlessBackend* screen, ReportOutcome* outcome)
      : context_(context),
        entries_(entries),
        run_keys_(std::move(run_keys)),
        screen_(screen),
        outcome_(outcome) {}

  void on_idle() {
    const FormHandle form = context_->active_form;
    if (form == 0) return;
    // Each wait with a form open uses up one step, whether or not it succeeds, so nothing is typed
    // twice. Waits before the form opens return above and use none.
    switch (step_++) {
      case 0:
        type_entries(form);
        break;
      case 1:
        if (fields_hold_entries(form)) {
          for (int key : run_keys_) screen_->push_key(key);
          run_given_ = true;
        }
        break;
      default:
        break;
    }
  }

  bool run_given() const { return run_given_; }

 private:
  std::vector<TypedField> typed_fields() const {
    return {{FIELD_CODE, &entries_.doctor},
            {FIELD_START_DATE, &entries_.from},
            {FIELD_END_DATE, &entries_.to},
            {FIELD_SITE, &entries_.site}};
  }

  // Clears a field from its start and types the text; the cursor stands at the start of a
  // field just entered.
  void retype(FormHandle form, int field, const std::string& text) {
    const int width = field_width(form, field);
    // One Del for each character of the width empties the field whatever it held, so an empty
    // entry leaves it blank.
    for (int i = 0; i < width; ++i) screen_->push_key(KEY_DEL);
    screen_->type_text(text);
  }

  void type_entries(FormHandle form) {
    // All widths are checked before the first key is pushed, so an entry that is too long leaves
    // the form untouched and is not cut short.
    for (const TypedField& f : typed_fields()) {
      const int width = field_width(form, f.field);
      if (static_cast<int>(f.text->size()) > width) {
        outcome_->end = ReportEnd::kInvalid;
        outcome_->invalid_field = f.field;
        outcome_->problem = std::string(option_of_field(f.field)) + ": \"" + *f.text +
                            "\" is longer than the " + std::to_string(width) +
                            " characters the report form's field takes";
        return;
      }
    }
    screen_->push_key(KEY_HOME);
    retype(form, FIELD_CODE, entries_.doctor);
    screen_->push_key(KEY_ENTER);
    retype(form, FIELD_START_DATE, entries_.from);
    screen_->push_key(KEY_ENTER);
    retype(form, FIELD_END_DATE, entries_.to);
    screen_->push_key(KEY_ENTER);
    // The form's order is code, start date, end date, abnormal marker, critical marker, site.
    // Enter moves on from each, and Space is pressed on just one of the two markers.
    if (!entries_.critical) screen_->push_key(KEY_SPACE);
    screen_->push_key(KEY_ENTER);
    if (entries_.critical) screen_->push_key(KEY_SPACE);
    screen_->push_key(KEY_ENTER);
    retype(form, FIELD_SITE, entries_.site);
  }

  bool fields_hold_entries(FormHandle form) {
    for (const TypedField& f : typed_fields()) {
      const char* text = field_get_text(form, f.field);
      // Fields may be padded with blanks, so both sides are trimmed before they are compared. A
      // field without text counts as blank.
      const std::string_view held =
          text ? services::trim_trailing(services::field_text(
                     text, static_cast<size_t>(std::max(0, field_width(form, f.field)))))
               : std::string_view{};
      if (held != services::trim_trailing(*f.text)) {
        outcome_->problem = "the report form's field " + std::to_string(f.field) + " (" +
                            option_of_field(f.field) + ") holds \"" + std::string(held) +
                            "\" after \"" + *f.text + "\" was typed into it";
        return false;
      }
    }
    const int marked = entries_.critical ? FIELD_CRITICAL : FIELD_ABNORMAL;
    const int other = entries_.critical ? FIELD_ABNORMAL : FIELD_CRITICAL;
    const char* mark = field_get_text(form, marked);
    const char* unmarked = field_get_text(form, other);
    // The cast keeps a character code above 127 from comparing as a negative number. The other
    // marker must be clear too, or the form would hold both kinds.
    if (!mark || static_cast<unsigned char>(mark[0]) != CHECK_MARK ||
        (unmarked && static_cast<unsigned char>(unmarked[0]) == CHECK_MARK)) {
      outcome_->problem = std::string("the report form's marker for the ") +
                          (entries_.critical ? "critical" : "abnormal") +
                          " report did not take the check mark";
      return false;
    }
    return true;
  }

  HostContext* context_;
  // Held by reference, as typed_fields points into its strings: the caller's entries must outlive
  // the filler.
  const ReportEntries& entries_;
  std::vector<int> run_keys_;
  screen::HeadlessBackend* screen_;
  ReportOutcome* outcome_;
  int step_ = 0;
  bool run_given_ = false;
};

Result<int64_t> newest_job_id(db::Database& db) {
  auto jobs = spool::list_jobs(db);
  if (!jobs) return jobs.status();
  int64_t newest = 0;
  // An empty queue gives 0. The number is taken before the run, so that jobs_since can tell new
  // jobs by their higher ids.
  for (const spool::SpoolJob& job : *jobs) newest = std::max(newest, job.id);
  return newest;
}

// The jobs this station queued since, for the report's title.
std::vector<int64_t> jobs_since(db::Database& db, int64_t id, long station, bool critical) {
  std::vector<int64_t> found;
  auto jobs = spool::list_jobs(db);
  // A queue that cannot be listed gives no ids and no error: the report is queued all the same,
  // and only its number is lost.
  if (!jobs) return found;
  const std::string title = critical ? CRITICAL_REPORT_TITLE : ABNORMAL_REPORT_TITLE;
  for (const spool::SpoolJob& job : *jobs) {
    if (job.id > id && job.station == station && job.title == title) found.push_back(job.id);
  }
  return found;
}

// The outcome from the messages shown since the run command began checking the form.
void read_end(ReportOutcome& outcome, bool shown) {
  // The search goes from the end, so the last check of the form counts and messages from before it
  // are ignored.
  auto begun = std::find_if(outcome.messages.rbegin(), outcome.messages.rend(),
                            [](const ShownMessage& m) { return m.number == MESSAGE_CHECKING; });
  // A report on the file list decides the end by itself; the messages are read only when there is
  // none.
  if (shown) {
    // A report whose last line says it stopped before its end (a record it could not read) is
    // incomplete, and a batch run is no person to read that on its last line.
    const bool incomplete = outcome.report && outcome.report->document.incomplete;
    outcome.end = incomplete ? ReportEnd::kFailed : ReportEnd::kShown;
    if (incomplete) {
      outcome.problem = "it stopped before its end and is incomplete (the error log says why)";
    }
    return;
  }
  if (begun == outcome.messages.rend()) {
    outcome.end = ReportEnd::kFailed;
    if (outcome.problem.empty()) outcome.problem = "the run command did not start the report";
    return;
  }
  bool scanning = false;
  const ShownMessage* last = nullptr;
  // base() of a reverse iterator points one past the element found. With the checking message at
  // index 1, base() is at index 2, and one less starts the loop at the checking message.
  for (auto it = begun.base() - 1; it != outcome.messages.end(); ++it) {
    if (it->number == MESSAGE_SCANNING) scanning = true;
    if (it->number == MESSAGE_QUEUED || it->number == MESSAGE_NOT_MADE ||
        it->number == MESSAGE_INVALID || it->number == MESSAGE_NOTHING_PRINTED ||
        it->number == MESSAGE_NO_MATCH) {
      // A later ending replaces an earlier one, so the last one shown decides. The pointer stays
      // good because the list does not grow here.
      last = &*it;
    }
  }
  if (!last) {
    outcome.end = ReportEnd::kFailed;
    outcome.problem = "the report run ended without saying how";
    return;
  }
  switch (last->number) {
    case MESSAGE_QUEUED:
      outcome.end = ReportEnd::kQueued;
      break;
    case MESSAGE_NOTHING_PRINTED:
    case MESSAGE_NO_MATCH:
      outcome.end = ReportEnd::kNothingFound;
      break;
    case MESSAGE_INVALID:
      // Before the scan began it is the form's verdict on a field; afterwards the
      // confidentiality set-up failed.
      if (!scanning) {
        outcome.end = ReportEnd::kInvalid;
        outcome.invalid_field = last->field;
      } else {
        outcome.end = ReportEnd::kFailed;
      }
      break;
    // The loop above lets five numbers through, so only MESSAGE_NOT_MADE comes here.
    default:
      outcome.end = ReportEnd::kFailed;
      break;
  }
}

}  // namespace

// Gives an empty string, not null, for other fields, so the result can go straight into a
// std::string.
const char* option_of_field(int field) {
  switch (field) {
    case FIELD_CODE:
      return "--doctor";
    case FIELD_START_DATE:
      return "--from";
    case FIELD_END_DATE:
      return "--to";
    case FIELD_SITE:
      return "--site";
    default:
      return "";
  }
}

Result<ReportOutcome> run_report_form(services::HostSession& session, AppstartFn appstart,
                                      const ReportEntries& entries) {
  db::Installation* inst = db::current_installation();
  if (!inst) return Status::invalid("no installation is open");
  auto run_keys = run_command_keys(*inst);
  if (!run_keys) return run_keys.status();
  // This and the newest error id are taken before the module starts; what is newer afterwards is
  // put down to this run.
  auto jobs_before = newest_job_id(inst->db());
  if (!jobs_before) return jobs_before.status();
  const int64_t errors_before = services::newest_error_id();

  ReportOutcome outcome;
  HostContext* context = session.context();
  auto backend = std::make_unique<screen::HeadlessBackend>();
  // set_backend takes the ownership, so the filler works through this plain pointer. The idle
  // callback refers to filler and outcome, which must exist for as long as the backend can call
  // it.
  screen::HeadlessBackend* screen = backend.get();
  FormFiller filler(context, entries, std::move(run_keys.value()), screen, &outcome);
  screen->on_idle([&filler] { filler.on_idle(); });
  screen::set_backend(std::move(backend));

  // The old callback has to be saved before the hook replaces it; saved afterwards,
  // noting_get_message would call itself without end.
  MessageLog log{context, context->get_message, &outcome.messages};
  message_log = &log;
  context->get_message = noting_get_message;
  services::reset_file_list();
  // Cleared so that a form left from earlier is not typed into, and so that 0 after the run means
  // the module opened none.
  context->active_form = 0;
  appstart(context);
  // The callback is put back before log goes out of scope, as the context belongs to the session
  // and outlives this run.
  context->get_message = log.host_get_message;
  message_log = nullptr;
  screen::reset();
  screen::set_backend(nullptr);

  bool shown = false, display_asked = false;
  // The list is drained to its end, but only the first viewer entry is read. The flag is set
  // before the arguments are parsed, so a second entry does not stand in for an unreadable first
  // one.
  while (std::optional<FileListEntry> next = services::take_next_program()) {
    const services::ProgramName name = services::program_of(*next);
    const core::ProgramNames& viewer = core::kViewerNames;
    if (name.group != viewer.group || name.application != viewer.application ||
        name.program != viewer.program || display_asked) {
      continue;
    }
    display_asked = true;
    auto arguments = programs::parse_viewer_arguments(name.arguments, [](const std::string& p) {
      std::error_code ec;
      return std::filesystem::is_regular_file(p, ec);
    });
    if (!arguments) {
      outcome.problem = "the display entry cannot be read: " + arguments.message();
      continue;
    }
    outcome.display = std::move(arguments.value());
    outcome.report =
        spool::load_report_file(outcome.display->path, inst->temp_dir(), core::PrintSettings{});
    // Set even when the report file could not be read: the end is then kShown with an error in
    // outcome.report, which the caller must check before using the document.
    shown = true;
  }
  services::reset_file_list();

  outcome.errors = services::errors_since(errors_before, 1000);
  if (context->active_form == 0) {
    outcome.end = ReportEnd::kFailed;
    outcome.problem = "the report module could not start";
    return outcome;
  }
  // An entry too wide for its field has already set the end, the field and the problem; the test
  // below would turn it into a failure.
  if (outcome.end == ReportEnd::kInvalid && !filler.run_given()) return outcome;
  // The problem text set by the field check or by the display entry is kept here, and only the end
  // is set.
  if (!filler.run_given() || (display_asked && !shown)) {
    outcome.end = ReportEnd::kFailed;
    return outcome;
  }
  read_end(outcome, shown);
  if (shown && outcome.end == ReportEnd::kFailed) {
    // The incomplete report is nobody's to read: it was read from TEMP, so it is the run's own.
    std::error_code ec;
    std::filesystem::remove(outcome.display->path, ec);
  }
  if (outcome.end == ReportEnd::kQueued) {
    outcome.jobs = jobs_since(inst->db(), *jobs_before, inst->station_number(), entries.critical);
  }
  return outcome;
}

}  // namespace zelko::app
