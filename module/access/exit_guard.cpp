/*
 * Loads a confirmation popup from its own screen library, dresses it in the station's colours and
 * runs it. ConfirmExit and ConfirmDos differ only in the library name; Confirm puts the screens
 * directory in front and reduces the result of RunConfirmPopup to a plain yes or no.
 */
#include "module/access/exit_guard.h"

#include <cstdio>

#include "module/entry/module_state.h"
#include "module/entry/screen_library.h"
#include "module/entry/symbol_lists.h"
#include "module/form/error_report.h"

enum { CONFIRMED = 1 };

int RunConfirmPopup(const char* base, int first_field) {
  const StationProfile* station = host_context->station;
  char path[PATH_SIZE] = {};
  const ScreenLib library = OpenScreenLibrary(base, PopupSymbols, path);
  if (library == 0) {
    ReportError(host_app_name(), ERROR_LIBRARY_OPEN, path);
    return -1;
  }
  const FormHandle popup = screen_load(library, "popup", 1);
  // Closed before the load is checked, so both outcomes release the library.
  screen_lib_close(library);
  if (popup == 0) {
    ReportError(host_app_name(), ERROR_FORM_MISSING, path);
    return -1;
  }
  if (station->tone2_enabled != 0) screen_tone(station->tone2_pitch, 10);
  form_set_colours(popup, station->popup_field, station->popup_background, station->popup_selected);
  form_set_key_handler(popup, popup_special);
  form_set_popup_look(popup, 1);
  form_set_mouse(popup, sedmou_GreedyClick);
  form_set_border_colour(popup, station->popup_border);
  form_goto_field(popup, first_field);
  form_repaint(popup);
  const int result = form_run(popup);
  form_close(popup);
  return result;
}

static bool Confirm(const char* name) {
  char base[PATH_SIZE] = {};
  std::snprintf(base, sizeof base, "%s%s", host_context->screens_dir, name);
  // Only an exact 1 confirms; the -1 for a library or form that would not load counts as a
  // refusal.
  return RunConfirmPopup(base, 0) == CONFIRMED;
}

bool ConfirmExit() { return Confirm("CHKEXIT"); }

bool ConfirmDos() { return Confirm("CHKDOS"); }

// The answer comes from the popup's menu fields alone.
int popup_special(FormHandle, int) { return 0; }
