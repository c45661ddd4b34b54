/*
 * Asks for a technologist's name and password and makes the one found the current technologist.
 * TechSignOn returns at once if the present one has the rights and has not been idle too long;
 * otherwise it binds the static buffers to the popup and the passwords file and runs the popup.
 * During that run getpass_special passes F10 to SubmitSignOn, which searches the file, updates the
 * host's record and, when the rights suffice, ends the popup. The statics link the two sides, so
 * only one sign-on can run at a time.
 */
#include "module/access/sign_on.h"

#include <cstdio>
#include <cstring>

#include "module/common/fixed_text.h"
#include "module/entry/module_state.h"
#include "module/entry/screen_library.h"
#include "module/entry/symbol_lists.h"
#include "module/form/error_report.h"
#include "module/form/report_form.h"

enum {
  NAME_FIELD = 0,
  PASSWORD_FIELD = 1,
  NAME_WIDTH = 30,
  PASSWORD_WIDTH = 8,
  SIGNON_KEY_LENGTH = NAME_WIDTH + PASSWORD_WIDTH,
};

// Live for one sign-on popup.
static uint32_t signon_required = 0;
// Bound to the passwords file while the popup runs; a successful search fills it.
static TechPasswordRecord signon_record;
static char signon_name[NAME_WIDTH];
static char signon_password[PASSWORD_WIDTH];

// Typed passwords are not kept once they have been used.
static void Wipe(void* buffer, size_t length) {
  // volatile keeps the compiler from dropping writes to a buffer that is not read again.
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(buffer);
  for (size_t i = 0; i < length; ++i) bytes[i] = ' ';
}

static int MinWidth(FormHandle popup, int field, int width) {
  const int field_length = field_width(popup, field);
  return field_length < width ? field_length : width;
}

// Every required bit must be present: 0x6 against rights of 0x2 fails, and a requirement of 0
// always passes.
static bool HoldsRights(const TechnologistRecord* tech, uint32_t required) {
  return (tech->rights & required) == required;
}

// The host learns of the new technologist in this order: the menu shell, the status line,
// then the screen library number.
static void AnnounceTechnologist(TechnologistRecord* tech) {
  mainmenu_set_tech();
  StatusLineRequest request;
  std::memset(&request, 0, sizeof request);
  request.item = 2;
  request.action = 1;
  request.length = 4;
  request.text = tech->tech_code;
  statline_show(&request, 2000);
  if (host_context->on_library_change != nullptr) {
    host_context->on_library_change(tech->library_number);
  }
}

static void TakeSignedOnRecord(TechnologistRecord* tech) {
  std::memcpy(tech->short_name, signon_record.signon_name, sizeof tech->short_name);
  std::memcpy(tech->signon_password, signon_record.signon_password, sizeof tech->signon_password);
  std::memcpy(tech->tech_code, signon_record.tech_code, sizeof tech->tech_code);
  tech->rights = signon_record.rights;
  tech->library_number = signon_record.library_number;
  tech->last_activity = host_now();
}

// Drops leading blanks in the field's text and in its bound buffer alike, so that what the
// popup shows is what is looked up.
static char* JustifyField(FormHandle popup, int field, int width) {
  char* text = field_get_text(popup, field);
  left_justify(text, width);
  char* bound = static_cast<char*>(field_get_var(popup, field));
  if (bound != nullptr && bound != text) left_justify(bound, width);
  field_redraw(popup, field);
  return bound != nullptr ? bound : text;
}

