/*
 * Runs the sign-on popup from signing off the last user to a new sign-on or Esc. If nobody could
 * sign on, a notice takes the popup's place and waits for Esc or the end of input. In the popup,
 * sign_on_keys finds the open SignOn through running and passes F10 and Enter to submit, which
 * checks the two fields and sets the form result to 1. run_sign_on turns that 1 into kDone and any
 * other result into kLeaveStation.
 */
#include "host/programs/sign_on_screen.h"

#include <sodium.h>

#include <string>

#include "host/core/cp437.h"
#include "host/db/installation.h"
#include "host/programs/main_menu.h"
#include "host/programs/program_screen.h"
#include "host/screen/canvas.h"
#include "host/screen/popup_form.h"
#include "host/services/host_session.h"
#include "host/services/padded_text.h"
#include "host/services/signon_guard.h"
#include "host/services/technologists.h"
#include "platform/keys.h"
#include "platform/menu_shell.h"
#include "platform/screen.h"

namespace zelko::programs {
namespace {

namespace canvas = screen::canvas;

constexpr int kTop = 8;
constexpr int kLeft = 15;
constexpr int kWidth = 50;
constexpr int kHeight = 5;
constexpr int kLabelColumn = 2;
constexpr int kFieldColumn = 17;
constexpr int kNameRow = 1;
constexpr int kPasswordRow = 3;
constexpr int kNameField = 0;
constexpr int kPasswordField = 1;
constexpr int kNameWidth = static_cast<int>(services::kSignonNameWidth);
constexpr int kPasswordWidth = static_cast<int>(services::kPasswordWidth);

// Host message numbers the module's sign-on popup shows too.
constexpr int kWrongMessage = 10;
constexpr int kPromptMessage = 12;

struct SignOn {
  FormHandle form = 0;
  std::string prompt;  // code page 437
};

// The key handler gets only a form and a key, so it reaches the popup's SignOn through this
// pointer. While it is null or belongs to another form, sign_on_keys takes no key.
SignOn* running = nullptr;

std::string message_text(int number) {
  if (services::HostSession* session = services::current_session()) {
    return std::string(session->messages().text(number));
  }
  return std::string(services::MessageTexts().text(number));
}

void warn() {
  services::HostSession* session = services::current_session();
  if (session && session->station().tone2_enabled) {
    screen_tone(session->station().tone2_pitch, 10);
  }
}

void say(SignOn& s, const std::string& text) {
  s.prompt = text;
  form_set_prompt(s.form, s.prompt.c_str());
}

// The field's text, leading blanks dropped, blank-padded to its width.
std::string justified(FormHandle form, int field, size_t width) {
  std::string_view text = services::field_text(field_get_text(form, field), width);
  const size_t first = text.find_first_not_of(' ');
  // A field of blanks finds npos, and substr(npos) would throw, so that case becomes an empty view
  // and ends up as width blanks.
  text = first == std::string_view::npos ? std::string_view{} : text.substr(first);
  return services::padded(text, width);
}

// Zeroes the field's own buffer with sodium_memzero, which the compiler may not optimize away,
// then reloads the field. It writes kPasswordWidth bytes whatever was typed, so open_form must
// define the field at least that wide.
void forget_password(FormHandle form) {
  char* text = field_get_text(form, kPasswordField);
  sodium_memzero(text, static_cast<size_t>(kPasswordWidth));
  field_reload(form, kPasswordField);
}

// Both fields are copied before forget_password, which clears the buffer the password is read
// from. After that, the local copy is wiped before each return, and a failed try leaves the popup
// open with the cursor in the field to correct.
void submit(SignOn& s) {
  std::string name = justified(s.form, kNameField, services::kSignonNameWidth);
  std::string password = justified(s.form, kPasswordField, services::kPasswordWidth);
  forget_password(s.form);
  if (services::trim_trailing(name).empty()) {
    sodium_memzero(password.data(), password.size());
    say(s, "Type your sign-on name first");
    warn();
    form_goto_field(s.form, kNameField);
    return;
  }
  // The form gets no turn until the lookup returns, so a wait is announced first, and present()
  // puts the prompt on the screen at once.
  if (db::Installation* inst = db::current_installation()) {
    if (const uint32_t wait = services::signon_wait(inst->db(), name); wait > 0) {
      say(s, "Too many failed sign-ons: this try waits " + std::to_string(wait) + " s");
      screen::present();
    }
  }
  auto found = services::look_up_signon(name, password);
  sodium_memzero(password.data(), password.size());
  if (!found) {
    // Only a not-found result gets the wrong sign-on message; other failures show their own text,
    // converted because the prompt is in code page 437.
    say(s,
        found.is_not_found() ? message_text(kWrongMessage) : core::utf8_to_cp437(found.message()));
    warn();
    form_goto_field(s.form, kPasswordField);
    return;
  }
  services::sign_on_technologist(*found);
  note_technologist();
  form_set_result(s.form, 1);
  form_exit(s.form);
}

int sign_on_keys(FormHandle form, int key) {
  if (!running || running->form != form) return 0;
  SignOn& s = *running;
  switch (key) {
    case KEY_F10:
      submit(s);
      return 1;
    case KEY_ENTER:
      // Enter submits only from the password field; on the name field the 0 leaves the key to the
      // form. F10 submits from either.
      if (form_current_field(form) != kPasswordField) return 0;
      submit(s);
      return 1;
    case KEY_ESC:
      form_set_result(form, 0);
      form_exit(form);
      return 1;
    default:
      // A new key clears the last complaint.
      if (s.prompt != message_text(kPromptMessage)) say(s, message_text(kPromptMessage));
      // Clearing a complaint does not use up the key, so the first character of a new try still
      // reaches the form.
      return 0;
  }
}

FormHandle open_form() {
  const FormDef def = form_def_new();
  if (def == 0) return 0;
  const std::string name(static_cast<size_t>(kNameWidth), ' ');
  const std::string password(static_cast<size_t>(kPasswordWidth), ' ');
  // The chain stops at the first piece that fails; open_defined_form gets the definition either
  // way, with ok saying whether it is complete. The strings of blanks give the fields their
  // widths.
  bool ok = form_def_printf(def, "@p[%d,%d]Sign-on name", kNameRow, kLabelColumn) == 0 &&
            form_def_printf(def, "@p[%d,%d]@f[%s]", kNameRow, kFieldColumn,
                            static_cast<void*>(nullptr), &string_funcs, name.c_str()) == 0 &&
            form_def_printf(def, "@p[%d,%d]Password", kPasswordRow, kLabelColumn) == 0 &&
            form_def_printf(def, "@p[%d,%d]@f[%s]", kPasswordRow, kFieldColumn,
                            static_cast<void*>(nullptr), &secure_funcs, password.c_str()) == 0;
  return screen::open_defined_form(def, ok);
}

void draw_background(const std::string& notice) {
  const core::Colours& c = station_colours();
  canvas::clear(c.form_background);
  canvas::hide_cursor();
  const db::Installation* inst = db::current_installation();
  const std::string lab = inst ? core::utf8_to_cp437(inst->settings().lab_name) : "";
  const std::string station =
      inst ? "Station " + std::to_string(inst->station_number()) : std::string();
  draw_title_bar(lab, station);
  if (!notice.empty()) {
    draw_notice(wrap_words(notice, 60), 2, kKeyRow - 1);
    draw_key_line("", "Esc leaves the station");
    return;
  }
  draw_key_line("F10 or Enter signs on   Tab next field", "Esc leaves the station");
}

// Why nobody could sign on here; empty when somebody can.
std::string why_nobody_can_sign_on() {
  // run_sign_on uses the session without a test once this returns empty, so the check for one must
  // stay here. An unreadable list is told apart from an empty one, which adding a technologist
  // cures.
  db::Installation* inst = db::current_installation();
  if (!inst || !services::current_session()) return "No installation is open at this station.";
  auto all = services::list_technologists(inst->db());
  if (!all) return "The technologists cannot be read: " + core::utf8_to_cp437(all.message());
  if (all->empty()) {
    return "Nobody can sign on at this station: the installation has no technologists. Add "
           "one with 'zelko tech add CODE NAME' and start the station again.";
  }
  return {};
}

}  // namespace

ProgramEnd run_sign_on(std::string_view) {
  if (services::HostSession* session = services::current_session()) {
    session->sign_off();
    mainmenu_set_tech();
  }
  const std::string nobody = why_nobody_can_sign_on();
  if (!nobody.empty()) {
    draw_background(nobody);
    for (;;) {
      const screen::InputEvent event = screen::read_input(-1);
      // KEY_NONE by itself keeps waiting; together with input_ended() it must leave, or the loop
      // would never finish once input is gone.
      if (event.key == KEY_ESC || (event.key == KEY_NONE && screen::input_ended())) {
        return ProgramEnd::kLeaveStation;
      }
    }
  }

  draw_background("");
  SignOn s;
  s.form = open_form();
  if (s.form == 0) return ProgramEnd::kLeaveStation;
  const FormHandle form = s.form;
  services::HostSession* session = services::current_session();
  const StationProfile& p = session->station();
  screen::set_popup_look(form, {.title = "Sign on",
                                .top = kTop,
                                .left = kLeft,
                                .width = kWidth,
                                .height = kHeight,
                                .regular = p.popup_field,
                                .background = p.popup_background,
                                .selected = p.popup_selected,
                                .border = p.popup_border,
                                .hide_cursor = false,
                                .keys = sign_on_keys,
                                .mouse = sedmou_GreedyClick});
  for (int f : {kNameField, kPasswordField}) {
    field_set_colours(form, f, p.field_colour, p.selected_colour);
  }
  say(s, message_text(kPromptMessage));
  const std::string& last = menu_technologist().last_signon_name;
  if (!last.empty()) {
    field_set_text(form, services::padded(last, services::kSignonNameWidth).c_str(), kNameField);
    form_goto_field(form, kPasswordField);
  }

  const int result = screen::run_popup(form, s, running);
  // Esc can leave a half-typed password in the field, so it is wiped here too, while the form is
  // still open.
  forget_password(form);
  form_close(form);
  canvas::clear(station_colours().form_background);
  return result == 1 ? ProgramEnd::kDone : ProgramEnd::kLeaveStation;
}

}  // namespace zelko::programs
