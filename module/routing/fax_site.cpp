/*
 * Lets the user type a FAX number in a popup and stores a new site that dials it. CreateFaxSite
 * loads and runs the popup, FaxPopupKeys handles its keys, and Enter or a click on the action
 * field calls BuildFaxSite, which checks the number and saves the site. All of it works through
 * site_choice, whose handle must be open and display_site set beforehand. The popup's result 1
 * tells CreateFaxSite to read the new id from that handle.
 */
#include "module/routing/fax_site.h"

#include <cstdio>
#include <cstring>

#include "module/common/fixed_text.h"
#include "module/entry/module_state.h"
#include "module/entry/screen_library.h"
#include "module/entry/symbol_lists.h"
#include "module/form/error_report.h"
#include "module/form/report_form.h"
#include "module/routing/site_choice.h"

enum {
  FAX_ACTION_FIELD = 0,
  FAX_NUMBER_FIELD = 2,
  FAX_NUMBER_LENGTH = 25,
};

static const char* const kBadNumberPrompt = "FAX number: only 0-9 blank + - ( ) , * #";

// The number is dialled by the FAX driver: nothing but dialling characters may reach it.
static bool IsDiallingCharacter(char c) {
  // strchr also finds the terminator of its list, so a NUL has to be ruled out first.
  return (c >= '0' && c <= '9') || (c != '\0' && std::strchr(" +-(),*#", c) != nullptr);
}

int BuildFaxSite(FormHandle form) {
  char number[FAX_NUMBER_LENGTH + 1] = {};
  const char* typed = field_get_text(form, FAX_NUMBER_FIELD);
  if (typed == nullptr) return FAX_SITE_NOT_BUILT;
  CopyJustified(number, typed, FAX_NUMBER_LENGTH);
  const int length = trimmed_length(number, FAX_NUMBER_LENGTH);
  if (length == 0) return FAX_SITE_NOT_BUILT;
  for (int i = 0; i < length; ++i) {
    if (!IsDiallingCharacter(number[i])) {
      ShowPrompt(kBadNumberPrompt, form, 2);
      return FAX_NUMBER_REFUSED;
    }
  }

  const SiteHandle handle = site_choice.handle;
  char text1[SITE_TEXT_LENGTH] = {};
  char text2[SITE_TEXT_LENGTH] = {};
  // The new site borrows both texts from the display site; they are read before site_new, which
  // works on the same handle.
  site_select(handle, site_choice.display_site);
  site_get_texts(handle, text1, text2);
  text1[SITE_TEXT_LENGTH - 1] = '\0';
  text2[SITE_TEXT_LENGTH - 1] = '\0';

  site_new(handle);
  char formatted[64] = {};
  // The suffix is the low 16 bits of host_now in hex: 0x12345678 gives 5678. With a 25-character
  // number the text takes 37 characters, which fits the 64.
  std::snprintf(formatted, sizeof formatted, "FAX: %.*s (%.4X)", length, number,
                static_cast<unsigned>(host_now() & 0xFFFFu));
  // Cut or blank-filled to exactly the name's width.
  char name[SITE_NAME_LENGTH + 1] = {};
  std::memcpy(name, formatted, SITE_NAME_LENGTH);
  left_justify(name, SITE_NAME_LENGTH);
  site_set_short_name(handle, name, SITE_SHORT_NAME_LENGTH);
  site_set_name(handle, name, SITE_NAME_LENGTH);
  site_set_texts(handle, text1, text2);

  char phone[48] = {};
  // The character check above lets no quote through, so the number cannot end the quoted value
  // early.
  std::snprintf(phone, sizeof phone, "phone \"%.*s\"", length, number);
  site_set_param(handle, 3, phone);
  char driver[PATH_SIZE] = {};
  std::snprintf(driver, sizeof driver, "%sDLLS/XFER/PLAIN_X.DLL", host_root_path());
  site_set_transfer(handle, driver, "");
  site_set_option_a(handle, 0);
  site_set_option_b(handle, 1);
  return site_save(handle) == 0 ? FAX_SITE_STORED : FAX_SITE_NOT_BUILT;
}

// A return of 1 means the key is used up; 0 leaves it to the toolkit.
int FaxPopupKeys(FormHandle form, int key) {
  const int field = form_current_field(form);
  if (key == KEY_ENTER && field == FAX_NUMBER_FIELD) {
    form_goto_field(form, FAX_ACTION_FIELD);
    return 1;
  }
  if ((key == KEY_ENTER || key == KEY_CLICK) && field == FAX_ACTION_FIELD) {
    switch (BuildFaxSite(form)) {
      case FAX_SITE_STORED:
        // The action field's own handling ends the popup with the result 1.
        return 0;
      case FAX_NUMBER_REFUSED:
        form_goto_field(form, FAX_NUMBER_FIELD);
        return 1;
      // No number or a failed save closes the popup with result 0, which CreateFaxSite turns into
      // no site.
      default:
        form_exit(form);
        form_set_result(form, 0);
        return 1;
    }
  }
  if (key == KEY_UP) {
    form_goto_up(form);
    return 1;
  }
  if (key == KEY_DOWN) {
    form_goto_down(form);
    return 1;
  }
  return 0;
}

uint32_t CreateFaxSite() {
  const StationProfile* station = host_context->station;
  char base[PATH_SIZE] = {};
  char path[PATH_SIZE] = {};
  std::snprintf(base, sizeof base, "%sSITES/USER/LOOKUP", host_root_path());
  const ScreenLib library = OpenScreenLibrary(base, LookupSymbols, path);
  if (library == 0) {
    ReportError(host_app_name(), ERROR_LIBRARY_OPEN, path);
    return 0;
  }
  const FormHandle popup = screen_load(library, "popup", 0);
  screen_lib_close(library);
  if (popup == 0) {
    ReportError(host_app_name(), ERROR_FORM_MISSING, path);
    return 0;
  }
  form_set_colours(popup, station->popup_field, station->popup_background, station->popup_selected);
  form_set_key_handler(popup, FaxPopupKeys);
  form_set_mouse(popup, sedmou_GreedyClick);
  form_set_border_colour(popup, station->popup_border);
  form_set_popup_look(popup, 1);
  form_goto_field(popup, FAX_NUMBER_FIELD);
  form_repaint(popup);
  const int result = form_run(popup);
  form_close(popup);
  uint32_t unique = 0;
  // The id is asked of the handle that BuildFaxSite saved through, so nothing may select another
  // site in between.
  if (result != 1 || site_get_unique(site_choice.handle, &unique) != 0) return 0;
  return unique;
}
