/*
 * Fills a set of plain records from the installation's settings and links them by pointer from one
 * context, so a holder of the context sees a later sign-on or sign-off without being handed a new
 * one. The callbacks carry no object, so they reach the session through a file-scope pointer to
 * the one constructed last. A failure during construction is kept as a status while defaults stand
 * in, and the factory turns that status into a refusal. Destruction gives back the passwords file,
 * but only within the installation generation the session was built for.
 */
#include "host/services/host_session.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "host/core/cp437.h"
#include "host/core/station_programs.h"
#include "host/db/installation.h"
#include "host/screen/toolkit.h"
#include "host/services/padded_text.h"
#include "host/services/status_line.h"
#include "platform/record_manager.h"

namespace zelko::services {
namespace {

// Not owned: the constructor sets it and the destructor clears it, with no lock around either.
HostSession* current = nullptr;

// Blanks and NULs both count, so a zeroed field reads as blank just as a padded one does.
bool is_blank(const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (text[i] != ' ' && text[i] != '\0') return false;
  }
  return true;
}

void fill_station(StationProfile& p, const core::StationSettings& s) {
  // Starting from a fresh profile leaves zero in whatever is not assigned below.
  p = StationProfile{};
  p.signon_timeout = s.signon_timeout;
  p.tone1_enabled = s.tone1 ? 1 : 0;
  p.tone1_pitch = static_cast<int16_t>(s.tone1_pitch);
  p.tone2_enabled = s.tone2 ? 1 : 0;
  p.tone2_pitch = static_cast<int16_t>(s.tone2_pitch);
  p.form_background = s.colours.form_background;
  p.form_border = s.colours.form_border;
  p.field_colour = s.colours.field;
  p.selected_colour = s.colours.selected;
  p.counter_colour = s.colours.counter;
  p.popup_background = s.colours.popup_background;
  p.popup_border = s.colours.popup_border;
  p.popup_field = s.colours.popup_field;
  p.popup_selected = s.colours.popup_selected;
  // Conversion comes before padding because the width counts bytes: an accented letter takes two
  // in UTF-8 but one in code page 437.
  put_padded(p.heading_name, sizeof p.heading_name, core::utf8_to_cp437(s.heading_name));
  p.default_library = static_cast<int16_t>(s.default_library);
}

}  // namespace

// A report that arrives while no session exists is dropped.
void session_library_changed(int library_number) {
  if (current) current->library_number_ = library_number;
}

int trace_level_from_environment() {
  const char* text = std::getenv("ZELKO_TRACE");
  if (!text || !*text) return 0;
  char* end = nullptr;
  const long level = std::strtol(text, &end, 10);
  // The whole text must be a number: "12" gives 12, while "12x" and "128" give 0. The upper bound
  // also lets the constructor narrow the level to int8_t without loss.
  if (*end != '\0' || level < 0 || level > 127) return 0;
  return static_cast<int>(level);
}

HostSession::HostSession() {
  current = this;
  generation_ = db::installation_generation();
  options_.trace_level = static_cast<int8_t>(trace_level_from_environment());
  // These pointers lead into the session itself, so the context must not be used after the session
  // is gone.
  context_.options = &options_;
  context_.station = &station_;
  context_.names = &names_;
  context_.technologist = &technologist_;
  context_.on_library_change = session_library_changed;
  context_.get_message = get_host_message;

  db::Installation* installation = db::current_installation();
  if (!installation) {
    status_ = Status::invalid("no installation is open");
    // The station must be filled before sign_off, which takes the default library number from it.
    fill_station(station_, core::StationSettings{});
    context_.screens_dir = screens_dir_.c_str();
    sign_off();
    return;
  }
  const core::Settings& settings = installation->settings();
  fill_station(station_, settings.station);
  // The menu bar's hot key items say what each key runs under the settings of the day.
  screen::set_hot_key_titles([](int number) {
    // The installation is looked up on each call, not captured, so a replaced one is never reached
    // through an old pointer.
    const db::Installation* inst = db::current_installation();
    return inst ? core::hot_key_title(inst->settings(), number) : std::string();
  });
  // A key a field cannot take sounds the station's warning tone, or nothing when it is off.
  screen::set_refusal_tone(settings.station.tone2 ? std::optional<int>(settings.station.tone2_pitch)
                                                  : std::nullopt);
  put_terminated(names_.group_dir, sizeof names_.group_dir, settings.module.group);
  put_terminated(names_.app_dir, sizeof names_.app_dir, settings.module.application);
  put_terminated(names_.module_name, sizeof names_.module_name, settings.module.name);
  screens_dir_ = installation->screens_text();
  // Taken only after the assignment, which may move the string's storage.
  context_.screens_dir = screens_dir_.c_str();
  sign_off();

  auto messages = MessageTexts::load(installation->data_dir() / core::kMessagesFile);
  if (messages) {
    messages_ = std::move(messages.value());
  } else {
    // messages_ still holds the built-in texts it was constructed with.
    status_ = messages.status();
  }

  // The host keeps the passwords file open with its own buffer bound; the module borrows it.
  std::string data_path = installation->data_text();
  if (passwds_call(RM_OPEN, data_path.data(), 0) == RM_OK) {
    passwords_open_ = true;
    passwds_bind(&passwords_buffer_);
  } else if (status_) {
    // Reached only while status_ is good, so an earlier messages error is not overwritten.
    status_ = Status::io_error(std::string(installation->data_text()) +
                               ": the technologists (passwords) file cannot be opened");
  }
}

HostSession::~HostSession() {
  // A session constructed later may already have taken the pointer over; it is then left alone.
  if (current == this) current = nullptr;
  // Files of a later installation are not this session's to close.
  if (!passwords_open_ || generation_ != db::installation_generation()) return;
  void* bound = nullptr;
  passwds_bound(&bound);
  // The buffer is a member about to be destroyed, so it must not stay bound. A buffer bound by
  // someone else is left in place.
  if (bound == &passwords_buffer_) passwds_bind(nullptr);
  passwds_call(RM_CLOSE, nullptr, 0);
}

Result<std::unique_ptr<HostSession>> HostSession::create() {
  auto session = std::make_unique<HostSession>();
  // Returning here destroys the session, and its destructor closes the passwords file if it had
  // been opened.
  if (!session->status()) return session->status();
  return session;
}

void HostSession::sign_on(const TechnologistRecord& record) {
  technologist_ = record;
  // Blanked in the session's copy, which the context exposes; the caller's record is untouched.
  std::memset(technologist_.signon_password, ' ', sizeof technologist_.signon_password);
  show_technologist_status(std::string_view(technologist_.tech_code, sizeof record.tech_code));
}

void HostSession::sign_off() {
  // Zeroes the record, then turns the text fields below from NULs to blanks.
  technologist_ = TechnologistRecord{};
  std::memset(technologist_.short_name, ' ', sizeof technologist_.short_name);
  std::memset(technologist_.signon_password, ' ', sizeof technologist_.signon_password);
  std::memset(technologist_.tech_code, ' ', sizeof technologist_.tech_code);
  technologist_.library_number = station_.default_library;
  clear_status_line();
}

bool HostSession::signed_on() const {
  // The technologist code alone decides: a record with a blank code counts as nobody signed on.
  return !is_blank(technologist_.tech_code, sizeof technologist_.tech_code);
}

HostSession* current_session() { return current; }

}  // namespace zelko::services