static int SubmitSignOn(FormHandle popup) {
  const int name_width = MinWidth(popup, NAME_FIELD, NAME_WIDTH);
  const int password_width = MinWidth(popup, PASSWORD_FIELD, PASSWORD_WIDTH);
  const char* name = JustifyField(popup, NAME_FIELD, name_width);
  const char* password = JustifyField(popup, PASSWORD_FIELD, password_width);

  // Name in bytes 0 to 29, password in 30 to 37, both padded with blanks: a name field only 20
  // wide leaves bytes 20 to 29 blank.
  char key[SIGNON_KEY_LENGTH];
  std::memset(key, ' ', sizeof key);
  std::memcpy(key, name, static_cast<size_t>(name_width));
  std::memcpy(key + NAME_WIDTH, password, static_cast<size_t>(password_width));
  const int32_t status = passwds_call(RM_GET_EQUAL, key, 0);
  // Cleared before the status is looked at, so that the refused and the accepted path are both
  // covered.
  Wipe(key, sizeof key);
  if (status != 0) {
    ShowMessage(10, popup, 2);
    // The refused password cannot be seen: the next one typed replaces it.
    field_reload(popup, PASSWORD_FIELD);
    return 1;
  }

  // The sign-on holds from here on, even when the rights turn out to be short.
  TechnologistRecord* tech = host_context->technologist;
  TakeSignedOnRecord(tech);
  AnnounceTechnologist(tech);
  // With rights too low the popup stays open for another try, yet the host already has the new
  // technologist.
  if (!HoldsRights(tech, signon_required)) {
    ShowMessage(11, popup, 2);
    return 1;
  }
  form_set_result(popup, 1);
  form_exit(popup);
  return 1;
}

int getpass_special(FormHandle popup, int key) {
  if (key == KEY_F10) return SubmitSignOn(popup);
  // Enter never submits: from the last field it goes back to the first.
  if (key == KEY_ENTER && form_current_field(popup) == form_field_count(popup) - 1) {
    form_goto_first(popup);
    return 1;
  }
  return 0;
}

int TechSignOn(uint32_t required) {
  const uint32_t now = host_now();
  TechnologistRecord* tech = host_context->technologist;
  const StationProfile* station = host_context->station;
  // A requirement of 0 skips this shortcut, so the popup is then asked for every time.
  if (required != 0 && HoldsRights(tech, required)) {
    const uint32_t idle = now - tech->last_activity;  // wraps when the clock went back
    // A timeout of 0 never expires. With 600, an idle time of 600 still passes and 601 asks again;
    // a clock set back from 100 to 90 gives 4294967286 and asks too.
    if (station->signon_timeout == 0 || idle <= station->signon_timeout) {
      tech->last_activity = now;
      return 0;
    }
  }

  char base[PATH_SIZE] = {};
  char path[PATH_SIZE] = {};
  std::snprintf(base, sizeof base, "%sGETPASS", host_context->screens_dir);
  const ScreenLib library = OpenScreenLibrary(base, SignOnSymbols, path);
  if (library == 0) {
    ReportError(host_app_name(), ERROR_LIBRARY_OPEN, path);
    return 3;
  }
  const FormHandle popup = screen_load(library, "getpass_screen", 0);
  screen_lib_close(library);
  if (popup == 0) {
    ReportError(host_app_name(), ERROR_FORM_MISSING, path);
    return 4;
  }

  std::memset(signon_name, ' ', sizeof signon_name);
  std::memset(signon_password, ' ', sizeof signon_password);
  field_bind(popup, NAME_FIELD, signon_name);
  field_bind(popup, PASSWORD_FIELD, signon_password);
  // Set before form_run, since SubmitSignOn reads it from inside the key handler.
  signon_required = required;

  form_set_colours(popup, station->popup_field, station->popup_background, station->popup_selected);
  form_set_border_colour(popup, station->popup_border);
  field_set_colours(popup, NAME_FIELD, station->field_colour, station->selected_colour);
  field_set_colours(popup, PASSWORD_FIELD, station->field_colour, station->selected_colour);
  form_set_popup_look(popup, 1);
  form_repaint(popup);
  ShowMessage(12, popup, 0);

  void* saved_binding = nullptr;
  passwds_bound(&saved_binding);
  passwds_bind(&signon_record);
  const int result = form_run(popup);
  // Gives the passwords file back the buffer it had, so later reads do not fill signon_record.
  passwds_bind(saved_binding);
  form_close(popup);
  Wipe(signon_password, sizeof signon_password);
  Wipe(&signon_record.signon_password, sizeof signon_record.signon_password);
  // A 1 does not mean that nothing changed: a sign-on accepted with too few rights stays in force.
  return result != 0 ? 0 : 1;
}
